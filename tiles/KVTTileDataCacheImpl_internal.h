#pragma once

// What the tile data cache's operations (KVTTileDataCacheImpl.cc) and its store
// (KVTTileDataCacheImpl_store.cc) share.

#include <optional>
#include <string>

namespace kvt_tile_data_cache {

inline bool HasText(const std::optional<std::string>& s) {
  return s.has_value() && !s->empty();
}

}  // namespace kvt_tile_data_cache
