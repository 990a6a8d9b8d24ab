#pragma once

// KVTStubTileDataCache: what a tile service uses when its tile type has no on-disk cache. It
// keeps no tile: loads miss, stores and deletes answer false; only named properties are kept,
// in memory. Completions never run on the caller's thread: each runs on the callback queue
// (the global utility queue unless set), counted in the cache's dispatch group, so
// `waitForQueueWithTimeout` waits for them.
//
// Threads: any; the properties and the callback queue are guarded by the cache's lock.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "tiles/KVTTileDataCache.h"

#include <map>
#include <memory>
#include <string>

namespace platform::dispatch {
class Group;
}  // namespace platform::dispatch

class KVTStubTileDataCache final : public KVTTileDataCache {
 public:
  KVTStubTileDataCache();

  void checkTileCoordsSet(KVTTileCoordsSet coords, Predicate predicate,
                          CheckCompletion completion) override;
  void loadTileForTileCoords(KVTTileCoordsPtr coords, int32_t dataVersion,
                             LoadCompletion completion) override;
  void deleteTileWithCoords(KVTTileCoordsPtr coords, Completion completion) override;
  void deleteTileCoordsSet(KVTTileCoordsSet coords, Completion completion) override;
  void deleteTileDataCacheWithCompletionHandler(std::function<void()> completion) override;
  bool waitForQueueWithTimeout(double seconds) override;
  std::shared_ptr<platform::dispatch::Queue> callbackQueue() const override;
  void setCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue) override;
  // A stub has nothing to start.
  void runWhenStarted(std::function<void()> block) override { answer(std::move(block)); }

  void setExpirationPeriodMS(int64_t) override {}
  void touchTileForTileCoords(KVTTileCoordsPtr) override {}
  void reserveTileCoordsSet(KVTTileCoordsSet, const void*) override {}
  void cancelReservationForClient(const void*) override {}
  void storeCacheableTileDatas(std::vector<KVTCacheableTileDataPtr> datas,
                               Completion completion) override;
  void storeTileCoords(KVTTileCoordsPtr coords, int64_t validationTime, int32_t dataVersion,
                       std::optional<std::string> versionID, std::optional<std::string> data,
                       Completion completion) override;
  std::optional<KVTCachePropertyValue> propertyForKey(const std::string& key) override;
  void setProperty(std::optional<KVTCachePropertyValue> value, const std::string& key,
                   Completion completion = nullptr) override;
  // Nothing is stored, so there is nothing to delete or lower; the completion still comes
  // asynchronously, as from every other operation.
  void deleteTileDataCachesExceptTypes(std::set<uint32_t> keptTypes,
                                       std::function<void()> completion) override;
  void invalidateTileEpochsInCachesWithCompletionHandler(
      std::function<void()> completion) override;

 private:
  // Runs `block` on the callback queue inside the group; nothing for an empty block.
  void answer(std::function<void()> block);
  void answerFalse(Completion completion);

  mutable platform::foundation::Mutex mutex_;
  std::shared_ptr<platform::dispatch::Queue> callbackQueue_ GUARDED_BY(mutex_);
  const std::shared_ptr<platform::dispatch::Group> dispatchGroup_;
  std::map<std::string, KVTCachePropertyValue> properties_ GUARDED_BY(mutex_);
};
