#pragma once

// KVTCustomTileService: a host tile layer (sdk/api/values/KVTTileLayer.h) seen as a tile service. It
// keeps the tiles it received, and the coordinates the layer has no tile for, in a memory
// cache; asks the layer once for concurrent requests of the same coordinates; wraps the
// layer's images as image tiles (PNG bytes, edge length 256, type ApiTileOverlay); and drops
// everything when the layer's tile cache is cleared. No disk cache, no server, no expiry.
//
// Answers: a tile (1); a tile the layer failed to deliver (4, asked again next time); a tile the
// layer has none of (4 now, 5 from then on without asking the layer); cache-only misses (4).
// Every status is final, so each request is answered once.
//
// Threads: requests are taken in on the concurrent start queue ("TileStart-<name>"), layer
// images turned into tiles on the concurrent completion queue ("TileCompletion-<name>"), both
// counted in the service's dispatch group. The request tables and counters are guarded by the
// service's monitor, which is held while the layer is asked: a layer must deliver later or
// from another thread. Callbacks run on those queues under each request's own lock.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform/foundation/recursive_mutex.h"
#include "tiles/KVTTileService.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class KVTTileLayer;
class KVTTileMemCache;
class KVTTimingClock;
namespace platform::dispatch {
class Group;
class Queue;
}  // namespace platform::dispatch

// One request for a layer tile, with the chain of duplicates waiting on the same answer.
class KVTCustomTileRequest final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTCustomTileRequest>
  initWithTileCoords(KVTTileCoordsPtr coords, KVTTileCallbackTarget target,
                     KVTTileCallback callback);
  KVTCustomTileRequest(Private, KVTTileCoordsPtr coords, KVTTileCallbackTarget target,
                       KVTTileCallback callback);

  // Inserts `duplicate` right after this request. Chains change under the service's monitor.
  void addDuplicate(const std::shared_ptr<KVTCustomTileRequest>& duplicate);
  const std::shared_ptr<KVTCustomTileRequest>& nextDuplicate() const { return nextRequest_; }
  const KVTTileCoordsPtr& tileCoords() const { return coords_; }
  // The live target (null when none or gone).
  std::shared_ptr<void> target() const;

  void clearCallback();
  // Delivers once; later calls do nothing. A gone target is skipped silently.
  void invokeCallbackWithTileService(KVTTileService* service, int32_t status,
                                     const KVTModelTile& tile);
  // "KVTCustomTileRequest 0x...: coords:<coords> target:<target> selector:<set|none>".
  std::string description() const override;

 private:
  const KVTTileCoordsPtr coords_;
  mutable platform::foundation::Mutex mutex_;
  KVTTileCallbackTarget target_ GUARDED_BY(mutex_);
  KVTTileCallback callback_ GUARDED_BY(mutex_);
  bool calledToComplete_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<KVTCustomTileRequest> nextRequest_;
};

