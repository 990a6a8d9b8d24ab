// The decoding interface against Debian's dwebp, byte for byte, over lossy, alpha, lossless and
// extended-format files; the container's faults with their statuses; the query and config rules.

#include "codecs/webp/decode.h"
#include "codecs/webp/memory.h"
#include "codecs/webp/output_buffer.h"
#include "codecs/webp/testing/lossless_decode.h"

#include <doctest/doctest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kvt_webp_decode_test {

using namespace kvt_webp;
using kvt_webp_testing::ReadFile;

// The macro has to be defined when this file is compiled, and it names the directory without a
// trailing slash.
const std::string kFixtures = KVT_WEBP_FIXTURE_DIR;

// One file with a broken container and the two statuses expected of it. They are kept apart
// because the features query may succeed on a file whose decode fails.
struct FaultFile {
  std::string name;
  int features_status = 0;
  int decode_status = 0;
};

struct Files {
  std::vector<std::string> oracle;  // decoded by dwebp in every case
  std::vector<FaultFile> faults;
};

// Reads files.txt, where each line starts with a kind and a name. Other kinds are skipped without
// a word, and a missing list gives two empty vectors, which the size checks in the tests turn into
// a failure.
Files ReadFiles() {
  Files files;
  std::ifstream in(kFixtures + "/files.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, name;
    fields >> kind >> name;
    if (kind == "file") {
      files.oracle.push_back(name);
    } else if (kind == "container") {
      FaultFile fault{name};
      // A line without its two numbers leaves both statuses at 0, which is kSuccess.
      fields >> fault.features_status >> fault.decode_status;
      files.faults.push_back(fault);
    }
  }
  return files;
}

std::vector<uint8_t> Webp(const std::string& name) {
  return ReadFile(kFixtures + "/" + name + ".webp");
}

// Takes rows that follow each other without padding: 100 × 100 at 3 bytes per pixel copies 30000
// bytes. A picture with a wider stride has to be copied row by row instead.
std::vector<uint8_t> Packed(const uint8_t* pixels, int width, int height, int bpp) {
  return std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(width) * height * bpp);
}

// Decodes with the advanced interface into a decoder-owned RGBA or RGB buffer, rows packed.
std::vector<uint8_t> DecodeAdvanced(const std::vector<uint8_t>& webp, PixelLayout layout,
                                    const DecodeOptions& options, DecodeStatus* status) {
  DecodeRequest request;
  REQUIRE(WebPInitDecoderConfig(&request));
  request.target.layout = layout;
  // Set after the initialiser, which fills the whole record and would overwrite the layout and the
  // options.
  request.settings = options;
  *status = WebPDecode(webp.data(), webp.size(), &request);
  std::vector<uint8_t> out;
  // Nothing is freed here, since a failed decode leaves no memory in the request; the fuzz check
  // in decode_check.cc requires the same. The caller gets empty bytes and the status.
  if (*status != kSuccess) return out;
  const OutputBuffer& target = request.target;
  const PackedPixels& packed = target.planes.packed;
  // Holds for packed layouts only, because the rows are read through planes.packed. A kRGBA row 37
  // pixels wide is 148 bytes, whatever the stride.
  const int row_bytes = target.width * kModeBpp[layout];
  for (int y = 0; y < target.height; ++y) {
    const uint8_t* row = packed.pixels + static_cast<ptrdiff_t>(y) * packed.stride;
    out.insert(out.end(), row, row + row_bytes);
  }
  // The rows have been copied out by now; `packed` points into memory that ends here.
  WebPFreeDecBuffer(&request.target);
  return out;
}

