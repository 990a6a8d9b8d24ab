/*
 * Turns fuzz bytes into decode options and a WebP file, decodes the file twice and ends the
 * process when a check fails. The leading bytes choose the layout, crop, scale and filter
 * settings; the rest is the file. CheckDecodeInput works out the output size before decoding, then
 * holds the first decode to that size and the second to the first one's pixels.
 */
#include "image/webp/fuzz/decode_check.h"

#include "image/webp/decode.h"
#include "image/webp/fuzz/fuzz_checks.h"
#include "image/webp/output_buffer.h"
#include "image/webp/rescaler.h"

#include <vector>

namespace kvt_webp_fuzz {
namespace {

using namespace kvt_webp;

constexpr int64_t kMaxPixels = int64_t{4096} * 4096;

Outcome DecodeFile(const uint8_t* file, size_t size, PixelLayout layout,
                   const DecodeOptions& options) {
  Outcome outcome;
  DecodeRequest request;
  Require(WebPInitDecoderConfig(&request) == 1, "config initialised");
  request.target.layout = layout;
  request.settings = options;
  outcome.status = WebPDecode(file, size, &request);
  if (outcome.status != kSuccess) {
    Require(request.target.owned_memory == nullptr, "a failed decode keeps no memory");
    return outcome;
  }
  const OutputBuffer& target = request.target;
  outcome.width = target.width;
  outcome.height = target.height;
  // The rows are copied out before WebPFreeDecBuffer releases the memory they are read from.
  outcome.pixels = OutputRows(target);
  WebPFreeDecBuffer(&request.target);
  return outcome;
}

}  // namespace

std::string CheckDecodeInput(const uint8_t* data, size_t size) {
  // The options are read from data[0] to data[9], so kDecodeOptionBytes must be at least 10.
  if (size < kDecodeOptionBytes) return "skipped";
  const uint8_t* file = data + kDecodeOptionBytes;
  const size_t file_size = size - kDecodeOptionBytes;
  int width = 0, height = 0;
  if (WebPGetInfo(file, file_size, &width, &height) &&
      static_cast<int64_t>(width) * height > kMaxPixels) {
    return "skipped";
  }
  const auto layout = static_cast<PixelLayout>(data[0] % kLayoutCount);
  DecodeOptions options{};
  // A zero size would be a zero divisor, so such input is decoded without a crop. The offsets come
  // first because the sizes depend on them: with width 10 and data[2] = 13, crop_x is 3 and crop_w
  // is 1 to 7, so the crop ends inside the picture.
  if (width > 0 && height > 0) {
    options.crop = data[1] & 1;
    options.crop_x = data[2] % width;
    options.crop_y = data[3] % height;
    options.crop_w = 1 + data[4] % (width - options.crop_x);
    options.crop_h = 1 + data[5] % (height - options.crop_y);
  }
  options.scale = (data[1] >> 1) & 1;
  options.scale_w = data[6];
  options.scale_h = data[7];
  options.flip_vertical = (data[1] >> 2) & 1;
  options.threads = (data[1] >> 3) & 1;
  options.simple_upsampling = (data[1] >> 4) & 1;
  options.skip_loop_filter = (data[1] >> 5) & 1;
  options.dither_strength = data[8] % 101;
  options.alpha_dither_strength = data[9] % 101;

  int expected_width = options.crop ? options.crop_w : width;
  int expected_height = options.crop ? options.crop_h : height;
  if (options.scale && width > 0) {
    // The cap holds for the output too: a scaled picture may be far larger than its file.
    int w = options.scale_w, h = options.scale_h;
    // w and h go in as the asked size and come back as the size to expect.
    if (WebPRescalerGetScaledDimensions(expected_width, expected_height, &w, &h) &&
        static_cast<int64_t>(w) * h > kMaxPixels) {
      return "skipped";
    }
    expected_width = w;
    expected_height = h;
  }
  const Outcome first = DecodeFile(file, file_size, layout, options);
  switch (first.status) {
  case kSuccess:
    break;
  case kMalformed:
  case kTruncated:
  case kNotSupported:
  case kBadArgument:  // an impossible crop or scale
  case kNoMemory:
    return "refused";
  default:
    Require(false, "a status bad input may give");
  }
  Require(first.width == expected_width && first.height == expected_height,
          "the output has the size the options ask for");
  // Output that depends on uninitialised memory or on thread timing can show up as a difference
  // here.
  const Outcome second = DecodeFile(file, file_size, layout, options);
  Require(second.status == kSuccess && second.pixels == first.pixels,
          "two decodes of the same bytes agree");
  return "decoded";
}

}  // namespace kvt_webp_fuzz
