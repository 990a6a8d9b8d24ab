#pragma once

// Turning code and data addresses into readable names.

namespace KVTx_corex {

// Writes the name of the function or object that contains `pc` into `out`, demangled when it
// is a C++ or Rust symbol, and returns true; returns false when no symbol covers the address.
// A name longer than `out_size` - 1 characters is cut and ends with up to three dots before
// the terminator. Async-signal-safe: the symbol tables are read from the loaded files through
// mmap, without the heap and without locks.
bool Symbolize(const void* pc, char* out, int out_size);

// Nothing to prepare on this platform: symbol tables are found through the dynamic loader.
void InitializeSymbolizer(const char* argv0);

}  // namespace KVTx_corex
