#pragma once

// A tile observer that fetches the tiles of one tile type as they enter the viewport and reads
// per-tile metadata from them through subclass hooks: every coordinate that comes into view is
// looked up in the observer's metadata cache, else the tile is fetched (the tile service's
// caches, then the network through the fetcher), its metadata extracted and cached, and the
// subclass told of the addition; coordinates that leave view are reported as removed. Tiles
// that fail are tombstoned (a permanently unavailable one long-term) and not asked for again
// while the mark lasts; memory warnings and cache invalidations of the service clear the marks.
//
// While tiles are outstanding or updates are paused, viewport changes only accumulate in the
// pending sets; they run as one change when the batch finishes.
//
// Threads: viewport changes arrive on the observer's serial queue, tile-service callbacks on the
// services' completion queues, base-type switches on the main thread; all serialise on the
// observer's recursive lock, except that metadata extraction runs outside it.

#include "platform/foundation/notification_center.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileCoordsTombstoneTracker.h"
#include "tiles/KVTTileService.h"
#include "util/cache/count_limited_lru_map.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class KVTStyleTableService;
class KVTTileExpiration;
class KVTTileFetcher;
class KVTTileFetcherContext;
class KVTTileServiceRegistry;

namespace platform::foundation {
class Object;
}  // namespace platform::foundation

// A tile's metadata as cached by the observer, with what decides whether it is still current.
class KVTCachedMetadataTile {
 public:
  KVTCachedMetadataTile(std::shared_ptr<void> metadata, int32_t sourceTileDataVersion,
                        std::shared_ptr<KVTTileExpiration> expirationState)
      : metadata_(std::move(metadata)), sourceTileDataVersion_(sourceTileDataVersion),
        expirationState_(std::move(expirationState)) {}
  const std::shared_ptr<void>& metadata() const { return metadata_; }
  int32_t sourceTileDataVersion() const { return sourceTileDataVersion_; }
  const std::shared_ptr<KVTTileExpiration>& expirationState() const { return expirationState_; }

 private:
  const std::shared_ptr<void> metadata_;
  const int32_t sourceTileDataVersion_;
  const std::shared_ptr<KVTTileExpiration> expirationState_;
};

