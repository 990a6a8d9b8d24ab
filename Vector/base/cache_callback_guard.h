#pragma once

// kvtcore::vector::CacheCallbackGuard: how something that may outlive its cache reaches it: a
// download callback that arrives after the cache is gone, an icon that dies on another thread
// while its cache is cleared or destroyed. The cache makes the guard with a pointer to itself
// and resets it before it forgets its icons or dies (first thing in its destructor); holders
// keep the guard and reach the cache only through WithCache, under the guard's lock, while the
// pointer is still set. Resetting waits for a caller that is inside WithCache, so the cache is
// never touched while it is destroyed.
//
// Lock order: the guard's lock, then the cache's own; the cache must not hold its own lock
// while it resets the guard.
//
// Thread safety: any thread.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

#include <memory>

namespace kvtcore::vector {

template <typename Cache>
class CacheCallbackGuard {
 public:
  explicit CacheCallbackGuard(Cache* cache) : cache_(cache) {}
  CacheCallbackGuard(const CacheCallbackGuard&) = delete;
  CacheCallbackGuard& operator=(const CacheCallbackGuard&) = delete;

  void Reset() {
    KVTx_corex::MutexLock lock(&mutex_);
    cache_ = nullptr;
  }

  // Calls `block(cache)` under the guard's lock when the cache is still there; false otherwise.
  template <typename Block>
  static bool WithCache(const std::weak_ptr<CacheCallbackGuard>& weak, const Block& block) {
    const std::shared_ptr<CacheCallbackGuard> guard = weak.lock();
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
