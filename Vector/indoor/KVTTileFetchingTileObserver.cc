/*
 * Turns viewport changes into metadata lookups, fetches and subclass hook calls, one batch at a
 * time. handleViewportChange passes coordinates to handleAdded and handleRemoved; a cache miss
 * goes through requestTile, and the answers return in tileServiceCachedCoords or
 * tileServiceRequestedCoords and, when a tile came, go on to processAndAddTileToCache.
 * coordsNeeded_ is the gate they share: an entry means the answer is still wanted, and while there
 * is one, new viewport changes wait in the pending sets until finishBatch or the end of a pause
 * runs them. The private helpers take no lock themselves and rely on the caller holding mutex_.
 */
#include "Vector/indoor/KVTTileFetchingTileObserver.h"

#include "platform/dispatch/queue.h"
#include "platform/uikit/application.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTTile.h"
#include "tiles/KVTTileExpirationState.h"
#include "tiles/KVTTileServices.h"
#include "tiles/KVTTileType.h"

#include <exception>

using platform::foundation::Object;

namespace {

// The reverse-DNS prefix of the kit's queues.
constexpr char kQueuePrefix[] = "com.orbano.Maps";

// The target was registered through weak_from_this(), so the void pointer stands for exactly this
// class and the cast restores it. Registering a pointer to a base class instead would make this
// cast invalid.
KVTTileFetchingTileObserver* ObserverOf(const std::shared_ptr<void>& target) {
  return static_cast<KVTTileFetchingTileObserver*>(target.get());
}

}  // namespace

// The queue label is built from the parameters, not the members: queue_ is declared before
// onlyWantsBaseTiles_ and tileTypeHandled_, which are still uninitialised at that point. A base
// observer without a type gets a label ending in "-Base-(null)".
KVTTileFetchingTileObserver::KVTTileFetchingTileObserver(
    int32_t startingZoomLevel, size_t tileCacheCapacity, bool onlyWantsBaseTiles,
    const KVTTileType* tileTypeHandled, std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
    std::shared_ptr<KVTStyleTableService> styleTableService,
    std::shared_ptr<KVTTileFetcher> tileFetcher)
    : tileServiceRegistry_(std::move(tileServiceRegistry)), tileFetcher_(std::move(tileFetcher)),
      queue_(platform::dispatch::Queue::createSerial(
          std::string(kQueuePrefix) + ".TileFetchingTileObserver-" +
          (onlyWantsBaseTiles ? "Base" : "NonBase") + "-" +
          (tileTypeHandled != nullptr ? tileTypeHandled->name() : std::string("(null)")))),
      tileCache_(tileCacheCapacity, "TileFetchingTileObserverCache"),
      startingZoomLevel_(startingZoomLevel), styleTableService_(std::move(styleTableService)),
      onlyWantsBaseTiles_(onlyWantsBaseTiles), tileTypeHandled_(tileTypeHandled) {}

KVTTileFetchingTileObserver::~KVTTileFetchingTileObserver() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  for (auto& token : tokens_) center->removeObserver(token);
}

// weak_from_this() is empty until a shared pointer owns the object, so handlers registered from
// the constructor would never reach it. The handlers hold weak pointers, so a registration doesn't
// keep the observer alive.
void KVTTileFetchingTileObserver::observeNotifications() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  std::weak_ptr<KVTTileFetchingTileObserver> weak = weak_from_this();
  tokens_.push_back(
      center->addObserver(platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
                          [weak](const platform::foundation::Notification&) {
                            if (auto self = weak.lock()) {
                              std::lock_guard lock(self->mutex_);
                              self->clearCaches();
                            }
                          }));
  tokens_.push_back(
      center->addObserver(kKVTTileServiceCachesWereInvalidated, nullptr,
                          [weak](const platform::foundation::Notification& notification) {
                            auto self = weak.lock();
                            if (self == nullptr) return;
                            std::lock_guard lock(self->mutex_);
                            // The service can change after registration, so the sender is compared
                            // on delivery and under the lock rather than given as a filter to
                            // addObserver.
                            if (self->tileService_ != nullptr &&
                                notification.object.get() == self->tileService_.get()) {
                              self->clearCaches();
                            }
                          }));
}

