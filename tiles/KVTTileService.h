#pragma once

// The protocols through which tile overlays, the tile fetcher and the tile services meet:
// `KVTTileService` (the DASH tile service and the developer tile layer service implement it),
// `KVTTileInvalidator` and `KVTTileReceiver` (handed to developer tile layers;
// sdk/interfaces/tile_receiver.h) and `KVTTileObserver` (watchers of the visible tile set).
//
// Callback contract (KVTTileRequest.h): a service later calls the callback with the service,
// the requested coordinates, a status and the tile (or null), on its own queues rather than the
// caller's thread; per request at most one of 2 and 3, then exactly one final status.

#include "model/geometry/wrapped_frustum2d.h"
#include "sdk/interfaces/tile_receiver.h"
#include "tiles/KVTTileRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class KVTTileType;
class KVTTileTypeExpirations;
class KVTTimingClock;

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

// Posted by a tile service (the notification's object) that emptied its caches.
inline constexpr char kKVTTileServiceCachesWereInvalidated[] =
    "kKVTTileServiceCachesWereInvalidated";

class KVTTileService {
 public:
  virtual ~KVTTileService() = default;

  // A tile for display, from the caches or the server.
  virtual void requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                           KVTTileCallback callback) = 0;
  virtual void prefetchTile(const KVTTileCoordsPtr& coords, int32_t fetchType,
                            KVTTileCallbackTarget target, KVTTileCallback callback) = 0;
  // From the caches only: a miss ends with status 4.
  virtual void requestCachedTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                                 KVTTileCallback callback) = 0;
  // Drops the tile from every cache of the service.
  virtual void removeTile(const KVTTileCoordsPtr& coords) = 0;
  // No callback reaches this target any more for requests pending at the service.
  virtual void cancelCallback(const void* target) = 0;
  // Keeps the tiles in the persistent cache on behalf of `client` (by address).
  virtual void reserveSetInDataCache(const KVTTileCoordsSet& coords, const void* client) = 0;
  virtual void cancelDataCacheReservationForClient(const void* client) = 0;
  virtual void deleteTileCaches() = 0;
  virtual void toggleNetworkFetchingForTesting(bool enabled) = 0;
  // `handler` is called exactly once.
  virtual void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> handler) = 0;

  virtual std::shared_ptr<KVTTimingClock> timingClock() const = 0;
  virtual std::shared_ptr<KVTTileTypeExpirations> expirations() const = 0;
  virtual int32_t dataVersion() const = 0;
  virtual int32_t majorEpoch() const = 0;
  virtual std::string name() const = 0;
  virtual const KVTTileType* serverTileType() const = 0;
};

class KVTTileObserver {
 public:
  virtual ~KVTTileObserver() = default;
  virtual void viewportTilesAdded(const KVTTileCoordsSet& added, const KVTTileCoordsSet& removed,
                                  const KVTTileType* tileType,
                                  const kvtcore::model::WrappedFrustum2D& frustum) = 0;
  virtual void didSwitchToBaseTileType(const KVTTileType* tileType) = 0;
  virtual void didRemoveTileObserver() = 0;
  virtual std::shared_ptr<platform::dispatch::Queue> dispatchQueue() const = 0;
  virtual bool onlyWantsBaseTiles() const = 0;
  virtual const KVTTileType* tileTypeHandled() const = 0;
};
