#pragma once

// What the label-candidates fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. The first byte picks where the rest of the input goes (its value
// modulo 5): 0 the kept label group bytes, 1 the kept annotation group bytes, 2 the wire tile's
// coordinates, 3 one of the wire tile's style entries, 4 the whole wire tile. The second byte
// picks the tile type (modulo 3): the base type, another zoom-table type, a one-to-one type.
//
// Beyond not crashing, hanging or reading past the bytes (the sanitizers watch), every call of
// a factory gives a batch with the tile's epoch, coordinates and maximum zoom, and two calls give
// the same bytes. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_label_candidates_fuzz {

// Returns "whole" when every part parsed, else "partial".
std::string CheckLabelCandidatesInput(const uint8_t* data, size_t size);

}  // namespace kvt_label_candidates_fuzz
