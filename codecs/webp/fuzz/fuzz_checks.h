#pragma once

// What the WebP fuzzers' checks share: the end of the process on a failed check, and the rows of
// a decoded picture for comparing two decodes.

#include "codecs/webp/decode_records.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvt_webp_fuzz {

// Ends the process, naming the check, unless `condition` holds.
void Require(bool condition, const char* what);

struct Outcome {
  kvt_webp::DecodeStatus status = kvt_webp::kSuccess;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // OutputRows of the decoded picture
};

// The rows without padding: packed pixels, or the luma plane of a planar layout.
std::vector<uint8_t> OutputRows(const kvt_webp::OutputBuffer& buffer);

// Largest picture or scaled output the fuzzers decode.
inline constexpr int64_t kMaxFuzzPixels = int64_t{4096} * 4096;

// The options both fuzzers take from bytes 1-7: byte 1 bit 0 crop, bit 1 scale, bit 2 flip;
// bytes 2-5 crop x, y, w, h (kept within a picture of width × height, when known); bytes 6-7
// the scaled width and height (0 keeps the aspect ratio).
kvt_webp::DecodeOptions CropScaleFlip(const uint8_t* data, int width, int height);

struct ExpectedSize {
  int width = 0;
  int height = 0;
  bool valid = true;       // the scaled size is possible
  bool too_large = false;  // above kMaxFuzzPixels
};
ExpectedSize OutputSizeFor(const kvt_webp::DecodeOptions& options, int width, int height);

// Decodes twice: a status out of `refusals` gives "refused", any other failure ends the process;
// a success must have the expected size and the same pixels both times ("decoded").
std::string JudgeDecodes(const std::function<Outcome()>& decode, const ExpectedSize& expected,
                         std::initializer_list<kvt_webp::DecodeStatus> refusals);

}  // namespace kvt_webp_fuzz
