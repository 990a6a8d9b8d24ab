/*
 * Pairs a replaceable, lock-guarded queue with one dispatch group that stays the same for life, so
 * a wait still covers blocks sent to a queue that has since been replaced.
 */
#include "tiles/KVTTileDataCacheCallbacks.h"

#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/clock.h"

#include <chrono>

KVTTileDataCacheCallbacks::KVTTileDataCacheCallbacks()
    : callbackQueue_(
          platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUtility)),
      group_(platform::dispatch::Group::create()) {}

std::shared_ptr<platform::dispatch::Queue> KVTTileDataCacheCallbacks::callbackQueue() const {
  platform::foundation::MutexLock lock(mutex_);
  return callbackQueue_;
}

void KVTTileDataCacheCallbacks::setCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue) {
  if (queue == nullptr) return;
  platform::foundation::MutexLock lock(mutex_);
  callbackQueue_ = std::move(queue);
}

void KVTTileDataCacheCallbacks::answer(std::function<void()> block) {
  if (!block) return;
  // callbackQueue() copies the pointer and releases the lock before the dispatch, so a queue set
  // later affects later answers and leaves blocks already sent where they are.
  group_->async(callbackQueue(), std::move(block));
}

bool KVTTileDataCacheCallbacks::waitForAnswers(double seconds) {
  const auto delay = std::chrono::duration_cast<platform::foundation::Duration>(
      std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
  return group_->wait(platform::foundation::DeadlineAfter(delay));
}
