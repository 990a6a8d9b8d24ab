#pragma once

// The library's general-purpose hash. `KVTx_corex::Hash<T>` hashes any type that has a
// CorexHashValue recipe (see corelib/hash/internal/hash.h for the extension point and the way
// built-in types enter the state). Values are seeded per process: never persist them.

#include "corelib/hash/internal/hash.h"

namespace KVTx_corex {

template <typename T>
using Hash = hash_internal::Hash<T>;

using hash_internal::HashWithSeed;

}  // namespace KVTx_corex
