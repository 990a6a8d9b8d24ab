#pragma once

// What the label vertex fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. Byte 0 picks the unpacking (modulo 5: tile point, tile line, world
// point, world line, poly-polyline); byte 1 is the encoding and byte 2 the resolution (any
// value, known or not); byte 3 the coordinate frame (modulo 3); byte 4 the tile zoom (signed).
// For a poly-polyline, byte 5 is the number of breaks (modulo 9) and that many signed bytes
// follow. The rest is the vertex blob.
//
// Beyond not crashing (the sanitizers watch every read), unpacking must never give more
// points than the blob has bytes, and a poly-polyline's polylines are never empty and hold at
// most one point per twelve bytes. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// "unpacked" when the unpacking succeeded with at least one point, else "refused".
std::string CheckLabelVertexInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
