#pragma once

// KVTRoadGraphV2TileDataCache: road-graph tiles feed route snapping, not drawing, so they are
// kept in the snapping component's own store (KVTSnaptileManager.h) rather than in the "Tiles"
// store. This cache puts that store behind the tile data cache interface, so that a tile
// service can use it like any other:
// - stores go into the snaptile store, with an expiration time of validation time plus the
//   type's expiration period (a type that never expires stores tiles that never expire);
//   every 15 s at most a store also trims the store to `maxCacheSizeMb` mebibytes;
// - loads only say whether the store holds the tile: a found tile carries no bytes (the bytes
//   stay with the snapping component) and a validation time that never counts as old;
// - deletions, reservations, touches and properties do nothing and answer at once.
//
// Life: created → started (`startWithCompletionHandler`: the manager is loaded and its expired
// tiles dropped) → in use. Before the manager arrives, and for good when none arrives, stores
// fail and loads miss.
//
// Nothing in the kit creates this cache; whoever offers route snapping does.
//
// Threads: any thread may call. Every call into the snaptile manager runs on the serial work
// queue ("RoadGraphV2TileDataCacheQueue"), one at a time. Completions run on the callback queue
// (the global utility queue unless set), inside the cache's dispatch group, as does the work, so
// `waitForQueueWithTimeout` covers both. The data versions and the latest version live under the
// cache's lock, since the client properties read them from the request-building thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "tiles/KVTTileDataCache.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class KVTCoreClientParameters;
class KVTDRoadGraphTileVersionDefaults;
class KVTRoutingHandlerProvider;
class KVTSnaptileManager;
class KVTTimingClock;
namespace platform::dispatch {
class Group;
class Queue;
}  // namespace platform::dispatch

// A trim at most this often: trimming walks the whole snaptile store.
inline constexpr int64_t kKVTRoadGraphV2TrimIntervalMs = 15000;
// The validation time of a found tile: far enough ahead never to count as old, and small
// enough that adding any expiration period to it cannot overflow.
inline constexpr int64_t kKVTRoadGraphV2FoundValidationTime = 0x3FFFFFFFFFFFFFFF;
// The expiration time given to the store for tiles of a type that never expires.
inline constexpr int64_t kKVTRoadGraphV2NeverExpires = std::numeric_limits<int64_t>::max();