class KVTTileFetchingTileObserver
    : public KVTTileObserver,
      public std::enable_shared_from_this<KVTTileFetchingTileObserver> {
 public:
  // Tile service statuses as the observer treats them.
  enum Status : int32_t {
    kStatusDelivered = 1,
    kStatusDeliveredFromRequest = 2,
    kStatusIgnored = 3,
    kStatusNotInCache = 4,
    kStatusUnavailable = 5,
  };

  // No tile service is chosen until didSwitchToBaseTileType. Call observeNotifications once
  // the object is owned by a shared pointer.
  KVTTileFetchingTileObserver(int32_t startingZoomLevel, size_t tileCacheCapacity,
                              bool onlyWantsBaseTiles, const KVTTileType* tileTypeHandled,
                              std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
                              std::shared_ptr<KVTStyleTableService> styleTableService,
                              std::shared_ptr<KVTTileFetcher> tileFetcher);
  ~KVTTileFetchingTileObserver() override;
  // Memory warnings and cache invalidations of the current service clear the caches.
  void observeNotifications();

  // KVTTileObserver
  void viewportTilesAdded(const KVTTileCoordsSet& added, const KVTTileCoordsSet& removed,
                          const KVTTileType* tileType,
                          const kvtcore::model::WrappedFrustum2D& frustum) override;
  void didSwitchToBaseTileType(const KVTTileType* tileType) override;
  void didRemoveTileObserver() override;
  std::shared_ptr<platform::dispatch::Queue> dispatchQueue() const override { return queue_; }
  bool onlyWantsBaseTiles() const override { return onlyWantsBaseTiles_; }
  const KVTTileType* tileTypeHandled() const override { return tileTypeHandled_; }

  void setPauseUpdates(bool pause);
  bool pauseUpdates() const;

  // The cached metadata tile, or null (an expired one is evicted). A data-version mismatch is
  // reported through `dataVersionMismatch` and the tile still returned.
  std::shared_ptr<KVTCachedMetadataTile> cachedTileForCoords(const KVTTileCoordsPtr& coords,
                                                             bool* dataVersionMismatch,
                                                             bool* perTileExpired);
  void requestTile(const KVTTileCoordsPtr& coords, bool skipCacheCheck);
  void processAndAddTileToCache(const std::shared_ptr<platform::foundation::Object>& tile,
                                const KVTTileCoordsPtr& coords);
  void mergePendingAdds(const KVTTileCoordsSet& adds, const KVTTileCoordsSet& removes);
  virtual void clearCaches();
  virtual void clearState();

  void tileServiceCachedCoords(KVTTileService* service, const KVTTileCoordsPtr& coords,
                               int32_t status,
                               const std::shared_ptr<platform::foundation::Object>& tile);
  void tileServiceRequestedCoords(KVTTileService* service, const KVTTileCoordsPtr& coords,
                                  int32_t status,
                                  const std::shared_ptr<platform::foundation::Object>& tile);

  size_t visibleCount() const;
  size_t outstandingCount() const;
  size_t pendingCount() const;
  bool isDeadCoord(const KVTTileCoordsPtr& coords);

 protected:
  // Subclass hooks. metadataFromTile runs outside the lock and may throw; the others run
  // under it.
  virtual std::shared_ptr<void>
  metadataFromTile(const std::shared_ptr<platform::foundation::Object>& tile,
                   const KVTTileCoordsPtr& coords) {
    return nullptr;
  }
  virtual void addedTileCoords(const KVTTileCoordsPtr& coords,
                               const std::shared_ptr<void>& metadata) {}
  virtual void removedTileCoords(const KVTTileCoordsPtr& coords) {}
  virtual void addRemoveFinished(bool nothingOutstanding) {}

  std::recursive_mutex& monitor() const { return mutex_; }

 private:
  // A request in flight at the fetcher, or a cache lookup at the service (no context).
  struct Outstanding {
    std::shared_ptr<KVTTileFetcherContext> request;
  };

  void handleViewportChange(KVTTileCoordsSet added, KVTTileCoordsSet removed);
  void handleAdded(const KVTTileCoordsPtr& coords);
  void handleRemoved(const KVTTileCoordsPtr& coords);
  void requestFromFetcher(const KVTTileCoordsPtr& coords);
  void finishBatch();
  void runPending();

  mutable std::recursive_mutex mutex_;
  std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry_;
  std::shared_ptr<KVTTileFetcher> tileFetcher_;
  std::shared_ptr<KVTTileService> tileService_;
  std::unordered_map<KVTTileCoordsPtr, Outstanding, KVTTileCoordsHash, KVTTileCoordsEqual>
      coordsNeeded_;
  KVTTileCoordsTombstoneTracker coordTombstones_;
  std::shared_ptr<platform::dispatch::Queue> queue_;
  // Coordinates compare with their request parameters.
  struct CoordsKey {
    KVTTileCoordsPtr coords;
    friend bool operator==(const CoordsKey& a, const CoordsKey& b) {
      return KVTTileCoordsEqual()(a.coords, b.coords);
    }
  };
  struct CoordsKeyHash {
    size_t operator()(const CoordsKey& key) const { return KVTTileCoordsHash()(key.coords); }
  };
  kvt_util::CountLimitedLRUMap<CoordsKey, std::shared_ptr<KVTCachedMetadataTile>, CoordsKeyHash>
      tileCache_;
  KVTTileCoordsSet visibleTileCoords_;
  KVTTileCoordsSet pendingAdds_;
  KVTTileCoordsSet pendingRemoves_;
  const int32_t startingZoomLevel_;
  std::shared_ptr<KVTStyleTableService> styleTableService_;
  const bool onlyWantsBaseTiles_;
  bool pauseUpdates_ = false;
  const KVTTileType* const tileTypeHandled_;
  std::vector<platform::foundation::NotificationCenter::Token> tokens_;
};
