#pragma once

// kvtcore::vector::MetalCacheCallbackGuard: how a download callback that may arrive after its
// cache is gone reaches the cache. The cache makes the guard with a pointer to itself and resets
// it first thing in its destructor; callbacks hold the guard weakly and reach the cache only
// through WithCache, under the guard's lock, while the pointer is still set. Resetting waits for
// a callback that is inside WithCache, so the cache is never touched while it is destroyed.
//
// Lock order: the guard's lock, then the cache's own.
//
// Thread safety: any thread.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

#include <memory>

namespace kvtcore::vector {

template <typename Cache>
class MetalCacheCallbackGuard {
 public:
  explicit MetalCacheCallbackGuard(Cache* cache) : cache_(cache) {}
  MetalCacheCallbackGuard(const MetalCacheCallbackGuard&) = delete;
  MetalCacheCallbackGuard& operator=(const MetalCacheCallbackGuard&) = delete;

  void Reset() {
    KVTx_corex::MutexLock lock(&mutex_);
    cache_ = nullptr;
  }

  // Calls `block(cache)` under the guard's lock when the cache is still there; false otherwise.
  template <typename Block>
  static bool WithCache(const std::weak_ptr<MetalCacheCallbackGuard>& weak, const Block& block) {
    const std::shared_ptr<MetalCacheCallbackGuard> guard = weak.lock();
    if (guard == nullptr) return false;
    KVTx_corex::MutexLock lock(&guard->mutex_);
    if (guard->cache_ == nullptr) return false;
    block(*guard->cache_);
    return true;
  }

 private:
  KVTx_corex::Mutex mutex_;
  Cache* cache_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector
