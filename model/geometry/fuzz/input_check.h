#pragma once

// What the ring tessellator's fuzzer checks for one input, shared with the test that replays
// its seeds and regressions. Byte 0 picks the winding rule (modulo 5, in WindingRule's order),
// byte 1 how the points read:
//   even  points on a grid of 11 lines: each byte is a point, its low and high nibbles (modulo
//         11) its x and y; a byte 0xff ends a ring
//   odd   any points: little-endian int32 x and y each; the point (INT32_MIN, INT32_MIN) ends
//         a ring
// Beyond not crashing (the sanitizers watch memory), the sweep must stay within its work budget,
// find a crossing exactly when SweepRings does, name only positions of the input, make triangles
// that turn counter-clockwise with area, no more than two for each point, and contours whose area
// is the triangles' area (exact sums). On the grid, every point beside a grid point (off every
// edge) must be covered once where the rule puts it inside by the rings' winding numbers and not at
// all elsewhere, and wound once by the contours there. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns what the input was read as ("grid", "points", or "crossing" when its edges cross).
std::string CheckRingsInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
