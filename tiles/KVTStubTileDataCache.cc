#include "tiles/KVTStubTileDataCache.h"

#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"

#include <chrono>

KVTStubTileDataCache::KVTStubTileDataCache()
    : callbackQueue_(platform::dispatch::Queue::global(
          platform::foundation::QualityOfService::kUtility)),
      dispatchGroup_(platform::dispatch::Group::create()) {}

void KVTStubTileDataCache::answer(std::function<void()> block) {
  if (!block) return;
  dispatchGroup_->async(callbackQueue(), std::move(block));
}

void KVTStubTileDataCache::answerFalse(Completion completion) {
  if (!completion) return;
  answer([completion = std::move(completion)] { completion(false); });
}

void KVTStubTileDataCache::checkTileCoordsSet(KVTTileCoordsSet, Predicate,
                                              CheckCompletion completion) {
  if (!completion) return;
  answer([completion = std::move(completion)] { completion(false, std::nullopt); });
}

void KVTStubTileDataCache::loadTileForTileCoords(KVTTileCoordsPtr, int32_t,
                                                 LoadCompletion completion) {
  if (!completion) return;
  answer([completion = std::move(completion)] {
    completion(false, std::nullopt, std::nullopt, 0, -1);
  });
}

void KVTStubTileDataCache::deleteTileWithCoords(KVTTileCoordsPtr, Completion completion) {
  answerFalse(std::move(completion));
}

void KVTStubTileDataCache::deleteTileCoordsSet(KVTTileCoordsSet, Completion completion) {
  answerFalse(std::move(completion));
}

void KVTStubTileDataCache::deleteTileDataCacheWithCompletionHandler(
    std::function<void()> completion) {
  answer(std::move(completion));
}

bool KVTStubTileDataCache::waitForQueueWithTimeout(double seconds) {
  const auto delay = std::chrono::duration_cast<platform::foundation::Duration>(
      std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
  return dispatchGroup_->wait(platform::foundation::DeadlineAfter(delay));
}

std::shared_ptr<platform::dispatch::Queue> KVTStubTileDataCache::callbackQueue() const {
  platform::foundation::MutexLock lock(mutex_);
  return callbackQueue_;
}

void KVTStubTileDataCache::setCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue) {
  if (queue == nullptr) return;
  platform::foundation::MutexLock lock(mutex_);
  callbackQueue_ = std::move(queue);
}

void KVTStubTileDataCache::storeCacheableTileDatas(std::vector<KVTCacheableTileDataPtr>,
                                                   Completion completion) {
  answerFalse(std::move(completion));
}

void KVTStubTileDataCache::storeTileCoords(KVTTileCoordsPtr, int64_t, int32_t,
                                           std::optional<std::string>,
                                           std::optional<std::string>, Completion completion) {
  answerFalse(std::move(completion));
}

std::optional<KVTCachePropertyValue> KVTStubTileDataCache::propertyForKey(const std::string& key) {
  platform::foundation::MutexLock lock(mutex_);
  auto it = properties_.find(key);
  if (it == properties_.end()) return std::nullopt;
  return it->second;
}

void KVTStubTileDataCache::setProperty(std::optional<KVTCachePropertyValue> value,
                                       const std::string& key, Completion completion) {
  {
    platform::foundation::MutexLock lock(mutex_);
    if (value) {
      properties_.insert_or_assign(key, std::move(*value));
    } else {
      properties_.erase(key);
    }
  }
  if (completion) answer([completion = std::move(completion)] { completion(true); });
}

void KVTStubTileDataCache::deleteTileDataCachesExceptTypes(std::set<uint32_t>,
                                                           std::function<void()> completion) {
  answer(std::move(completion));
}

void KVTStubTileDataCache::invalidateTileEpochsInCachesWithCompletionHandler(
    std::function<void()> completion) {
  answer(std::move(completion));
}
