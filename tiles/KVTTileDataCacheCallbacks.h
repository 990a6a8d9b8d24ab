#pragma once

// KVTTileDataCacheCallbacks: how a tile data cache answers. Completions never run on the caller's
// thread: each runs on the callback queue (the global utility queue unless set; setting null
// changes nothing), counted in the cache's dispatch group, so that the cache can wait for the
// completions it has dispatched.
//
// Threads: any; the callback queue is guarded by its own lock.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <functional>
#include <memory>

namespace platform::dispatch {
class Group;
class Queue;
}  // namespace platform::dispatch

class KVTTileDataCacheCallbacks {
 public:
  KVTTileDataCacheCallbacks();
  KVTTileDataCacheCallbacks(const KVTTileDataCacheCallbacks&) = delete;
  KVTTileDataCacheCallbacks& operator=(const KVTTileDataCacheCallbacks&) = delete;

  std::shared_ptr<platform::dispatch::Queue> callbackQueue() const;
  void setCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue);

  // Runs `block` on the callback queue inside the group; nothing for an empty block.
  void answer(std::function<void()> block);
  // Waits up to `seconds` (none when negative) for every block answered so far; false when they
  // did not all finish in time.
  bool waitForAnswers(double seconds);

 private:
  mutable platform::foundation::Mutex mutex_;
  std::shared_ptr<platform::dispatch::Queue> callbackQueue_ GUARDED_BY(mutex_);
  const std::shared_ptr<platform::dispatch::Group> group_;
};
