#pragma once

// What the road-graph tile cache needs of the snapping component, which lives outside the kit
// and keeps road-graph tiles in a store of its own (the snaptile store). Nothing in the kit
// implements these; a host that offers route snapping does.
//
// - KVTRoutingHandlerProvider hands out the component's snaptile manager once it is loaded.
// - KVTSnaptileManager is the store: tiles by coordinates and road-graph data version, each with
//   an expiration time, bounded in bytes by trims. Its calls may block; the cache makes them on
//   one serial queue only, never two at a time.
// - KVTDRoadGraphTileVersionDefaults keeps the latest cached data version across launches.
//
// Times are wall-clock milliseconds since 1970. A failing call that takes an `error`
// out-parameter fills it when the caller gave one.

#include "platform/foundation/error.h"
#include "tiles/KVTTileCoords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class KVTSnaptileManager {
 public:
  virtual ~KVTSnaptileManager() = default;

  // Removes every tile whose expiration time lies before `timeMs`.
  virtual bool
  expireAllRoadGraphTilesOlderThan(int64_t timeMs,
                                   std::optional<platform::foundation::Error>* error) = 0;
  virtual bool addRoadGraphTileWithCoords(const KVTTileCoords& coords, int32_t dataVersion,
                                          int64_t expirationTime, const std::string& tileData,
                                          std::optional<platform::foundation::Error>* error) = 0;
  virtual bool trimToSizeInBytes(int64_t bytes, int64_t currentTimeMs,
                                 std::optional<platform::foundation::Error>* error) = 0;
  virtual bool hasRoadGraphTileAt(const KVTTileCoords& coords, int32_t dataVersion) = 0;
  virtual bool deleteAllRoadGraphTiles() = 0;
};

class KVTRoutingHandlerProvider {
 public:
  using SnaptileManagerCompletion =
      std::function<void(std::shared_ptr<KVTSnaptileManager> manager,
                         std::optional<platform::foundation::Error> error)>;

  virtual ~KVTRoutingHandlerProvider() = default;

  // Calls `completion` exactly once, on any thread, with the manager or none (and the error
  // that kept it from loading, when there is one).
  virtual void loadSnaptileManagerWithCompletionHandler(SnaptileManagerCompletion completion) = 0;
};

class KVTDRoadGraphTileVersionDefaults {
 public:
  virtual ~KVTDRoadGraphTileVersionDefaults() = default;

  // 0 when none was kept.
  virtual int32_t latestCachedRoadGraphV2DataVersion() const = 0;
  virtual void setLatestCachedRoadGraphV2DataVersion(int32_t version) = 0;
};
