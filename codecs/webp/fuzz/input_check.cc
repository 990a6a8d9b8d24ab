/*
 * Drives the lossless decoder directly, without the container or the decoding interface. The order
 * is fixed: the header supplies the picture size, the output buffer is allocated from it, and only
 * then is the image decoded. JudgeDecodes calls this sequence and repeats it after a success.
 */
#include "codecs/webp/fuzz/input_check.h"

#include "codecs/webp/fuzz/fuzz_checks.h"
#include "codecs/webp/lossless_decoder.h"
#include "codecs/webp/output_buffer.h"

#include <cstring>
#include <vector>

namespace kvt_webp_fuzz {
namespace {

using namespace kvt_webp;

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
  // The decoder reaches the output through io.user, which points to these locals, so they must
  // outlive the decode.
  params.target = &buffer;
  params.settings = &options;
  io.user = &params;
  if (!VP8LDecodeHeader(state, &io)) {
    outcome.status = state->status;
  } else {
    outcome.status = WebPAllocateDecBuffer(io.width, io.height, &options, &buffer);
    if (outcome.status == kSuccess && !VP8LDecodeImage(state)) outcome.status = state->status;
  }
  if (outcome.status == kSuccess) {
    outcome.width = buffer.width;
    outcome.height = buffer.height;
    // Catches a decode that reports success but stops before the last row, leaving part of the
    // buffer unwritten.
    Require(params.last_row == buffer.height, "every output row written");
    outcome.pixels = OutputRows(buffer);
  }
  // Reached on success and failure alike, after the rows have been copied.
  WebPFreeDecBuffer(&buffer);
  VP8LDelete(state);
  return outcome;
}

}  // namespace

std::string CheckLosslessInput(const uint8_t* data, size_t size) {
  if (size < kOptionBytes) return "skipped";
  const uint8_t* stream = data + kOptionBytes;
  const size_t stream_size = size - kOptionBytes;
  int width = 0, height = 0;
  // A stream whose header cannot be read goes on to the decoder, which has to refuse it with a
  // listed status.
  if (VP8LGetInfo(stream, stream_size, &width, &height, nullptr) &&
      static_cast<int64_t>(width) * height > kMaxFuzzPixels) {
    return "skipped";
  }
  const auto layout = static_cast<PixelLayout>(data[0] % kLayoutCount);
  const DecodeOptions options = CropScaleFlip(data, width, height);
  const ExpectedSize expected = OutputSizeFor(options, width, height);
  if (expected.too_large) return "skipped";
  // kBadArgument: an impossible crop or scale.
  return JudgeDecodes([&] { return Decode(stream, stream_size, layout, options); }, expected,
                      {kMalformed, kBadArgument, kNoMemory});
}

}  // namespace kvt_webp_fuzz
