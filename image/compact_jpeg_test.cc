/*
 * Tests the rebuilding of compact JPEG containers, first with handmade bytes and then with files
 * from a real encoder. Container builds the input, Rebuild runs it through the provider, and Split
 * takes an encoded file apart so that its scan can go into a container. The last case closes the
 * loop: encode, split, wrap, rebuild and compare with the encoder's file. It runs cjpeg and djpeg
 * as child processes and fails when either is missing.
 */
#include "image/compact_jpeg.h"
#include "image/image_creation.h"
#include "platform/coregraphics/image.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_compact_jpeg_test {

using platform::foundation::Data;
using platform::foundation::Error;

// Builds a container without checking any value, so the refusal tests can pass bad ones. Each
// number is cut to its low 8 bits: a quality of 0x80 is stored as that byte and read back as -128.
std::string Container(int height, int width, int quality, int algorithm, const std::string& scan,
                      int variant = 0) {
  std::string c = "CJPG";
  for (int byte :
       {variant, height >> 8, height & 0xFF, width >> 8, width & 0xFF, quality, algorithm}) {
    c.push_back(static_cast<char>(byte));
  }
  return c + scan;
}

std::shared_ptr<const Data> Rebuild(const std::string& bytes, std::optional<Error>* error) {
  return CreateCompactJPEGDataProvider(Data::create(bytes), error);
}

// The scan data after the start-of-scan header, and the quantisation tables, of a JPEG file.
struct JPEGParts {
  // In order of appearance in the file, not by table id.
  std::vector<std::vector<uint8_t>> tables;
  // Runs to the end of the file, so the end-of-image marker is part of it.
  std::string scan;
};

// Walks the segments from just after the start-of-image marker. A segment's length counts its own
// two bytes but not the marker's, hence the step of 2 + length.
JPEGParts Split(const std::string& jpeg) {
  JPEGParts parts;
  size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    const auto marker = static_cast<uint8_t>(jpeg[pos + 1]);
    const size_t length =
        static_cast<uint8_t>(jpeg[pos + 2]) << 8 | static_cast<uint8_t>(jpeg[pos + 3]);
    if (marker == 0xDB) {
      // Skips marker (2), length (2) and table id (1). This relies on one table per segment with
      // one-byte values.
      parts.tables.emplace_back(jpeg.begin() + pos + 5, jpeg.begin() + pos + 5 + 64);
    }
    pos += 2 + length;
    // No segment lengths follow the start-of-scan header, so the walk must end here. pos is
    // already past that header and points at the first coded byte.
    if (marker == 0xDA) {
      parts.scan = jpeg.substr(pos);
      break;
    }
  }
  return parts;
}

// A 21 x 13 picture of smooth gradients and a sharp edge, as binary PPM.
std::string TestPPM() {
  // Neither side is a multiple of 16, the block size that 2 x 2 luma sampling gives, so the partly
  // filled blocks at the right and bottom edges are covered too.
  std::string ppm = "P6\n21 13\n255\n";
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < 21; ++x) {
      // The largest values, 20 x 12 = 240 here and 12 x 19 = 228 below, still fit in a byte.
      ppm.push_back(static_cast<char>(x * 12));
      ppm.push_back(static_cast<char>(y * 19));
      ppm.push_back(static_cast<char>(x > 10 ? 230 : 20));
    }
  }
  return ppm;
}

TEST_CASE("quality 75 rebuilds the standard header with the container's size, then its scan") {
  CHECK(kJpegStandardHeader.size() == 623);
  CHECK(kJpegStandardHeader[0] == 0xFF);
  CHECK(kJpegStandardHeader[1] == 0xD8);
  CHECK(kJpegStandardHeader[158] == 0xFF);
  CHECK(kJpegStandardHeader[159] == 0xC0);  // the frame header, with 64 x 64 placeholders
  CHECK(kJpegStandardHeader[164] == 64);
  CHECK(kJpegStandardHeader[166] == 64);
  // At quality 75 the provider leaves the header's tables alone, so both algorithms must give the
  // same stream.
  for (int algorithm : {0, 1}) {
    CAPTURE(algorithm);
    std::optional<Error> error;
    const std::shared_ptr<const Data> stream =
        Rebuild(Container(0x0102, 0x0304, 75, algorithm, "scan data\xFF\xD9"), &error);
    REQUIRE(stream != nullptr);
    CHECK_FALSE(error.has_value());
    // Four different size bytes make a swap of height and width, or of the bytes within either,
    // visible in the comparison.
    std::string expected(kJpegStandardHeader.begin(), kJpegStandardHeader.end());
    expected.replace(163, 4, "\x01\x02\x03\x04");
    CHECK(stream->view() == expected + "scan data\xFF\xD9");
  }
}

