#pragma once

// What the tile-features fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. The first three bytes choose the wire context, the rest is a
// poly-polygon message:
//   byte 0  bit 2 clear: a tile context whose vertex encoding is bits 0-1;
//           bit 2 set: a world-based context whose encoding is bits 3-5
//   byte 1  the tile's vertex resolution (any value)
//   byte 2  the tile's zoom, signed (any value)
// The message is decoded and triangulated, and its outline edges made. Beyond not crashing
// (the sanitizers watch memory), every index must name a vertex, the triangles must be whole,
// the decoded vertices no more than the message's bytes, and every edge index must name a
// vertex. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns what the input was read as ("tile", "world") or "refused".
std::string CheckPolyPolygonInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