// ---------------------------------------------------------------- viewport

void KVTTileFetchingTileObserver::viewportTilesAdded(const KVTTileCoordsSet& added,
                                                     const KVTTileCoordsSet& removed,
                                                     const KVTTileType*,
                                                     const kvtcore::model::WrappedFrustum2D&) {
  std::lock_guard lock(mutex_);
  // Without a service the change is dropped, not queued: neither the visible set nor the pending
  // sets record it.
  if (tileService_ == nullptr) return;
  if (!coordsNeeded_.empty() || pauseUpdates_) {
    mergePendingAdds(added, removed);
    return;
  }
  handleViewportChange(added, removed);
}

void KVTTileFetchingTileObserver::handleViewportChange(KVTTileCoordsSet added,
                                                       KVTTileCoordsSet removed) {
  // A coordinate both added and removed in one change is handled as removed, then added.
  std::vector<KVTTileCoordsPtr> both;
  // Collected into a separate vector first, because the loop below erases from both sets and would
  // invalidate an iterator over them.
  for (const auto& c : added) {
    if (removed.count(c) != 0) both.push_back(c);
  }
  // The order matters: handleAdded ignores a coordinate that is still in visibleTileCoords_, so it
  // must be erased there before it is added again.
  for (const auto& c : both) {
    handleRemoved(c);
    visibleTileCoords_.erase(c);
    handleAdded(c);
    visibleTileCoords_.insert(c);
    added.erase(c);
    removed.erase(c);
  }
  for (const auto& c : added) {
    handleAdded(c);
    visibleTileCoords_.insert(c);
  }
  for (const auto& c : removed) {
    handleRemoved(c);
    visibleTileCoords_.erase(c);
  }
  // Passes false if the additions left requests in flight; finishBatch then reports true once they
  // are done and nothing is pending.
  addRemoveFinished(coordsNeeded_.empty());
}

void KVTTileFetchingTileObserver::handleAdded(const KVTTileCoordsPtr& coords) {
  if (coords == nullptr || coords->zoom() < startingZoomLevel_) return;
  if (visibleTileCoords_.count(coords) != 0) return;
  // Null out-parameters skip the data-version comparison, so metadata from another data version is
  // used here as it is, while an expired tile counts as a miss. On a hit the subclass hears of the
  // addition at once, with no request.
  if (auto cached = cachedTileForCoords(coords, nullptr, nullptr)) {
    addedTileCoords(coords, cached->metadata());
  } else if (!coordTombstones_.isDeadCoord(coords)) {
    requestTile(coords, false);
  }
}

// The subclass hook runs even if the tile was still being fetched, so removedTileCoords can come
// for a coordinate that addedTileCoords never reported.
void KVTTileFetchingTileObserver::handleRemoved(const KVTTileCoordsPtr& coords) {
  if (coords == nullptr || coords->zoom() < startingZoomLevel_) return;
  removedTileCoords(coords);
  auto it = coordsNeeded_.find(coords);
  if (it == coordsNeeded_.end()) return;
  // The context is moved out before the erase destroys it. A plain cache lookup has no context and
  // can't be dropped; its late answer is ignored because the entry is gone.
  std::shared_ptr<KVTTileFetcherContext> request = std::move(it->second.request);
  coordsNeeded_.erase(it);
  if (request != nullptr && tileFetcher_ != nullptr) tileFetcher_->dropRequest(request);
}

