#pragma once

// kvtcore::vector::CacheBackLink<Cache>: the way back from an atlas icon to the cache that made
// it. Icons die on any thread, also while their cache is cleared or destroyed; a plain pointer
// read before the cache goes would then be followed into freed memory. Every icon shares the
// link of the cache generation it came from, and the cache cuts the link before it forgets its
// icons or dies: a call through the link runs under the link's lock, so cutting waits for a
// call in flight and no call starts after it.
//
// Thread safety: any thread. Lock order: the link's lock, then whatever the cache's callback
// takes; the cache must not hold its own lock while it cuts the link.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

namespace kvtcore::vector {

template <typename Cache>
class CacheBackLink {
 public:
  explicit CacheBackLink(Cache* cache) : cache_(cache) {}
  CacheBackLink(const CacheBackLink&) = delete;
  CacheBackLink& operator=(const CacheBackLink&) = delete;

  // Runs `call(cache)` while the cache is linked; does nothing after Cut.
  template <typename Call>
  void WithCache(Call&& call) {
    KVTx_corex::MutexLock lock(&mutex_);
    if (cache_ != nullptr) call(cache_);
  }
  void Cut() {
    KVTx_corex::MutexLock lock(&mutex_);
    cache_ = nullptr;
  }

 private:
  KVTx_corex::Mutex mutex_;
  Cache* cache_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector
