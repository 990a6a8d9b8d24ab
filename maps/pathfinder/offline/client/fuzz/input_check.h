#pragma once

// What the route-tile polyline fuzzer checks for one input, shared with the test that replays
// its seeds and regressions. The first byte picks the decoder (modulo 6): 0 the encoded
// polyline, 1 altitudes, 2 altitudes in metres, 3 extra-precision corrections, 4 the reversal
// of an extra-precision string, 5 the extraction of one polyline from a parsed routing tile.
// For 3 and 4 the second byte is `bits_per_value` (outside [1, 8] too), for 5 the polyline
// index; the rest is the string or the tile's bytes.
//
// Beyond not crashing (the sanitizers watch every read), a decoder must add no more output than
// its input can hold, what decodes must encode and decode back to the same values, a reversal
// done twice must give the string back, and an extracted polyline must decode. A failed check
// ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns "decoded" when the input decoded (for 5: a polyline was extracted), else "refused".
std::string CheckRoutilePolylineInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
