#pragma once

// KVTCacheableTileData: one tile as the tile services hand it to a tile data cache for storing:
// its coordinates, when the server validated it, its bytes and version id, or a marker that
// the server has no tile there (an empty tile).
//
// A negative validation time is reported ("Bad validationTime: %lld") and stored as 0: the
// caches compare validation times with expiry thresholds, and a negative one would read as
// "unknown" there.
//
// Immutable; shared freely between threads.

#include "tiles/KVTTileCoords.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KVTCacheableTileData final {
  struct Private {};

 public:
  // A record that is no empty marker.
  static std::shared_ptr<const KVTCacheableTileData>
  cacheableDataWithCoords(KVTTileCoordsPtr coords, int64_t validationTime, int32_t dataVersion,
                          std::optional<std::string> versionID, std::optional<std::string> data);
  // An empty marker: no data, no version id, data version 0.
  static std::shared_ptr<const KVTCacheableTileData>
  emptyCacheableDataWithCoords(KVTTileCoordsPtr coords, int64_t validationTime);

  KVTCacheableTileData(Private, bool isEmptyCacheMarker, int32_t dataVersion,
                       KVTTileCoordsPtr coords, int64_t validationTime,
                       std::optional<std::string> data, std::optional<std::string> versionID)
      : isEmptyCacheMarker_(isEmptyCacheMarker),
        dataVersion_(dataVersion),
        tileCoords_(std::move(coords)),
        validationTime_(validationTime),
        data_(std::move(data)),
        versionID_(std::move(versionID)) {}

  bool isEmptyCacheMarker() const { return isEmptyCacheMarker_; }
  int32_t dataVersion() const { return dataVersion_; }
  const KVTTileCoordsPtr& tileCoords() const { return tileCoords_; }
  // Milliseconds since 1970; never negative.
  int64_t validationTime() const { return validationTime_; }
  const std::optional<std::string>& data() const { return data_; }
  const std::optional<std::string>& versionID() const { return versionID_; }

 private:
  const bool isEmptyCacheMarker_;
  const int32_t dataVersion_;
  const KVTTileCoordsPtr tileCoords_;
  const int64_t validationTime_;
  const std::optional<std::string> data_;
  const std::optional<std::string> versionID_;
};

using KVTCacheableTileDataPtr = std::shared_ptr<const KVTCacheableTileData>;
