#pragma once

// Readable paths for Rust symbols of the "_R" mangling scheme.

#include <cstddef>

namespace KVTx_corex {
namespace debugging_internal {

// Demangles a Rust symbol into `out`: "_RNvCs123_4mycrate3foo" gives "mycrate::foo". Generic
// arguments print as "::<>", tuples past their third element as "...", function pointer types
// as "fn...", constants in hexadecimal; lifetimes and binders are left out. Returns false,
// leaving a terminated partial text, on input it does not understand or when `out` is too
// small. Nesting is parsed with an explicit bounded stack instead of recursion, and the work
// is bounded, so this is safe on hostile input and in signal handlers.
bool DemangleRustSymbolEncoding(const char* mangled, char* out, size_t out_size);

}  // namespace debugging_internal
}  // namespace KVTx_corex
