#pragma once

// Turning code and data addresses into readable names.

namespace KVTx_corex {

// Writes the name of the function or object that contains `pc` into `out`, demangled when it
// is a C++ or Rust symbol, and returns true; returns false when no symbol covers the address.
// A name longer than `out_size` - 1 characters is cut and ends with up to three dots before
// the terminator.
//
// Async-signal-safe, without the heap and without locks. The symbol tables are read from the
// loaded files through mmap: the first lookup in an object maps its file for the rest of the
// process and builds a sorted index of its symbols in mapped memory (a few tens of bytes per
// symbol; milliseconds for a large program), and later lookups are binary searches. While an
// object's index is being built, lookups in it from other threads, or from a signal handler
// that interrupted the building, read the file's tables for their one address instead of
// waiting. Objects must not be unloaded while the process symbolises their addresses.
bool Symbolize(const void* pc, char* out, int out_size);

// Nothing to prepare on this platform: symbol tables are found through the dynamic loader.
void InitializeSymbolizer(const char* argv0);

namespace debugging_internal {

// Symbolize as it is for an object without an index: the file is mapped and all its symbols
// read for the one address. The same answers, much slower.
bool SymbolizeByScan(const void* pc, char* out, int out_size);

}  // namespace debugging_internal

}  // namespace KVTx_corex
