#pragma once

// What the WebP fuzzers' checks share: the end of the process on a failed check, and the rows of
// a decoded picture for comparing two decodes.

#include "image/webp/decode_records.h"

#include <cstdint>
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

}  // namespace kvt_webp_fuzz
