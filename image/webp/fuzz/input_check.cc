/*
 * Feeds a bare lossless stream to the lossless decoder, without the file-level entry point, and
 * ends the process when a check fails. The leading bytes choose the layout, crop, scale and flip;
 * the rest is the stream. Decode sets up and tears down everything for one run, and
 * CheckLosslessInput calls it twice, checking the first result's size and then that both results
 * hold the same pixels.
 */
#include "image/webp/fuzz/input_check.h"

#include "image/webp/fuzz/fuzz_checks.h"
#include "image/webp/lossless_decoder.h"
#include "image/webp/output_buffer.h"
#include "image/webp/rescaler.h"

#include <cstring>
#include <vector>

namespace kvt_webp_fuzz {
namespace {

using namespace kvt_webp;

// Used squared, as a cap on the area and not on each side: 16000 x 1000 pixels is still decoded.
constexpr int kMaxSide = 4096;

Outcome Decode(const uint8_t* stream, size_t size, PixelLayout layout,
               const DecodeOptions& options) {
  Outcome outcome;
  LosslessDecodeState* state = VP8LNew();
  Require(state != nullptr, "state allocated");
  VP8Io io;
  VP8InitIoInternal(&io, kDecoderInterfaceVersion);
  io.input = stream;
  io.input_size = size;
  OutputBuffer buffer;
  WebPInitDecBufferInternal(&buffer, kDecoderInterfaceVersion);
  buffer.layout = layout;
  OutputParams params;
  WebPResetDecParams(&params);
  params.target = &buffer;
  params.settings = &options;
  io.user = &params;
  // The header comes first because the output buffer is sized from the width and height it puts in
  // io. The image is decoded only once that buffer exists, and a failed allocation gives its own
  // status.
  if (!VP8LDecodeHeader(state, &io)) {
    outcome.status = state->status;
  } else {
    outcome.status = WebPAllocateDecBuffer(io.width, io.height, &options, &buffer);
    if (outcome.status == kSuccess && !VP8LDecodeImage(state)) outcome.status = state->status;
  }
  if (outcome.status == kSuccess) {
    outcome.width = buffer.width;
    outcome.height = buffer.height;
    // Compares the row count kept in params with the buffer's height, so a decode that reports
    // success but stops early is caught.
    Require(params.last_row == buffer.height, "every output row written");
    outcome.pixels = OutputRows(buffer);
  }
  // Reached on success and failure alike, after the status and the rows have been copied into
  // outcome.
  WebPFreeDecBuffer(&buffer);
  VP8LDelete(state);
  return outcome;
}

}  // namespace

std::string CheckLosslessInput(const uint8_t* data, size_t size) {
  // The options are read from data[0] to data[7], so kOptionBytes must be at least 8.
  if (size < kOptionBytes) return "skipped";
  const uint8_t* stream = data + kOptionBytes;
  const size_t stream_size = size - kOptionBytes;
  int width = 0, height = 0;
  if (VP8LGetInfo(stream, stream_size, &width, &height, nullptr) &&
      static_cast<int64_t>(width) * height > int64_t{kMaxSide} * kMaxSide) {
    return "skipped";
  }
  const auto layout = static_cast<PixelLayout>(data[0] % kLayoutCount);
  DecodeOptions options{};
  if (width > 0) {
    options.crop = data[1] & 1;
    options.crop_x = data[2] % width;
    options.crop_y = data[3] % height;
    // Depends on crop_x being set already: with width 10 and crop_x 3 the result is 1 to 7, which
    // ends by column 10.
    options.crop_w = 1 + data[4] % (width - options.crop_x);
    options.crop_h = 1 + data[5] % (height - options.crop_y);
  }
  options.scale = (data[1] >> 1) & 1;
  options.scale_w = data[6];
  options.scale_h = data[7];
  options.flip_vertical = (data[1] >> 2) & 1;

  if (options.scale && width > 0) {
    // The cap holds for the output too: a scaled picture may be far larger than its stream.
    int w = options.scale_w, h = options.scale_h;
    const int in_w = options.crop ? options.crop_w : width;
    const int in_h = options.crop ? options.crop_h : height;
    if (WebPRescalerGetScaledDimensions(in_w, in_h, &w, &h) &&
        static_cast<int64_t>(w) * h > int64_t{kMaxSide} * kMaxSide) {
      return "skipped";
    }
  }
  const Outcome first = Decode(stream, stream_size, layout, options);
  // Only these three failures count as a refusal; another status, kTruncated among them, ends the
  // process.
  switch (first.status) {
  case kSuccess:
    break;
  case kMalformed:
  case kBadArgument:  // an impossible crop or scale
  case kNoMemory:
    return "refused";
  default:
    Require(false, "a status bad input may give");
  }
  int expected_width = options.crop ? options.crop_w : width;
  int expected_height = options.crop ? options.crop_h : height;
  if (options.scale) {
    // Starts again from the asked size, since the helper overwrites w and h. After a successful
    // decode it has to accept the same numbers.
    int w = options.scale_w, h = options.scale_h;
    Require(WebPRescalerGetScaledDimensions(expected_width, expected_height, &w, &h) == 1,
            "a scaled decode has a valid size");
    expected_width = w;
    expected_height = h;
  }
  Require(first.width == expected_width && first.height == expected_height,
          "the output has the size the options ask for");
  const Outcome second = Decode(stream, stream_size, layout, options);
  Require(second.status == kSuccess && second.pixels == first.pixels,
          "two decodes of the same bytes agree");
  return "decoded";
}

}  // namespace kvt_webp_fuzz
