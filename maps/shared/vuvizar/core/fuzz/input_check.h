#pragma once

// What the vertex decoder fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. The first byte picks the point type (bits 0-1: TVec2<int>,
// TVec3<int>, TVec2<float>, TVec3<double>) and the wire context (bits 2-4: 0 no encoding, 1-3
// the tile-local encodings 1-3, 4-7 the world-based encodings 3-6; bit 5 the three-component
// E7 records with an altitude); the second byte is the size of the chunks the blob is cut into
// (0 keeps it flat); the rest is the blob.
//
// Beyond not crashing (the sanitizers watch every read), a decoder must never promise more
// points than the blob has bytes, and reading point by point must give what FillVector gives
// and then zero points. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns "refused" when the blob decoded to no points, else "decoded".
std::string CheckVertexDecoderInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
