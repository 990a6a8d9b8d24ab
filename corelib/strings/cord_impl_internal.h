#pragma once

// What the cord's operations (cord.cc) and its chunk iterator (cord_chunk_iterator.cc) share:
// the size up to which bytes are copied rather than shared, and a new reference to part of a
// data node. Inline, so both keep them in their paths.

#include "corelib/strings/cord_internal.h"

#include <cassert>
#include <cstddef>

namespace KVTx_corex {
namespace cord_internal {

// Appending a cord of at most this many bytes copies them; longer ones are shared.
inline constexpr size_t kMaxBytesToCopy = 511;

// A new reference to bytes [pos, pos + n) of a data node: the node itself when that is all of
// it, else a substring over its payload.
inline CordRep* SubstringOf(CordRep* rep, size_t pos, size_t n) {
  assert(n > 0 && pos + n <= rep->length);
  if (n == rep->length) return CordRep::Ref(rep);
  if (rep->IsSubstring()) {
    pos += rep->substring()->start;
    rep = rep->substring()->child;
  }
  return CordRepSubstring::Create(CordRep::Ref(rep), pos, n);
}

}  // namespace cord_internal
}  // namespace KVTx_corex