void KVTTileFetchingTileObserver::mergePendingAdds(const KVTTileCoordsSet& adds,
                                                   const KVTTileCoordsSet& removes) {
  std::lock_guard lock(mutex_);
  // The latest call wins. If one call adds a tile and the next removes it, it leaves pendingAdds_
  // and stays in pendingRemoves_; if a third adds it again, it is only in pendingAdds_, and
  // handleAdded skips it if it was visible all along.
  for (const auto& c : removes) pendingAdds_.erase(c);
  pendingAdds_.insert(adds.begin(), adds.end());
  pendingRemoves_.insert(removes.begin(), removes.end());
  for (const auto& c : adds) {
    // A coordinate that came and went within the batch still ends up removed.
    if (removes.count(c) == 0) pendingRemoves_.erase(c);
  }
}

void KVTTileFetchingTileObserver::runPending() {
  KVTTileCoordsSet adds, removes;
  // Swapping empties the pending sets before any hook or request runs, so changes merged meanwhile
  // are kept for the next batch.
  adds.swap(pendingAdds_);
  removes.swap(pendingRemoves_);
  handleViewportChange(std::move(adds), std::move(removes));
}

void KVTTileFetchingTileObserver::finishBatch() {
  // Callers must erase their own entry from coordsNeeded_ first, or the batch never looks finished
  // here. When paused with changes pending, nothing happens; setPauseUpdates picks them up on
  // resuming.
  if (!coordsNeeded_.empty()) return;
  if (pendingAdds_.empty() && pendingRemoves_.empty()) {
    addRemoveFinished(true);
  } else if (!pauseUpdates_) {
    runPending();
  }
}

void KVTTileFetchingTileObserver::setPauseUpdates(bool pause) {
  std::lock_guard lock(mutex_);
  const bool resumed = pauseUpdates_ && !pause;
  pauseUpdates_ = pause;
  // Only the step from paused to running gets here. It doesn't wait for outstanding tiles, and
  // with empty pending sets it still leads to an addRemoveFinished call.
  if (resumed && tileService_ != nullptr) runPending();
}

bool KVTTileFetchingTileObserver::pauseUpdates() const {
  std::lock_guard lock(mutex_);
  return pauseUpdates_;
}

// ---------------------------------------------------------------- requests and caches

std::shared_ptr<KVTCachedMetadataTile>
KVTTileFetchingTileObserver::cachedTileForCoords(const KVTTileCoordsPtr& coords,
                                                 bool* dataVersionMismatch, bool* perTileExpired) {
  std::lock_guard lock(mutex_);
  if (dataVersionMismatch != nullptr) *dataVersionMismatch = false;
  if (perTileExpired != nullptr) *perTileExpired = false;
  std::shared_ptr<KVTCachedMetadataTile>* found = tileCache_.Find(CoordsKey{coords});
  if (found == nullptr) return nullptr;
  // Copies the shared pointer, since `found` points into the cache and the Erase below would leave
  // it dangling.
  std::shared_ptr<KVTCachedMetadataTile> tile = *found;
  const int32_t serviceVersion = tileService_ != nullptr ? tileService_->dataVersion() : -1;
  // A service version of -1 turns the comparison off. With a cached version 7 and a service
  // version 8 the tile is returned at once, its expiration unchecked and `perTileExpired` still
  // false.
  if (dataVersionMismatch != nullptr && serviceVersion != -1 &&
      tile->sourceTileDataVersion() != serviceVersion) {
    *dataVersionMismatch = true;
    return tile;
  }
  const auto& expiration = tile->expirationState();
  if (expiration != nullptr && tileService_ != nullptr && tileService_->timingClock() != nullptr) {
    const auto clock = tileService_->timingClock();
    const auto expirations = tileService_->expirations();
    if (expiration->hasExpiredForClock(*clock, expirations.get())) {
      tileCache_.Erase(CoordsKey{coords});
      return nullptr;
    }
    if (perTileExpired != nullptr) {
      *perTileExpired = expiration->hasPerTileExpiredForClock(*clock, expirations.get());
    }
  }
  return tile;
}

