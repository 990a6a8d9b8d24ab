#pragma once

// KVTx_corex::HashOf(values...): the default hash of several values taken together, as one
// tuple of them; seeded per process like every default hash.

#include "corelib/hash/hash.h"

#include <cstddef>
#include <tuple>

namespace KVTx_corex {

template <typename... Types>
size_t HashOf(const Types&... values) {
  auto tuple = std::tie(values...);
  return Hash<decltype(tuple)>{}(tuple);
}

}  // namespace KVTx_corex
