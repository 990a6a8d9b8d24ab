#pragma once

// Writing a run of one fill character to an output stream, in blocks rather than one
// character at a time.

#include <cstddef>
#include <iosfwd>

namespace KVTx_plenko {

// Writes `length` copies of `fill`.
void WritePadding(std::ostream& dest, size_t length, char fill);

}  // namespace KVTx_plenko
