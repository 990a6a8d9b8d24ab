/*
 * Gives both fuzzers one way to derive options, predict the output size and judge a decode.
 * CropScaleFlip reads the option bytes, OutputSizeFor works out what they should produce, and
 * JudgeDecodes compares that with the real outcome. A broken rule ends in Require, which aborts so
 * that the fuzzer records the input.
 */
#include "codecs/webp/fuzz/fuzz_checks.h"

#include "codecs/webp/rescaler.h"

#include <cstdio>
#include <cstdlib>

namespace kvt_webp_fuzz {

using namespace kvt_webp;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "WebP fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Leaving the padding out matters, as its bytes may differ between two decodes that agree.
std::vector<uint8_t> OutputRows(const OutputBuffer& buffer) {
  std::vector<uint8_t> rows;
  if (IsPackedLayout(buffer.layout)) {
    const int row_bytes = buffer.width * kModeBpp[buffer.layout];
    for (int y = 0; y < buffer.height; ++y) {
      const uint8_t* row =
          buffer.planes.packed.pixels + static_cast<int64_t>(y) * buffer.planes.packed.stride;
      rows.insert(rows.end(), row, row + row_bytes);
    }
  } else {
    const PlanarPixels& planar = buffer.planes.planar;
    for (int y = 0; y < buffer.height; ++y) {
      const uint8_t* row = planar.luma + static_cast<int64_t>(y) * planar.luma_stride;
      rows.insert(rows.end(), row, row + buffer.width);
    }
  }
  return rows;
}

DecodeOptions CropScaleFlip(const uint8_t* data, int width, int height) {
  DecodeOptions options{};
  if (width > 0 && height > 0) {
    options.crop = data[1] & 1;
    // In a picture 100 wide, a byte of 250 gives x = 50, and the width then falls within 1 to 50.
    // The divisor cannot be zero because x is below the width.
    options.crop_x = data[2] % width;
    options.crop_y = data[3] % height;
    options.crop_w = 1 + data[4] % (width - options.crop_x);
    options.crop_h = 1 + data[5] % (height - options.crop_y);
  }
  options.scale = (data[1] >> 1) & 1;
  options.scale_w = data[6];
  options.scale_h = data[7];
  options.flip_vertical = (data[1] >> 2) & 1;
  return options;
}

ExpectedSize OutputSizeFor(const DecodeOptions& options, int width, int height) {
  ExpectedSize size;
  size.width = options.crop ? options.crop_w : width;
  size.height = options.crop ? options.crop_h : height;
  if (options.scale && width > 0) {
    // The cap holds for the output too: a scaled picture may be far larger than its input.
    int w = options.scale_w, h = options.scale_h;
    // Scaling starts from the cropped size, and a zero in w or h is replaced through the pointers.
    size.valid = WebPRescalerGetScaledDimensions(size.width, size.height, &w, &h) == 1;
    size.width = w;
    size.height = h;
  }
  size.too_large = static_cast<int64_t>(size.width) * size.height > kMaxFuzzPixels;
  return size;
}

std::string JudgeDecodes(const std::function<Outcome()>& decode, const ExpectedSize& expected,
                         std::initializer_list<DecodeStatus> refusals) {
  const Outcome first = decode();
  if (first.status != kSuccess) {
    bool refused = false;
    for (DecodeStatus status : refusals) refused |= first.status == status;
    Require(refused, "a status bad input may give");
    return "refused";
  }
  // Checked only after a success, since an impossible scale is expected to be refused.
  Require(expected.valid, "a scaled decode has a valid size");
  Require(first.width == expected.width && first.height == expected.height,
          "the output has the size the options ask for");
  const Outcome second = decode();
  Require(second.status == kSuccess && second.pixels == first.pixels,
          "two decodes of the same bytes agree");
  return "decoded";
}

}  // namespace kvt_webp_fuzz