TEST_CASE("quantiser values scale with the quality by either rule") {
  using enum CompactJPEGQualityAlgorithm;
  struct Case {
    int base, quality;
    CompactJPEGQualityAlgorithm algorithm;
    int expected;
  };
  // For base 121 at quality 24 the libjpeg rule gives 121 x 208 = 25168, which rounds to 252, so
  // the largest base value still fits in a byte at the lowest quality. At quality 100 the results
  // are raised to 1.
  const Case cases[] = {
      {16, 24, kLibjpeg, 33},   {121, 24, kLibjpeg, 252}, {121, 100, kLibjpeg, 1},
      {10, 100, kLibjpeg, 1},   {16, 75, kLibjpeg, 8},    {16, 75, kImageIo, 8},
      {99, 36, kImageIo, 138},  {99, 35, kImageIo, 141},  {121, 100, kImageIo, 1},
      {121, 24, kImageIo, 252},
  };
  for (const Case& c : cases) {
    CAPTURE(c.base);
    CAPTURE(c.quality);
    CHECK(int{ScaleCompactJPEGQuantizer(c.base, c.quality, c.algorithm)} == c.expected);
  }
  // Half quality leaves every base value as it is: the factor is exactly 2 (plus one unit).
  CHECK(kImageIoScaleFactor[50] == 0x2000001u);
  CHECK(kImageIoScaleFactor[75] == 0x1000001u);
  CHECK(kImageIoScaleFactor[100] == 1u);
  for (uint8_t base : kJPEGQuantizationTables) {
    // With this factor c is twice the base and halving restores it: 16 gives 32, then 33 / 2 = 16.
    CHECK(int{ScaleCompactJPEGQuantizer(base, 50, kImageIo)} == base);
  }
  // The header's tables are the base tables at quality 75.
  for (size_t i = 0; i < 64; ++i) {
    // The offsets are written out as numbers because the constants in the implementation are local
    // to it; a moved table would show here.
    CHECK(kJpegStandardHeader[25 + i] ==
          ScaleCompactJPEGQuantizer(kJPEGQuantizationTables[i], 75, kLibjpeg));
    CHECK(kJpegStandardHeader[94 + i] ==
          ScaleCompactJPEGQuantizer(kJPEGQuantizationTables[64 + i], 75, kLibjpeg));
  }
}

