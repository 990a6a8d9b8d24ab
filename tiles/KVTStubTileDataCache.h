#pragma once

// KVTStubTileDataCache: what a tile service uses when its tile type has no on-disk cache. It
// keeps no tile: loads miss, stores and deletes answer false; only named properties are kept,
// in memory. Completions are answered as every tile data cache answers them
// (KVTTileDataCacheCallbacks), so `waitForQueueWithTimeout` waits for them.
//
// Threads: any.

#include "tiles/KVTCachePropertyTable.h"
#include "tiles/KVTTileDataCache.h"
#include "tiles/KVTTileDataCacheCallbacks.h"

#include <memory>
#include <string>

class KVTStubTileDataCache final : public KVTTileDataCache {
 public:
  // Nothing is found.
  void checkTileCoordsSet(KVTTileCoordsSet coords, Predicate predicate,
                          CheckCompletion completion) override;
  void loadTileForTileCoords(KVTTileCoordsPtr coords, int32_t dataVersion,
                             LoadCompletion completion) override;

  // Nothing is stored: false.
  void storeCacheableTileDatas(std::vector<KVTCacheableTileDataPtr> datas,
                               Completion completion) override;
  void storeTileCoords(KVTTileCoordsPtr coords, int64_t validationTime, int32_t dataVersion,
                       std::optional<std::string> versionID, std::optional<std::string> data,
                       Completion completion) override;

  // Nothing to delete, lower or start: the completion still comes asynchronously, as from every
  // other operation; deleting tiles answers false.
  void deleteTileDataCacheWithCompletionHandler(std::function<void()> completion) override;
  void deleteTileDataCachesExceptTypes(std::set<uint32_t> keptTypes,
                                       std::function<void()> completion) override;
  void invalidateTileEpochsInCachesWithCompletionHandler(
      std::function<void()> completion) override;
  void deleteTileWithCoords(KVTTileCoordsPtr coords, Completion completion) override;
  void deleteTileCoordsSet(KVTTileCoordsSet coords, Completion completion) override;
  void runWhenStarted(std::function<void()> block) override { callbacks_.answer(std::move(block)); }

  // Nothing to keep.
  void setExpirationPeriodMS(int64_t) override {}
  void touchTileForTileCoords(KVTTileCoordsPtr) override {}
  void reserveTileCoordsSet(KVTTileCoordsSet, const void*) override {}
  void cancelReservationForClient(const void*) override {}
  void setReservationsAreInitialized() override {}

  std::optional<KVTCachePropertyValue> propertyForKey(const std::string& key) override {
    return properties_.propertyForKey(key);
  }
  void setProperty(std::optional<KVTCachePropertyValue> value, const std::string& key,
                   Completion completion = nullptr) override;

  bool waitForQueueWithTimeout(double seconds) override {
    return callbacks_.waitForAnswers(seconds);
  }
  std::shared_ptr<platform::dispatch::Queue> callbackQueue() const override {
    return callbacks_.callbackQueue();
  }
  void setCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue) override {
    callbacks_.setCallbackQueue(std::move(queue));
  }

 private:
  void answerFalse(Completion completion);

  KVTTileDataCacheCallbacks callbacks_;
  KVTCachePropertyTable properties_;
};