class KVTRoadGraphV2TileDataCache final : public platform::foundation::Object,
                                          public KVTTileDataCache {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using StartCompletion =
      std::function<void(bool success, std::optional<std::vector<platform::foundation::Error>>)>;

  // The clock is read for expiry and trims; the client parameters give the expiration period
  // (with none yet, period 0: a stored tile is already expired for the next start).
  static std::shared_ptr<KVTRoadGraphV2TileDataCache>
  initWithRoutingHandlerProvider(std::shared_ptr<KVTRoutingHandlerProvider> provider,
                                 int32_t maxCacheSizeMb,
                                 std::shared_ptr<KVTTimingClock> timingClock,
                                 std::shared_ptr<KVTCoreClientParameters> clientParameters);
  KVTRoadGraphV2TileDataCache(Private, std::shared_ptr<KVTRoutingHandlerProvider> provider,
                              int32_t maxCacheSizeMb, std::shared_ptr<KVTTimingClock> timingClock,
                              std::shared_ptr<KVTCoreClientParameters> clientParameters);

  // Loads the manager and drops the tiles that have expired by now. Success is the expiry's;
  // false without a manager. The errors are the provider's and the expiry's, none when both
  // succeeded.
  void startWithCompletionHandler(StartCompletion completion);

  // 0 until a tile was stored in this launch.
  int32_t latestCachedRoadGraphV2DataVersion() const;
  void setLatestCachedRoadGraphV2DataVersion(int32_t version);
  // Whether the store is known to hold tiles of `dataVersion`.
  bool hasMetadataForVersion(int32_t dataVersion) const;
  void setMetadataAvailableForDataVersion(int32_t dataVersion);
  // Empties the snaptile store; the completion gets the manager's answer (false without one).
  void deleteAllTilesForTestingWithCompletionHandler(std::function<void(bool)> completion);
  const std::shared_ptr<KVTRoutingHandlerProvider>& routingHandlerProvider() const {
    return routingHandlerProvider_;
  }

  // ----- KVTTileDataCache
  void storeCacheableTileDatas(std::vector<KVTCacheableTileDataPtr> datas,
                               Completion completion) override;
  // The version id is dropped: the snaptile store keys tiles by data version alone.
  void storeTileCoords(KVTTileCoordsPtr coords, int64_t validationTime, int32_t dataVersion,
                       std::optional<std::string> versionID, std::optional<std::string> data,
                       Completion completion) override;
  // Found: (true, none, none, 0, kKVTRoadGraphV2FoundValidationTime); else (false, ..., -1).
  void loadTileForTileCoords(KVTTileCoordsPtr coords, int32_t dataVersion,
                             LoadCompletion completion) override;
  // There is nothing to wait for: the block goes to the callback queue at once.
  void runWhenStarted(std::function<void()> block) override;
  void checkTileCoordsSet(KVTTileCoordsSet coords, Predicate predicate,
                          CheckCompletion completion) override;
  // The snapping component owns its tiles: the cache deletes none of them.
  void deleteTileWithCoords(KVTTileCoordsPtr coords, Completion completion) override;
  void deleteTileCoordsSet(KVTTileCoordsSet coords, Completion completion) override;
  void deleteTileDataCacheWithCompletionHandler(std::function<void()> completion) override;
  void deleteTileDataCachesExceptTypes(std::set<uint32_t> keptTypes,
                                       std::function<void()> completion) override;
  // Nothing is kept: the answer is true, and reading gives none.
  void setProperty(std::optional<KVTCachePropertyValue> value, const std::string& key,
                   Completion completion = nullptr) override;
  std::optional<KVTCachePropertyValue> propertyForKey(const std::string& key) override;
  void setExpirationPeriodMS(int64_t) override {}
  void touchTileForTileCoords(KVTTileCoordsPtr) override {}
  void reserveTileCoordsSet(KVTTileCoordsSet, const void*) override {}
  void cancelReservationForClient(const void*) override {}
  void setReservationsAreInitialized() override {}
  bool waitForQueueWithTimeout(double seconds) override;
  std::shared_ptr<platform::dispatch::Queue> callbackQueue() const override;
  void setCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue) override;

 private:
  // On the work queue, inside the group.
  void onWorkQueue(std::function<void()> block);
  // `block` on the callback queue inside the group; nothing for an empty block.
  void answer(std::function<void()> block);
  // On the work queue: stores one record, trims when due; the add's result.
  bool storeOne(const KVTCacheableTileData& record);
  void trimIfDue();
  int64_t expirationTimeFor(int64_t validationTime) const;

  const int32_t maxCacheSizeMb_;
  const std::shared_ptr<KVTTimingClock> timingClock_;
  const std::shared_ptr<KVTCoreClientParameters> clientParameters_;
  const std::shared_ptr<platform::dispatch::Queue> workQueue_;
  const std::shared_ptr<platform::dispatch::Group> dispatchGroup_;
  const std::shared_ptr<KVTRoutingHandlerProvider> routingHandlerProvider_;

  // Work queue only.
  int64_t lastTrimTimeMs_;
  std::shared_ptr<KVTSnaptileManager> snaptileManager_;

  mutable platform::foundation::Mutex mutex_;
  std::shared_ptr<platform::dispatch::Queue> callbackQueue_ GUARDED_BY(mutex_);
  std::set<int32_t> dataVersionsWithMetadataAvailable_ GUARDED_BY(mutex_);
  int32_t latestCachedRoadGraphV2DataVersion_ GUARDED_BY(mutex_) = 0;
};
