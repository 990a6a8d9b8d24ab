#pragma once

// What the style-table fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. The first byte picks the table format (its value modulo 4, so the
// unsupported format 3 is tried too); the rest is the table's bytes.
//
// Beyond not crashing or reading past the bytes (the sanitizers watch), a table that loads must
// hold no more styles than its bytes could encode, answer every style it counts through the
// style table at every zoom from -1 to 31 (key zooms outside 0-31 included), unpack the label
// engine's copy of each, and resolve its URLs. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns "loaded" or "refused".
std::string CheckStyleTableInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