TEST_CASE("streams that are not compact JPEG are refused with the reason") {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // From the variant row on, one field is bad and the others are valid, so the message proves
  // which check refused. Literals with zero bytes inside need an explicit length, or the string
  // would end at the first zero.
  const Case cases[] = {
      {"two bytes", "CJ", "Not valid compact jpeg file"},
      {"0xFF without start of image", std::string("\xFF\xE0\x00\x10", 4),
       "Not valid compact jpeg file"},
      {"magic and too little after it", std::string("CJPG\0\0\1", 7),
       "Not valid compact jpeg file"},
      {"ten bytes", Container(1, 1, 75, 0, "").substr(0, 10), "Not valid compact jpeg file"},
      {"another magic", "CJPH" + Container(1, 1, 75, 0, "x").substr(4),
       "Not valid compact jpeg file"},
      {"variant 1", Container(1, 1, 75, 0, "x", 1), "Invalid JPEG Variant 1"},
      {"quality 23", Container(1, 1, 23, 0, "x"), "Invalid JPEG quality 23"},
      {"quality 101", Container(1, 1, 101, 1, "x"), "Invalid JPEG quality 101"},
      {"quality byte 0x80", Container(1, 1, 0x80, 1, "x"), "Invalid JPEG quality -128"},
      {"algorithm 2", Container(1, 1, 75, 2, "x"), "Invalid JPEG Quality Algorithm 2"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::optional<Error> error;
    CHECK(Rebuild(c.bytes, &error) == nullptr);
    REQUIRE(error.has_value());
    CHECK(error->domain() == platform::foundation::kCocoaErrorDomain);
    CHECK(error->code() == 259);
    CHECK(error->localizedDescription() == c.message);
    // The same refusal must work for a caller that does not ask for the reason.
    CHECK(Rebuild(c.bytes, nullptr) == nullptr);
  }

  // A JPEG file passes unchanged; no data is no stream and no error.
  const std::shared_ptr<const Data> jpeg = Data::create(std::string("\xFF\xD8\xFF\xE0", 4));
  std::optional<Error> error;
  // Compares pointers: the same object has to come back, not a copy with equal bytes.
  CHECK(CreateCompactJPEGDataProvider(jpeg, &error) == jpeg);
  CHECK(CreateCompactJPEGDataProvider(nullptr, &error) == nullptr);
  // Both calls above were given this optional, so it shows that neither of them set an error.
  CHECK_FALSE(error.has_value());
  CHECK(IsCompactJPEG("CJPG\0", 5));
  CHECK_FALSE(IsCompactJPEG("CJPG", 4));
  CHECK_FALSE(IsCompactJPEG("CJPX\0", 5));
}

TEST_CASE("the reference encoder's files come back whole from their compact form") {
  REQUIRE_MESSAGE(kvt_testing::HaveProgram("cjpeg"), "cjpeg (libjpeg-turbo-progs) is missing");
  REQUIRE_MESSAGE(kvt_testing::HaveProgram("djpeg"), "djpeg (libjpeg-turbo-progs) is missing");
  const std::string ppm = TestPPM();
  // Covers each quality a container may carry. At 24 the largest table value is 252, so the
  // encoder's tables keep the one-byte values Split expects.
  for (int quality = 24; quality <= 100; ++quality) {
    CAPTURE(quality);
    const kvt_testing::ChildResult encoded =
        kvt_testing::RunProgram({"cjpeg", "-quality", std::to_string(quality)}, {}, ppm);
    REQUIRE(encoded.exited);
    REQUIRE(encoded.exit_code == 0);
    const JPEGParts parts = Split(encoded.out);
    // The encoder's quantisation tables are the libjpeg rule's at its quality.
    REQUIRE(parts.tables.size() == 2);
    for (size_t i = 0; i < 64; ++i) {
      CHECK(parts.tables[0][i] == ScaleCompactJPEGQuantizer(kJPEGQuantizationTables[i], quality,
                                                            CompactJPEGQualityAlgorithm::kLibjpeg));
      CHECK(parts.tables[1][i] == ScaleCompactJPEGQuantizer(kJPEGQuantizationTables[64 + i],
                                                            quality,
                                                            CompactJPEGQualityAlgorithm::kLibjpeg));
    }
    // Its scan in a container rebuilds its file byte for byte.
    std::optional<Error> error;
    const std::shared_ptr<const Data> stream =
        Rebuild(Container(13, 21, quality, 1, parts.scan), &error);
    REQUIRE(stream != nullptr);
    // Equality of the whole file also covers what the table checks leave out: the frame header,
    // the Huffman tables and the scan header.
    CHECK(stream->view() == encoded.out);

    // Decoding is compared at 25, 50, 75 and 100 only.
    if (quality % 25 != 0) continue;
    // The reference decoder and the kit's image creation see the same pixels.
    const kvt_testing::ChildResult decoded =
        kvt_testing::RunProgram({"djpeg", "-pnm"}, {}, std::string(stream->view()));
    REQUIRE(decoded.exit_code == 0);
    const std::string header = "P6\n21 13\n255\n";
    REQUIRE(decoded.out.substr(0, header.size()) == header);
    const std::shared_ptr<const platform::coregraphics::Image> image =
        KVTCreateCGImageWithData(Data::create(Container(13, 21, quality, 1, parts.scan)), &error);
    REQUIRE(image != nullptr);
    REQUIRE(image->width() == 21);
    REQUIRE(image->height() == 13);
    // Rows must be free of padding, or the raw bytes could not be compared with the packed pixels
    // of the PPM output.
    REQUIRE(image->bytesPerRow() == 21 * 3);
    CHECK(image->data()->view() == std::string_view(decoded.out).substr(header.size()));
  }
}

}  // namespace kvt_compact_jpeg_test
