#pragma once

// What the decoding-interface fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. The first bytes choose the decode, the rest is a WebP file (or a bare
// bitstream):
// - byte 0: the PixelLayout (modulo 13);
// - byte 1: bit 0 crop, bit 1 scale, bit 2 flip, bit 3 threads, bit 4 simple upsampling,
//   bit 5 no loop filter;
// - bytes 2-5: crop x, y, w, h (one byte each, within the picture); bytes 6-7: scaled w, h
//   (0 keeps the aspect ratio);
// - bytes 8 and 9: dithering and alpha dithering strengths (modulo 101);
// - bytes 10 onwards: the file. Pictures and scaled outputs above 4096 × 4096 are skipped.
// A decode must end in success or in one of the statuses bad input may give; on success the
// output has exactly the size the options ask for, and two decodes of the same bytes agree.
// Beyond not crashing, a failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_webp_fuzz {

inline constexpr size_t kDecodeOptionBytes = 10;

// "decoded", "refused" or "skipped", for the replay test.
std::string CheckDecodeInput(const uint8_t* data, size_t size);

}  // namespace kvt_webp_fuzz
