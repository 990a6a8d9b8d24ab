#pragma once

// What the lossless-decoder fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. The first bytes choose the decode, the rest is the lossless bitstream:
// - byte 0: the PixelLayout (modulo 13);
// - byte 1: bit 0 crop, bit 1 scale, bit 2 flip;
// - bytes 2-7: crop x, y, w, h (one byte each, within the picture) and scaled w, h (one byte
//   each, 0 keeps the aspect ratio);
// - bytes 8 onwards: the bitstream. Pictures and scaled outputs above 4096 × 4096 are skipped.
// A decode must end in success or in one of the statuses bad input may give; on success the
// output has exactly the size the options ask for, and two decodes of the same bytes agree (the
// address sanitizer watches every write). Beyond not crashing, a failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_webp_fuzz {

inline constexpr size_t kOptionBytes = 8;

// Returns what became of the input ("decoded", "refused", "skipped"), for the replay test.
std::string CheckLosslessInput(const uint8_t* data, size_t size);

}  // namespace kvt_webp_fuzz
