#pragma once

// What the polyline fuzzer checks for one input, shared with the test that replays its seeds
// and regressions. The first byte picks the reader, the rest is its input:
//   0  a keyed archive of a world polyline ("polylineData" of any length)
//   1  two E7 delta arrays: a little-endian uint16 count of latitude entries, then int32
//      entries, the latitudes first and the rest as longitudes (of any count)
//   2  an outline: a uint8 vertex count, that many int32 x, y pairs, then uint16 edge indices
//      (any of them past the vertices)
// Beyond not crashing (the sanitizers watch memory), a decoded polyline must archive to bytes
// that decode to an equal polyline, never hold a lone vertex or more vertices than its input
// has bytes, and answer its lookups; every in-range outline edge must come out exactly once.
// A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns what the input was read as ("archive", "e7", "outline") or "refused".
std::string CheckPolylineInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