void KVTTileFetchingTileObserver::requestFromFetcher(const KVTTileCoordsPtr& coords) {
  if (tileFetcher_ == nullptr) return;
  auto request = tileFetcher_->requestTileCoords(
      coords, tileService_, weak_from_this(),
      [](const std::shared_ptr<void>& target, KVTTileService* service, const KVTTileCoordsPtr& c,
         int32_t status, const std::shared_ptr<Object>& tile) {
        ObserverOf(target)->tileServiceRequestedCoords(service, c, status, tile);
      },
      false);
  coordsNeeded_[coords] = Outstanding{std::move(request)};
}

void KVTTileFetchingTileObserver::requestTile(const KVTTileCoordsPtr& coords, bool skipCacheCheck) {
  std::lock_guard lock(mutex_);
  if (tileService_ == nullptr || coordsNeeded_.count(coords) != 0) return;
  // Coordinates with request parameters bypass the service's caches and go straight to the
  // fetcher. Tombstones aren't consulted here; handleAdded does that before calling.
  if (skipCacheCheck || coords->requestParams().has_value()) {
    requestFromFetcher(coords);
    return;
  }
  // The entry must exist before the lookup starts, because tileServiceCachedCoords disregards a
  // delivered tile whose coordinate has none.
  coordsNeeded_[coords] = Outstanding{};
  tileService_->requestCachedTile(
      coords, weak_from_this(),
      [](const std::shared_ptr<void>& target, KVTTileService* service, const KVTTileCoordsPtr& c,
         int32_t status, const KVTModelTile& tile) {
        ObserverOf(target)->tileServiceCachedCoords(service, c, status, tile);
      });
}

void KVTTileFetchingTileObserver::tileServiceCachedCoords(KVTTileService*,
                                                          const KVTTileCoordsPtr& coords,
                                                          int32_t status,
                                                          const std::shared_ptr<Object>& tile) {
  bool outstanding;
  {
    std::lock_guard lock(mutex_);
    if (status == kStatusUnavailable) {
      coordsNeeded_.erase(coords);
      coordTombstones_.markDeadCoord(coords, true);
    }
    outstanding = coordsNeeded_.count(coords) != 0;
    // The fetch replaces the lookup's empty entry under the same lock, so the coordinate stays
    // outstanding between the two stages.
    if (outstanding && status == kStatusNotInCache) {
      requestFromFetcher(coords);
      return;
    }
  }
  if (outstanding && status == kStatusDelivered) processAndAddTileToCache(tile, coords);
}

void KVTTileFetchingTileObserver::tileServiceRequestedCoords(KVTTileService*,
                                                             const KVTTileCoordsPtr& coords,
                                                             int32_t status,
                                                             const std::shared_ptr<Object>& tile) {
  // Returns before touching coordsNeeded_, so the coordinate stays outstanding.
  if (status == kStatusIgnored) return;
  bool outstanding;
  {
    std::lock_guard lock(mutex_);
    outstanding = coordsNeeded_.count(coords) != 0;
  }
  if (outstanding && (status == kStatusDelivered || status == kStatusDeliveredFromRequest)) {
    processAndAddTileToCache(tile, coords);
    return;
  }
  std::lock_guard lock(mutex_);
  if (status != kStatusDelivered && status != kStatusDeliveredFromRequest) {
    coordsNeeded_.erase(coords);
    // Only kStatusUnavailable sets the long-term mark; a kStatusNotInCache from the fetcher, for
    // example, gets the shorter one.
    coordTombstones_.markDeadCoord(coords, status == kStatusUnavailable);
    return;
  }
  // Delivered for a coordinate no longer wanted: its metadata may be stale.
  tileCache_.Erase(CoordsKey{coords});
}

