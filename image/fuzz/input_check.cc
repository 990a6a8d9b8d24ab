/*
 * Runs one arbitrary byte string through the compact JPEG reader and the nine-patch readers and
 * ends the process when a result breaks a rule. Refused input is a normal outcome and only yields
 * false; a failed RequireImageCodec is what aborts. CheckImageCodecInput gives the same bytes to
 * both checks and returns a label saying which of them accepted the input, so a caller can tell
 * whether a seed still reaches its reader.
 */
#include "image/fuzz/input_check.h"

#include "image/compact_jpeg.h"
#include "image/image_creation.h"
#include "image/util_graphics_ninepatch/ninepatch.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/image_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kvt_fuzz {
namespace {

using util_graphics_ninepatch::Ninepatch;

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and a fuzzer sees
// a crash tied to the input.
void RequireImageCodec(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "image codec fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Decoding a large picture from a few bytes of scan only measures memory bandwidth; the
// rebuilt stream is still checked whatever its size.
constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 20;

// Returns true only for a container that was rebuilt; a plain JPEG stream that passes through
// counts as false.
bool CheckCompactJPEG(const uint8_t* data, size_t size) {
  const auto bytes = platform::foundation::Data::create(data, size);
  std::optional<platform::foundation::Error> error;
  const std::shared_ptr<const platform::foundation::Data> stream =
      CreateCompactJPEGDataProvider(bytes, &error);
  // Must agree both ways: a refusal without an error fails, and so does a stream with one.
  RequireImageCodec((stream == nullptr) == error.has_value(), "a refusal says why");
  if (stream == nullptr) return false;
  if (!IsCompactJPEG(data, size)) {
    RequireImageCodec(stream == bytes, "a JPEG stream passes unchanged");
    return false;
  }
  const uint8_t* out = stream->bytes();
  // size - 11 cannot wrap, because the provider refuses a container of fewer than 11 bytes.
  RequireImageCodec(stream->length() == kJpegStandardHeader.size() + size - 11, "header plus scan");
  RequireImageCodec(std::memcmp(out, kJpegStandardHeader.data(), 25) == 0 &&
                        std::memcmp(out + 158, kJpegStandardHeader.data() + 158, 5) == 0 &&
                        std::memcmp(out + 167, kJpegStandardHeader.data() + 167, 623 - 167) == 0,
                    "only the tables and the size change in the header");
  RequireImageCodec(std::memcmp(out + 163, data + 5, 4) == 0, "the container's size");
  RequireImageCodec(std::memcmp(out + 623, data + 11, size - 11) == 0, "the scan follows");
  // The fields are read from the input again; having passed the provider, the quality is within 24
  // to 100 and the algorithm is 0 or 1.
  const int quality = static_cast<int8_t>(data[9]);
  const auto algorithm = static_cast<CompactJPEGQualityAlgorithm>(data[10]);
  for (size_t i = 0; i < 64; ++i) {
    RequireImageCodec(
        out[25 + i] == ScaleCompactJPEGQuantizer(kJPEGQuantizationTables[i], quality, algorithm) &&
            out[94 + i] ==
                ScaleCompactJPEGQuantizer(kJPEGQuantizationTables[64 + i], quality, algorithm),
        "tables of the container's quality");
  }
  const int height = data[5] << 8 | data[6];
  const int width = data[7] << 8 | data[8];
  // Multiplied in 64 bits, as 65535 x 65535 would overflow an int. The result is still true, since
  // the container itself was accepted.
  if (uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) > kMaxDecodedPixels) {
    return true;
  }
  const std::shared_ptr<const platform::coregraphics::Image> image =
      KVTCreateCGImageWithData(bytes, nullptr);
  // A null image is no failure: the scan is arbitrary bytes and need not decode.
  if (image != nullptr) {
    RequireImageCodec(image->width() == width && image->height() == height,
                      "an image of the container's size");
    RequireImageCodec(width <= platform::coregraphics::kMaxImageSourceSide &&
                          height <= platform::coregraphics::kMaxImageSourceSide,
                      "within the side limit");
  }
  return true;
}

void CheckNinepatch(const Ninepatch& ninepatch, const uint8_t* data, size_t size) {
  const int width = ninepatch.get_width(), height = ninepatch.get_height();
  RequireImageCodec(ninepatch.is_valid(), "only valid nine-patches are made");
  for (size_t i = 0; i < 3; ++i) {
    // Content sizes of 0 to 63 come from bytes i and i + 3 of the input, with 0 for a missing
    // byte, so short input still gets three rounds.
    const int content_width = i < size ? data[i] % 64 : 0;
    const int content_height = i + 3 < size ? data[i + 3] % 64 : 0;
    std::vector<uint32_t> out;
    int stretched_width = 0, stretched_height = 0;
    ninepatch.Render(content_width, content_height, &out, &stretched_width, &stretched_height);
    RequireImageCodec(stretched_width >= width && stretched_height >= height, "never shrinks");
    RequireImageCodec(out.size() == static_cast<size_t>(stretched_width) * stretched_height,
                      "the stretched size");
    int left, top, right, bottom;
    ninepatch.CalculateContentRegion(content_width, content_height, &left, &top, &right, &bottom);
    // Equal edges are allowed, so an empty content region passes.
    RequireImageCodec(0 <= left && left <= right && right <= stretched_width && 0 <= top &&
                          top <= bottom && bottom <= stretched_height,
                      "the content region lies inside the image");
  }
  std::vector<uint8_t> chunk;
  ninepatch.GetNinepatchChunk(&chunk);
  // The round trip needs the same pixels, size and granularity as the original; strips and content
  // ranges must then come back equal.
  const std::unique_ptr<Ninepatch> read = util_graphics_ninepatch::NewNinepatchFromChunk(
      ninepatch.pixels().data(), width, height, chunk, ninepatch.granularity());
  RequireImageCodec(read != nullptr && read->horizontal_strips() == ninepatch.horizontal_strips() &&
                        read->vertical_strips() == ninepatch.vertical_strips() &&
                        read->content_x() == ninepatch.content_x() &&
                        read->content_y() == ninepatch.content_y(),
                    "a chunk reads back as written");
}

// The first three bytes choose a size of 1 to 16 per side and a granularity of 0 to 5; the rest
// serves both as a chunk and as border marks. Bytes 33, 15 and 7 give 2 x 16 pixels and
// granularity 1.
bool CheckNinepatchInputs(const uint8_t* data, size_t size) {
  if (size < 3) return false;
  const int width = 1 + data[0] % 16, height = 1 + data[1] % 16;
  const int granularity = data[2] % 6;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  // Gives each pixel its own value. With at most 256 pixels the index never reaches the top byte.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i);
  const std::vector<uint8_t> chunk(data + 3, data + size);
  bool made = false;
  if (auto ninepatch = util_graphics_ninepatch::NewNinepatchFromChunk(pixels.data(), width, height,
                                                                      chunk, granularity)) {
    CheckNinepatch(*ninepatch, data, size);
    made = true;
  }
  // The border marks of a bordered image from the chunk's bits, one per border pixel.
  const int bordered_width = width + 2, bordered_height = height + 2;
  // The 7 stays in the inner pixels; mark overwrites the whole border.
  std::vector<uint32_t> bordered(static_cast<size_t>(bordered_width) * bordered_height, 7);
  size_t bit = 0;
  // Takes the next bit of the chunk, lowest bit first, and treats bits past its end as unmarked.
  // The order of the calls below decides which bit belongs to which pixel, so changing it changes
  // what a stored input means.
  auto mark = [&](int x, int y) {
    const bool marker = bit / 8 < chunk.size() && (chunk[bit / 8] >> (bit % 8) & 1) != 0;
    ++bit;
    bordered[static_cast<size_t>(y) * bordered_width + x] = marker ? 0xFF000000u : 0;
  };
  for (int x = 0; x < bordered_width; ++x) mark(x, 0), mark(x, bordered_height - 1);
  // Leaves out the first and last row, whose corners are already marked. A 1 x 1 picture uses 6 +
  // 2 = 8 bits, one byte of the chunk.
  for (int y = 1; y < bordered_height - 1; ++y) mark(0, y), mark(bordered_width - 1, y);
  if (auto ninepatch = util_graphics_ninepatch::NewNinepatchFromImage(
          bordered, bordered_width, bordered_height, granularity)) {
    CheckNinepatch(*ninepatch, data, size);
    made = true;
  }
  return made;
}

}  // namespace

std::string CheckImageCodecInput(const uint8_t* data, size_t size) {
  // Both checks run before a label is chosen, so an accepted container does not keep the
  // nine-patch readers from seeing the input.
  const bool compact = CheckCompactJPEG(data, size);
  const bool ninepatch = CheckNinepatchInputs(data, size);
  if (compact && ninepatch) return "both";
  if (compact) return "compact jpeg";
  if (ninepatch) return "ninepatch";
  return "refused";
}

}  // namespace kvt_fuzz
