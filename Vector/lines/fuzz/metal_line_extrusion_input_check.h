#pragma once

// What the line extrusion fuzzer checks of the Metal extruder for one input, shared with the
// test that replays seeds. Byte 0 picks the joint (modulo 3) and the textured flag (bit 2);
// byte 1 the start and end caps (low and high nibble, modulo 8: values above 6 are bad input);
// byte 2 the orthogonal offset (signed, in eighths); byte 3 the loop and continuation flags
// (bit 0 closes on itself, bit 1 continues the previous polyline). The rest are polylines: a
// count byte, then that many points of two little-endian int16 coordinates each (small
// coordinates, so that repeats, reversals and sharp turns are common).
//
// Beyond not crashing or reading past the bytes (the sanitizers watch): every index names a
// vertex written so far, of its own polyline unless it continues the previous one; no vertex
// holds a NaN or an infinity; no polyline writes more than its budget. A failed check ends the
// process.

#include <cstddef>
#include <cstdint>

namespace kvt_metal_line_extrusion_fuzz {

// The number of vertices written.
uint64_t CheckMetalLineExtrusionInput(const uint8_t* data, size_t size);

}  // namespace kvt_metal_line_extrusion_fuzz