class KVTCustomTileService final : public platform::foundation::Object,
                                   public KVTTileService,
                                   public KVTTileReceiver,
                                   public KVTTileInvalidator {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Largest side, in pixels, of a layer image the service turns into a tile; larger ones are
  // refused as undeliverable (status 4), since the service would encode and keep them whole.
  static constexpr int kMaxImageSide = 4096;

  // Registers itself as the layer's (weakly held) invalidator. A memory-cache size of 0 keeps
  // nothing in memory (and so no not-found marks either).
  static std::shared_ptr<KVTCustomTileService>
  initWithTileLayer(std::shared_ptr<KVTTileLayer> layer, std::shared_ptr<KVTTimingClock> clock,
                    uint64_t memCacheSize, std::string name);
  KVTCustomTileService(Private, std::shared_ptr<KVTTileLayer> layer,
                       std::shared_ptr<KVTTimingClock> clock, uint64_t memCacheSize,
                       std::string name);
  ~KVTCustomTileService() override;

  // KVTTileService
  void requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                   KVTTileCallback callback) override;
  // Never calls back: a layer has nothing to prefetch.
  void prefetchTile(const KVTTileCoordsPtr&, int32_t, KVTTileCallbackTarget,
                    KVTTileCallback) override {}
  void requestCachedTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                         KVTTileCallback callback) override;
  void removeTile(const KVTTileCoordsPtr& coords) override;
  void cancelCallback(const void* target) override;
  void reserveSetInDataCache(const KVTTileCoordsSet& coords, const void* client) override;
  void cancelDataCacheReservationForClient(const void* client) override;
  // Empties the memory cache (tiles and not-found marks) and posts
  // kKVTTileServiceCachesWereInvalidated.
  void deleteTileCaches() override;
  void toggleNetworkFetchingForTesting(bool) override {}
  // Nothing is kept by epoch: the handler runs at once on the calling thread.
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> handler) override;
  std::shared_ptr<KVTTimingClock> timingClock() const override { return timingClock_; }
  std::shared_ptr<KVTTileTypeExpirations> expirations() const override { return expirations_; }
  int32_t dataVersion() const override { return 0; }
  int32_t majorEpoch() const override { return 0; }
  std::string name() const override { return name_; }
  const KVTTileType* serverTileType() const override { return nullptr; }

  // KVTTileReceiver: answers the pending request for the coordinates, from the completion queue.
  void receiveTileWithX(uint32_t x, uint32_t y, uint32_t zoom,
                        std::shared_ptr<platform::uikit::Image> image) override;
  // KVTTileInvalidator: the host cleared the layer's tiles.
  void invalidateReceivedTiles() override { deleteTileCaches(); }

  void notifyCachesInvalidated();

  const std::shared_ptr<KVTTileLayer>& layer() const { return layer_; }
  uint64_t memCacheHits() const;
  uint64_t networkRequests() const;
  // Waits until every block queued by the service so far has run; false on time-out.
  bool waitUntilIdle(double seconds);

 private:
  using RequestPtr = std::shared_ptr<KVTCustomTileRequest>;
  using RequestMap =
      std::unordered_map<KVTTileCoordsPtr, RequestPtr, KVTTileCoordsHash, KVTTileCoordsEqual>;

  void internalRequestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                           KVTTileCallback callback, bool allowNetworkFetch);
  KVTModelTile tileFromMemCache(const KVTTileCoordsPtr& coords);
  void sendRequest(const RequestPtr& request) EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void processResponse(const KVTModelTile& tile, const RequestPtr& request,
                       bool failureIsPermanent);
  void completeRequestsForCoords(const KVTTileCoordsPtr& coords, int32_t status,
                                 const KVTModelTile& tile, const RequestPtr& cacheOnlyRequest);
  void callCallbacksForRequest(const RequestPtr& request, int32_t status,
                               const KVTModelTile& tile);
  KVTModelTile imageTileFromImage(const KVTTileCoordsPtr& coords,
                                  const platform::uikit::Image& image);

  const std::shared_ptr<KVTTimingClock> timingClock_;
  const std::shared_ptr<KVTTileTypeExpirations> expirations_;
  std::shared_ptr<KVTTileMemCache> memCache_;
  KVTModelTile memCacheNotFoundMarker_;
  mutable platform::foundation::RecursiveMutex monitor_;
  RequestMap requestsInFlight_ GUARDED_BY(monitor_);
  std::vector<RequestPtr> cacheRequestsInFlight_ GUARDED_BY(monitor_);
  std::shared_ptr<platform::dispatch::Queue> startQueue_;
  std::shared_ptr<platform::dispatch::Queue> completionQueue_;
  const std::shared_ptr<platform::dispatch::Group> dispatchGroup_;
  uint64_t memCacheHits_ GUARDED_BY(monitor_) = 0;
  uint64_t networkRequests_ GUARDED_BY(monitor_) = 0;
  const std::shared_ptr<KVTTileLayer> layer_;
  const std::string name_;
};
