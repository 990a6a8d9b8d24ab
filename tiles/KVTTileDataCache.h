#pragma once

// What the tile services ask of an on-disk tile cache of one tile type: `KVTOfflineTileDataCache`
// (look tiles up, delete them) and `KVTTileDataCache` (also store, touch, reserve and keep named
// properties). The store-backed cache is KVTTileDataCacheImpl; a cache that keeps nothing
// implements the same interface.
//
// Every operation is asynchronous unless it says otherwise: it runs on the cache's own work
// queue after everything queued before it, and its completion (which may be empty) runs on the
// callback queue.
//
// Coordinates that carry request parameters are never cached: stores of them fail, loads of
// them miss.

#include "tiles/KVTCachePropertyValueTransformer.h"
#include "tiles/KVTCacheableTileData.h"
#include "tiles/KVTTileCoords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform::dispatch {
class Queue;
}

using KVTTileCoordsSet = std::unordered_set<KVTTileCoordsPtr, KVTTileCoordsHash, KVTTileCoordsEqual>;

class KVTOfflineTileDataCache {
 public:
  // (coordinates, validation time) → whether the cached tile is still good.
  using Predicate = std::function<bool(const KVTTileCoords& coords, int64_t validationTime)>;
  // (every cached tile passed, the coordinates not cached or none when all were).
  using CheckCompletion = std::function<void(bool allPassed, std::optional<KVTTileCoordsSet> missing)>;
  // (found, data (none for an empty tile), version id, decode options, validation time or -1).
  using LoadCompletion =
      std::function<void(bool found, std::optional<std::string> data,
                         std::optional<std::string> versionID, uint32_t decodeOptions,
                         int64_t validationTime)>;
  using Completion = std::function<void(bool success)>;

  virtual ~KVTOfflineTileDataCache() = default;

  // Stops at the first cached tile the predicate rejects (false, none).
  virtual void checkTileCoordsSet(KVTTileCoordsSet coords, Predicate predicate,
                                  CheckCompletion completion) = 0;
  // `dataVersion` is not used by the caches.
  virtual void loadTileForTileCoords(KVTTileCoordsPtr coords, int32_t dataVersion,
                                     LoadCompletion completion) = 0;
  virtual void deleteTileWithCoords(KVTTileCoordsPtr coords, Completion completion) = 0;
  virtual void deleteTileCoordsSet(KVTTileCoordsSet coords, Completion completion) = 0;
  // Every tile of the cache's type; loads asked for after this call miss until it has run.
  virtual void deleteTileDataCacheWithCompletionHandler(std::function<void()> completion) = 0;
  // Synchronous: runs everything queued, then waits up to `seconds` for the completions
  // dispatched so far; false when they did not all finish in time.
  virtual bool waitForQueueWithTimeout(double seconds) = 0;
  virtual std::shared_ptr<platform::dispatch::Queue> callbackQueue() const = 0;
  virtual void setCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue) = 0;
  // Runs `block` on the callback queue once the cache has started and everything queued before
  // it has run.
  virtual void runWhenStarted(std::function<void()> block) = 0;
};

class KVTTileDataCache : public KVTOfflineTileDataCache {
 public:
  // Milliseconds after its validation time at which a tile without version id expires;
  // negative: never.
  virtual void setExpirationPeriodMS(int64_t period) = 0;
  virtual void touchTileForTileCoords(KVTTileCoordsPtr coords) = 0;
  // Reserved coordinates are never ejected to keep the cache within its bounds. A client is
  // named by its address and holds one set; a new set replaces the old.
  virtual void reserveTileCoordsSet(KVTTileCoordsSet coords, const void* client) = 0;
  virtual void cancelReservationForClient(const void* client) = 0;
  // The clients have made their start-up reservations. No cache of the kit waits for that: a
  // reservation takes effect when it is made, so every cache lets this pass.
  virtual void setReservationsAreInitialized() = 0;
  virtual void storeCacheableTileDatas(std::vector<KVTCacheableTileDataPtr> datas,
                                       Completion completion) = 0;
  virtual void storeTileCoords(KVTTileCoordsPtr coords, int64_t validationTime,
                               int32_t dataVersion, std::optional<std::string> versionID,
                               std::optional<std::string> data, Completion completion) = 0;

  // Synchronous, any thread: the value set last, from this process or (after the start) from
  // the store.
  virtual std::optional<KVTCachePropertyValue> propertyForKey(const std::string& key) = 0;
  // Readable at once; stored with a save on the work queue. None removes the property.
  virtual void setProperty(std::optional<KVTCachePropertyValue> value,
                           const std::string& key, Completion completion = nullptr) = 0;

  // Whether `deleteTileDataCachesExceptTypes` really deletes rows of the store (a cache without
  // a store of tile rows, such as the stub, only answers).
  virtual bool offersDeleteTileDataCachesExceptTypes() const { return false; }
  // Deletes the stored tiles of every tile type but those in `keptTypes` (tile flags values).
  virtual void deleteTileDataCachesExceptTypes(std::set<uint32_t> keptTypes,
                                               std::function<void()> completion) {
    if (completion) completion();
  }
  // Lowers the major epoch of every stored record by one, so that the tile services refresh
  // them; the completion runs on the work queue.
  virtual void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> completion) {
    if (completion) completion();
  }
};
