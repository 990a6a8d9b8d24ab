#pragma once

// What the lazy style table fuzzer checks for one input, shared with the test that replays its
// seeds and regressions. The first byte picks the format (0 the plain multi-zoom format, 1 the
// compact one, any other a format without entries); the second is the size of the chunks the
// table is cut into (0 keeps it flat); the rest is the table.
//
// Beyond not crashing or hanging (the sanitizers watch every read), the table over the chunked
// bytes must answer every question exactly as the table over one flat copy does: the entries
// at every index, lookups by id, URLs, named styles, sub-styles, and the expansion of every
// multi-zoom style it finds. A failed check ends the process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvt_fuzz {

// Returns "entries" when some entry of the table parsed, else "empty".
std::string CheckLazyStyleTableInput(const uint8_t* data, size_t size);

}  // namespace kvt_fuzz