void KVTTileFetchingTileObserver::processAndAddTileToCache(const std::shared_ptr<Object>& tile,
                                                           const KVTTileCoordsPtr& coords) {
  std::shared_ptr<void> metadata;
  try {
    metadata = metadataFromTile(tile, coords);
  } catch (const std::exception& e) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "%@: Exception extracting metadata from tile at coords: %@",
                           std::string("KVTTileFetchingTileObserver"), coords->description());
    // A tile whose metadata can't be read is treated like an unavailable one, and the batch is
    // still finished so that pending viewport changes aren't held up by it.
    std::lock_guard lock(mutex_);
    coordTombstones_.markDeadCoord(coords, true);
    coordsNeeded_.erase(coords);
    finishBatch();
    return;
  }
  // An object that isn't a KVTTile is cached with version 0 and no expiration state, so
  // cachedTileForCoords never evicts it for age.
  const auto* modelTile = dynamic_cast<const KVTTile*>(tile.get());
  auto cached = std::make_shared<KVTCachedMetadataTile>(
      metadata, modelTile != nullptr ? modelTile->dataVersion() : 0,
      modelTile != nullptr ? modelTile->expirationState() : nullptr);
  std::lock_guard lock(mutex_);
  addedTileCoords(coords, metadata);
  // Must come before finishBatch, which returns early while this entry exists.
  coordsNeeded_.erase(coords);
  tileCache_.Insert(CoordsKey{coords}, std::move(cached));
  finishBatch();
}

// ---------------------------------------------------------------- services and state

void KVTTileFetchingTileObserver::didSwitchToBaseTileType(const KVTTileType* tileType) {
  std::lock_guard lock(mutex_);
  // A base observer has a service only while the base type is the very object it handles; types
  // are compared by pointer. Switching to the current service's type keeps the caches.
  if (onlyWantsBaseTiles_) {
    const KVTTileType* current = tileService_ != nullptr ? tileService_->serverTileType() : nullptr;
    if (tileType == current) return;
    tileService_ = nullptr;
    coordsNeeded_.clear();
    clearState();
    if (tileType != nullptr && tileType == tileTypeHandled_ && tileServiceRegistry_ != nullptr) {
      tileService_ = tileServiceRegistry_->tileServiceForTileType(tileType);
    }
    return;
  }
  // A non-base observer ignores which base type was chosen: it looks up its own service on the
  // first call and keeps it until didRemoveTileObserver.
  if (tileService_ != nullptr) return;
  coordsNeeded_.clear();
  clearState();
  if (tileServiceRegistry_ != nullptr) {
    tileService_ = tileServiceRegistry_->tileServiceForTileType(tileTypeHandled_);
  }
}

// With the service gone, viewportTilesAdded and requestTile do nothing. The metadata cache and
// tombstones stay, and removedTileCoords isn't called for the tiles that were visible.
void KVTTileFetchingTileObserver::didRemoveTileObserver() {
  std::lock_guard lock(mutex_);
  visibleTileCoords_.clear();
  coordsNeeded_.clear();
  tileService_ = nullptr;
}

void KVTTileFetchingTileObserver::clearCaches() {
  std::lock_guard lock(mutex_);
  tileCache_.Clear();
  coordTombstones_.clearMarkers();
}

// Type switches come through here, while memory warnings and invalidations call clearCaches
// directly, so an override can reset more on a switch alone.
void KVTTileFetchingTileObserver::clearState() {
  clearCaches();
}

// Includes coordinates below startingZoomLevel_: handleViewportChange records them although
// handleAdded skips them.
size_t KVTTileFetchingTileObserver::visibleCount() const {
  std::lock_guard lock(mutex_);
  return visibleTileCoords_.size();
}

size_t KVTTileFetchingTileObserver::outstandingCount() const {
  std::lock_guard lock(mutex_);
  return coordsNeeded_.size();
}

// A coordinate in both pending sets counts twice.
size_t KVTTileFetchingTileObserver::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pendingAdds_.size() + pendingRemoves_.size();
}

bool KVTTileFetchingTileObserver::isDeadCoord(const KVTTileCoordsPtr& coords) {
  std::lock_guard lock(mutex_);
  return coordTombstones_.isDeadCoord(coords);
}