// Runs four simple entry points and then eight option sets of the advanced interface on each
// listed file, comparing with raw files stored next to it.
TEST_CASE("every entry point gives dwebp's bytes for lossy, alpha, lossless and extended files") {
  const Files files = ReadFiles();
  // An empty or shortened list would let the loop below pass while checking little or nothing.
  REQUIRE(files.oracle.size() >= 15);
  for (const std::string& name : files.oracle) {
    CAPTURE(name);
    const std::vector<uint8_t> webp = Webp(name);
    auto oracle = [&](const char* c) {
      return ReadFile(kFixtures + "/" + name + "." + c + ".raw");
    };
    int width = 0, height = 0;

    uint8_t* rgb = WebPDecodeRGB(webp.data(), webp.size(), &width, &height);
    REQUIRE(rgb != nullptr);
    CHECK(Packed(rgb, width, height, 3) == oracle("rgb"));
    WebPFree(rgb);

    uint8_t* rgba = WebPDecodeRGBA(webp.data(), webp.size(), &width, &height);
    REQUIRE(rgba != nullptr);
    const std::vector<uint8_t> expected_rgba = oracle("rgba");
    CHECK(Packed(rgba, width, height, 4) == expected_rgba);
    WebPFree(rgba);

    uint8_t* bgra = WebPDecodeBGRA(webp.data(), webp.size(), &width, &height);
    REQUIRE(bgra != nullptr);
    std::vector<uint8_t> swapped = Packed(bgra, width, height, 4);
    // Exchanging bytes 0 and 2 of each pixel turns B, G, R, A into R, G, B, A, so the RGBA file
    // serves for this layout as well.
    for (size_t i = 0; i < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
    CHECK(swapped == expected_rgba);
    WebPFree(bgra);

    uint8_t *u = nullptr, *v = nullptr;
    int stride = 0, uv_stride = 0;
    uint8_t* y =
        WebPDecodeYUV(webp.data(), webp.size(), &width, &height, &u, &v, &stride, &uv_stride);
    REQUIRE(y != nullptr);
    std::vector<uint8_t> planes;
    // Chroma is halved with odd sizes rounded up: a 37 × 21 picture has chroma planes of 19 × 11.
    const int uv_width = (width + 1) / 2, uv_height = (height + 1) / 2;
    // The strides may exceed the plane widths, so each row is copied by itself to match the
    // unpadded file.
    for (int j = 0; j < height; ++j)
      planes.insert(planes.end(), y + j * stride, y + j * stride + width);
    for (uint8_t* plane : {u, v}) {
      for (int j = 0; j < uv_height; ++j) {
        planes.insert(planes.end(), plane + j * uv_stride, plane + j * uv_stride + uv_width);
      }
    }
    const std::vector<uint8_t> expected_yuv = oracle("yuv");  // alpha follows when present
    // Stops the test before the range below could run past the end of a short file.
    REQUIRE(expected_yuv.size() >= planes.size());
    CHECK(std::vector<uint8_t>(expected_yuv.begin(), expected_yuv.begin() + planes.size()) ==
          planes);
    // Freeing the luma pointer releases all the planes; u and v are not allocations of their own.
    WebPFree(y);

    struct AdvancedCase {
      const char* oracle;
      PixelLayout layout;
      DecodeOptions options;
    };
    // All start zeroed, so each case departs from the default decode in a single feature.
    DecodeOptions nofancy{}, crop{}, resize{}, flip{}, mt{}, dither{}, alpha_dither{};
    nofancy.simple_upsampling = 1;
    crop.crop = 1;
    // The odd offsets start the crop inside a 2 × 2 block that shares one chroma sample. The
    // rectangle ends at column 23 and row 16, so every listed file must be at least that large.
    crop.crop_x = 3;
    crop.crop_y = 5;
    crop.crop_w = 20;
    crop.crop_h = 11;
    resize.scale = 1;
    resize.scale_w = 17;
    resize.scale_h = 9;
    flip.flip_vertical = 1;
    mt.threads = 1;
    // Comparing dithered pixels byte for byte works only while dithering gives the same noise on
    // each run.
    dither.dither_strength = 50;
    alpha_dither.alpha_dither_strength = 100;
    const AdvancedCase cases[] = {
        {"rgb_nofancy", kRGB, nofancy}, {"rgba_nofancy", kRGBA, nofancy},
        {"crop", kRGBA, crop},          {"resize", kRGBA, resize},
        {"flip", kRGBA, flip},          {"mt", kRGBA, mt},
        {"dither", kRGBA, dither},      {"alpha_dither", kRGBA, alpha_dither},
    };
    for (const AdvancedCase& c : cases) {
      CAPTURE(c.oracle);
      DecodeStatus status = kSuccess;
      // A refused decode yields empty bytes and fails here too; the status check after it tells
      // that apart from wrong pixels.
      CHECK(DecodeAdvanced(webp, c.layout, c.options, &status) == oracle(c.oracle));
      CHECK(status == kSuccess);
    }
  }
}

// Each broken file goes through both the query and a full decode, since the two may stop at
// different points.
TEST_CASE("container faults give their status to the features query and to the decode") {
  const Files files = ReadFiles();
  REQUIRE(files.faults.size() >= 15);
  for (const FaultFile& fault : files.faults) {
    CAPTURE(fault.name);
    const std::vector<uint8_t> webp = Webp(fault.name);
    ImageFeatures features;
    CHECK(WebPGetFeatures(webp.data(), webp.size(), &features) == fault.features_status);
    DecodeStatus status = kSuccess;
    // The pixels are dropped on purpose; only the status is compared.
    DecodeAdvanced(webp, kRGBA, DecodeOptions{}, &status);
    CHECK(status == fault.decode_status);
  }
}

TEST_CASE("an alpha chunk behind a skipped chunk decodes like the plain file") {
  for (const char* name : {"iccp_then_alph", "odd_chunk_padded"}) {
    CAPTURE(name);
    const std::vector<uint8_t> webp = Webp(name);
    ImageFeatures features;
    REQUIRE(WebPGetFeatures(webp.data(), webp.size(), &features) == kSuccess);
    // The alpha flag shows that the query, too, got past the chunk in front of the alpha data.
    CHECK(features.alpha == 1);
    CHECK(features.coding == kCodingLossy);
    DecodeStatus status = kSuccess;
    // Both files are held to the pixels of alpha_fast, so the extra chunk must not change the
    // picture.
    CHECK(DecodeAdvanced(webp, kRGBA, DecodeOptions{}, &status) ==
          ReadFile(kFixtures + "/alpha_fast.rgba.raw"));
  }
  // Without any container the payload alone decodes to the same pixels.
  DecodeStatus status = kSuccess;
  // kRGB matches the three-byte pixels of the stored file.
  CHECK(DecodeAdvanced(Webp("bare_bitstream"), kRGB, DecodeOptions{}, &status) ==
        ReadFile(kFixtures + "/lossy_q75.rgb.raw"));
}

// The queries succeed and report the size, while both the simple and the advanced decode refuse
// the file.
TEST_CASE("an animation is recognised and refused") {
  const std::vector<uint8_t> webp = Webp("animation");
  ImageFeatures features;
  REQUIRE(WebPGetFeatures(webp.data(), webp.size(), &features) == kSuccess);
  CHECK(features.animated == 1);
  CHECK(features.coding == kCodingUnknown);
  CHECK(features.width == 16);
  int width = 0, height = 0;
  CHECK(WebPGetInfo(webp.data(), webp.size(), &width, &height) == 1);
  CHECK(WebPDecodeRGBA(webp.data(), webp.size(), &width, &height) == nullptr);
  DecodeStatus status = kSuccess;
  DecodeAdvanced(webp, kRGBA, DecodeOptions{}, &status);
  CHECK(status == kNotSupported);
}

TEST_CASE("a simple decode over corrupt data returns null but reports the size") {
  const std::vector<uint8_t> webp = Webp("truncated_in_payload");
  int width = 0, height = 0;
  // The size is known from the headers before the payload turns out to be cut short, so it is
  // reported although no pixels come back.
  CHECK(WebPDecodeRGB(webp.data(), webp.size(), &width, &height) == nullptr);
  CHECK(width == 100);
  CHECK(height == 100);
  // Fewer than 12 bytes: nothing to report.
  width = height = 0;
  // The vector is longer, but the decoder is told of 11 bytes only. The width was reset just
  // before, so the final check proves that this call did not write it.
  CHECK(WebPDecodeRGB(webp.data(), 11, &width, &height) == nullptr);
  CHECK(WebPGetInfo(webp.data(), 11, &width, &height) == 0);
  CHECK(width == 0);
}

TEST_CASE("decoding into caller memory checks the memory and keeps the caller's rows") {
  const std::vector<uint8_t> webp = Webp("alpha_fast");
  const std::vector<uint8_t> expected = ReadFile(kFixtures + "/alpha_fast.rgba.raw");
  // 37 RGBA pixels take 148 bytes, and 12 bytes of padding make the stride 160.
  const int stride = 37 * 4 + 12;
  // The filler makes a stray write into the padding visible.
  std::vector<uint8_t> memory(static_cast<size_t>(stride) * 21, 0xAB);
  REQUIRE(WebPDecodeRGBAInto(webp.data(), webp.size(), memory.data(), memory.size(), stride) ==
          memory.data());
  for (int y = 0; y < 21; ++y) {
    CHECK(std::memcmp(memory.data() + y * stride, expected.data() + y * 37 * 4, 37 * 4) == 0);
    CHECK(memory[y * stride + 37 * 4] == 0xAB);  // the padding is left alone
  }
  // The last row needs no padding, so 160 × 20 + 148 = 3348 bytes are enough; one byte less must
  // be refused.
  CHECK(WebPDecodeRGBAInto(webp.data(), webp.size(), memory.data(), stride * 20 + 37 * 4 - 1,
                           stride) == nullptr);
  CHECK(WebPDecodeRGBAInto(webp.data(), webp.size(), nullptr, memory.size(), stride) == nullptr);
}

TEST_CASE("decoder configs: versions and option rules") {
  DecodeRequest request;
  // A known pattern makes it possible to tell a refused initialisation from one that wrote to the
  // record.
  std::memset(&request, 0x5A, sizeof(request));
  // Only the high byte counts: 0x0300 gives 3 and 0x01FF gives 1, both refused, while 0x02FF gives
  // 2 and passes.
  CHECK(WebPInitDecoderConfigInternal(&request, 0x0300) == 0);
  CHECK(WebPInitDecoderConfigInternal(&request, 0x01FF) == 0);
  CHECK(request.settings.threads == 0x5A5A5A5A);  // untouched
  REQUIRE(WebPInitDecoderConfigInternal(&request, 0x02FF) == 1);
  CHECK(WebPValidateDecoderConfig(&request) == 1);

  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(DecodeRequest*);
    int valid;
  };
  const Case cases[] = {
      {"dither 101", [](DecodeRequest* r) { r->settings.dither_strength = 101; }, 0},
      {"dither -1", [](DecodeRequest* r) { r->settings.dither_strength = -1; }, 0},
      {"dither 100", [](DecodeRequest* r) { r->settings.dither_strength = 100; }, 1},
      {"scale to nothing", [](DecodeRequest* r) { r->settings.scale = 1; }, 0},
      {"crop past the right edge",
       [](DecodeRequest* r) {
         // With the picture size filled in, the crop can be checked against it: only 100 - 95 = 5
         // columns remain for a width of 10.
         r->features.width = r->features.height = 100;
         r->settings.crop = 1;
         r->settings.crop_x = 95;
         r->settings.crop_w = r->settings.crop_h = 10;
       },
       0},
      {"crop at the right edge",
       [](DecodeRequest* r) {
         // Here 100 - 90 leaves exactly the 10 columns asked for, the largest width still
         // accepted.
         r->features.width = r->features.height = 100;
         r->settings.crop = 1;
         r->settings.crop_x = 90;
         r->settings.crop_w = r->settings.crop_h = 10;
       },
       1},
      {"crop past the edge, features unknown",
       [](DecodeRequest* r) {
         // The features keep their initial values, so there is no picture size to hold the crop
         // against, and the same rectangle passes.
         r->settings.crop = 1;
         r->settings.crop_x = 95;
         r->settings.crop_w = r->settings.crop_h = 10;
       },
       1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // Starting afresh for each case keeps one change from leaking into the next.
    REQUIRE(WebPInitDecoderConfig(&request));
    c.change(&request);
    CHECK(WebPValidateDecoderConfig(&request) == c.valid);
  }
}

// Covers a lossy and a lossless file. After a flip the caller can still walk the rows forwards
// from the start of the block.
TEST_CASE("flipped decodes hand back a record that starts at the first memory row") {
  for (const char* name : {"lossy_q75", "lossless_alpha"}) {
    CAPTURE(name);
    DecodeRequest request;
    REQUIRE(WebPInitDecoderConfig(&request));
    request.target.layout = kRGBA;
    request.settings.flip_vertical = 1;
    const std::vector<uint8_t> webp = Webp(name);
    REQUIRE(WebPDecode(webp.data(), webp.size(), &request) == kSuccess);
    CHECK(request.target.planes.packed.stride > 0);
    CHECK(request.target.planes.packed.pixels == request.target.owned_memory);
    WebPFreeDecBuffer(&request.target);
  }
}

}  // namespace kvt_webp_decode_test
