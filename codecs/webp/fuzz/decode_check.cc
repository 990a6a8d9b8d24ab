/*
 * Turns one fuzz input into a decode through WebPDecode and judges it. The option bytes choose
 * layout and settings, and the remaining bytes are passed on as the file. Oversized pictures and
 * outputs are skipped before any decode. JudgeDecodes then runs DecodeFile, a second time if the
 * first succeeds, and each run frees its own buffer.
 */
#include "codecs/webp/fuzz/decode_check.h"

#include "codecs/webp/decode.h"
#include "codecs/webp/fuzz/fuzz_checks.h"
#include "codecs/webp/output_buffer.h"

#include <vector>

namespace kvt_webp_fuzz {
namespace {

using namespace kvt_webp;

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
  outcome.pixels = OutputRows(target);
  WebPFreeDecBuffer(&request.target);
  return outcome;
}

}  // namespace

std::string CheckDecodeInput(const uint8_t* data, size_t size) {
  if (size < kDecodeOptionBytes) return "skipped";
  const uint8_t* file = data + kDecodeOptionBytes;
  const size_t file_size = size - kDecodeOptionBytes;
  int width = 0, height = 0;
  // A failed query does not skip the input: the decode still runs, so the error paths are
  // exercised too.
  if (WebPGetInfo(file, file_size, &width, &height) &&
      static_cast<int64_t>(width) * height > kMaxFuzzPixels) {
    return "skipped";
  }
  const auto layout = static_cast<PixelLayout>(data[0] % kLayoutCount);
  DecodeOptions options = CropScaleFlip(data, width, height);
  options.threads = (data[1] >> 3) & 1;
  options.simple_upsampling = (data[1] >> 4) & 1;
  options.skip_loop_filter = (data[1] >> 5) & 1;
  // The remainder stays within 0 to 100, the range a valid config allows; a byte of 101 becomes 0.
  options.dither_strength = data[8] % 101;
  options.alpha_dither_strength = data[9] % 101;
  const ExpectedSize expected = OutputSizeFor(options, width, height);
  if (expected.too_large) return "skipped";
  return JudgeDecodes([&] { return DecodeFile(file, file_size, layout, options); }, expected,
                      {kMalformed, kTruncated, kNotSupported, kBadArgument, kNoMemory});
}

}  // namespace kvt_webp_fuzz
