#pragma once

// ShardedLRUCache: SimpleLRUCaches behind one lock each, the shard chosen by the key's hash, so
// threads working on different keys rarely meet on one lock. Each shard fills one 64-byte cache
// line of its own.
//
// LookupOrInsertPinned finds or makes a value under the shard's lock, so two threads asking for
// one key make it once: the second waits for the first and then hits. The returned value is
// pinned until Release; see simple-lru-cache.h for pins and their misuse.
//
// Thread safety: every member may be called from any thread; Clear and destruction require every
// pin to be released.

#include "corelib/base/thread_annotations.h"
#include "corelib/log/internal/conditions.h"
#include "corelib/synchronization/mutex.h"
#include "util/cache/simple-lru-cache.h"

#include <cstdint>
#include <functional>
#include <memory>

// Checks written out here, not through the short CHECK name, which test files that include
// this header use for their own framework.
#define KVT_SHARDED_LRU_CHECK(condition) \
  KVTX_LOG_INTERNAL_CONDITION(KVTX_PREDICT_FALSE(!(condition)))                                    \
  KVTX_LOG_INTERNAL_FLUSHER ::KVTx_corex::log_internal::LogMessageFatal(__FILE__, __LINE__,        \
                                                                        #condition)

namespace util::cache {

template <typename Key, typename Value, typename H = KVTx_corex::Hash<Key>,
          typename Base = SimpleLRUCache<Key, Value, H>>
class ShardedLRUCache {
 public:
  using ShardFactory = std::function<std::unique_ptr<Base>(int64_t per_shard_capacity)>;

  static std::unique_ptr<Base> DefaultBaseInit(int64_t per_shard_capacity) {
    return std::make_unique<Base>(per_shard_capacity, internal::DefaultBucketCount());
  }

  ShardedLRUCache(size_t shard_count, int64_t per_shard_capacity,
                  const ShardFactory& factory = &DefaultBaseInit)
      : shard_count_(shard_count) {
    KVT_SHARDED_LRU_CHECK(Shards() >= 1);
    shards_.reset(new Shard[shard_count_]);
    for (size_t i = 0; i < shard_count_; ++i) {
      KVTx_corex::MutexLock lock(&shards_[i].mutex);
      shards_[i].cache = factory(per_shard_capacity);
    }
  }
  ~ShardedLRUCache() { Clear(); }
  ShardedLRUCache(const ShardedLRUCache&) = delete;
  ShardedLRUCache& operator=(const ShardedLRUCache&) = delete;

  size_t Shards() const { return shard_count_; }

  size_t GetShardIndexForKey(const Key& key) const {
    if (shard_count_ == 1) return 0;
    const uint64_t h = static_cast<uint64_t>(H()(key));
    const uint32_t m = static_cast<uint32_t>((h * 0x9E3779B97F4A7C15ull) >> 32);
    // Multiply and shift rather than a remainder: a division costs as much as the rest of a
    // warm lookup's shard choice, and the high bits of m are as well mixed as the low ones.
    return (shard_count_ & (shard_count_ - 1)) == 0
               ? (m & (shard_count_ - 1))
               : static_cast<size_t>((static_cast<uint64_t>(m) * shard_count_) >> 32);
  }

  // The value of `key`, made by `make()` (a new Value*, owned by the cache from then on) on a
  // miss while the shard's lock is held, inserted with one unit. Pinned once: Release it.
  template <typename Make>
  Value* LookupOrInsertPinned(const Key& key, Make&& make) {
    Shard& shard = shards_[GetShardIndexForKey(key)];
    KVTx_corex::MutexLock lock(&shard.mutex);
    if (auto* e = shard.cache->LookupElementWithOptions(key, SimpleLRUCacheOptions{})) {
      return e->value;
    }
    return shard.cache->InsertPinned(key, make(), 1);
  }

  // Copies the value of `key` into `*out` and answers true, or answers false on a miss. The
  // entry is pinned and released under one hold of the shard's lock, so it counts as used just
  // as a LookupOrInsertPinned and Release pair would.
  bool LookupCopy(const Key& key, Value* out) {
    Shard& shard = shards_[GetShardIndexForKey(key)];
    KVTx_corex::MutexLock lock(&shard.mutex);
    auto* e = shard.cache->LookupElementWithOptions(key, SimpleLRUCacheOptions{});
    if (e == nullptr) return false;
    *out = *e->value;
    // Still under the lock of the lookup, so the entry is live: no second find.
    shard.cache->ReleaseElementWithOptions(e, SimpleLRUCacheOptions{});
    return true;
  }

  void Release(const Key& key, const Value* value) {
    Shard& shard = shards_[GetShardIndexForKey(key)];
    KVTx_corex::MutexLock lock(&shard.mutex);
    shard.cache->ReleaseWithOptions(key, value, SimpleLRUCacheOptions{});
  }

  void Clear() {
    for (size_t i = 0; i < shard_count_; ++i) {
      KVTx_corex::MutexLock lock(&shards_[i].mutex);
      shards_[i].cache->Clear();
    }
  }

  // Entries of one shard (for tests and statistics).
  size_t EntriesInShard(size_t index) const {
    KVTx_corex::MutexLock lock(&shards_[index].mutex);
    return shards_[index].cache->Entries();
  }

 private:
  struct alignas(64) Shard {
    std::unique_ptr<Base> cache GUARDED_BY(mutex);
    mutable KVTx_corex::Mutex mutex;
  };
  static_assert(sizeof(Shard) % 64 == 0);

  const size_t shard_count_;
  std::unique_ptr<Shard[]> shards_;
};

}  // namespace util::cache

#undef KVT_SHARDED_LRU_CHECK
