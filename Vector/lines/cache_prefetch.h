#pragma once

// PrefetchHead: asks for the cache lines of the first KiB of [data, data + bytes). Tile builders
// read each feature's geometry once, from blocks scattered over the heap; asked for one feature
// ahead, its first lines arrive while the feature before is written, and a larger block streams
// in behind them once its reading starts.

#include <algorithm>
#include <cstddef>

namespace kvtcore::vector {

inline void PrefetchHead(const void* data, size_t bytes) {
  constexpr size_t kMaximumBytes = 1024;
  const auto* at = static_cast<const char*>(data);
  for (size_t offset = 0; offset < std::min(bytes, kMaximumBytes); offset += 64) {
    __builtin_prefetch(at + offset);
  }
}

}  // namespace kvtcore::vector
