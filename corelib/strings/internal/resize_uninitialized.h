#pragma once

// Resizing a std::string without writing the new characters, for builders that overwrite them
// at once. Relies on the standard library's default-initialising resize extension.

#include <algorithm>
#include <string>

namespace KVTx_corex {
namespace strings_internal {

// Resizes to exactly `new_size`; characters past the old end are left unwritten.
inline void STLStringResizeUninitialized(std::string* s, size_t new_size) {
  s->__resize_default_init(new_size);
}

// As above, but when the capacity must grow it at least doubles, so that a series of appends
// takes amortised constant time per character. Shrinking truncates.
inline void STLStringResizeUninitializedAmortized(std::string* s, size_t new_size) {
  const size_t cap = s->capacity();
  if (new_size > cap) s->reserve(std::max(new_size, 2 * cap));
  s->__resize_default_init(new_size);
}

}  // namespace strings_internal
}  // namespace KVTx_corex
