#pragma once

// SimpleLRUCache: a cache of owned values weighed in units, evicting the least recently used
// unpinned entry while the units exceed the capacity.
//
// Lookups and inserts pin the entry they return; every pin must be given back with one release
// of the same value. A pinned entry is off the recency list (it cannot be evicted) and goes back
// to its most recent end on its last release. An entry removed or replaced while pinned is
// deferred: it leaves the table, stays alive for its holders and is discarded by its last
// release. When pins hold the cache above capacity, an entry is discarded the moment it is
// released.
//
// Misuse is fatal (CHECK): releasing a value that is not in the cache or not pinned, discarding a
// pinned entry, clearing while pins are outstanding, destroying without Clear().
//
// Thread safety: none; ShardedLRUCache locks around its shards.

#include "corelib/log/internal/conditions.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/hash/hash.h"

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

// Checks written out here, not through the short CHECK name, which test files that include
// this header use for their own framework.
#define KVT_SIMPLE_LRU_CHECK(condition) \
  KVTX_LOG_INTERNAL_CONDITION(KVTX_PREDICT_FALSE(!(condition)))                                    \
  KVTX_LOG_INTERNAL_FLUSHER ::KVTx_corex::log_internal::LogMessageFatal(__FILE__, __LINE__,        \
                                                                        #condition)

namespace util::cache {

// Last-use stamps: nanoseconds of the coarse monotonic clock (a few milliseconds of grain).
// Stamps only date entries for an idle-age limit; the recency list, not the stamps, orders
// eviction. Every release stamps, and the fine clock can cost as much as a whole warm lookup
// (a virtual machine's clock source).
struct CycleClockTimer {
  static int64_t Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
};

namespace internal {
// Tables start without reserved buckets.
inline size_t DefaultBucketCount() { return 0; }
}  // namespace internal

struct SimpleLRUCacheOptions {
  // A lookup that newly pins an entry takes it off the recency list.
  bool unlink_pinned = true;
  // With the first, a release stamps the entry's last use.
  bool stamp_on_release = true;
};

template <typename Key, typename Value>
struct SimpleLRUCacheElem {
  Value* value = nullptr;
  // Recency-list or deferred-ring links; both null while on no list.
  SimpleLRUCacheElem* next = nullptr;
  SimpleLRUCacheElem* prev = nullptr;
  int64_t last_use = 0;
  uint64_t units = 0;
  Key key{};
  int32_t pin = 0;

  bool IsLinked() const { return next != nullptr; }
  void Unlink() {
    next->prev = prev;
    prev->next = next;
    next = prev = nullptr;
  }
  // Links this entry just after `e`.
  void LinkAfter(SimpleLRUCacheElem* e) {
    next = e->next;
    prev = e;
    e->next->prev = this;
    e->next = this;
  }
};

template <typename Key, typename Value, typename H, typename Eq, typename Timer = CycleClockTimer>
class SimpleLRUCacheBase {
 public:
  using Elem = SimpleLRUCacheElem<Key, Value>;
  using Table = KVTx_corex::flat_hash_map<Key, Elem*, H, Eq>;

  explicit SimpleLRUCacheBase(int64_t max_units,
                              size_t bucket_count = internal::DefaultBucketCount())
      : table_(bucket_count), defer_(bucket_count), max_units_(max_units) {
    head_.last_use = -1;
    head_.next = head_.prev = &head_;
  }
  virtual ~SimpleLRUCacheBase() {
    KVT_SIMPLE_LRU_CHECK(table_.size() == 0u) << "Need to call Clear() before destructing";
    KVT_SIMPLE_LRU_CHECK(defer_.size() == 0u) << "Need to call Clear() before destructing";
  }
  SimpleLRUCacheBase(const SimpleLRUCacheBase&) = delete;
  SimpleLRUCacheBase& operator=(const SimpleLRUCacheBase&) = delete;

  // Deletes the value of a discarded entry.
  virtual void RemoveElement(const Key& key, Value* value) = 0;
  virtual void DebugIterator(const Key& /*key*/, const Value* value, int pin,
                             int64_t /*last_use*/, bool is_deferred, std::string* output) const {
    char line[96];
    std::snprintf(line, sizeof line, "%p: pin: %d, is_deferred: %d\n",
                  static_cast<const void*>(value), pin, is_deferred ? 1 : 0);
    output->append(line);
  }
  virtual bool IsOverfull() const { return units_ > max_units_; }

  // The entry of `key`, now pinned once more; null when absent.
  Elem* LookupElementWithOptions(const Key& key, const SimpleLRUCacheOptions& options) {
    if (max_idle_ >= 0) DiscardIdle(max_idle_);
    auto it = table_.find(key);
    if (it == table_.end() || it->second == nullptr) return nullptr;
    Elem* e = it->second;
    if (max_idle_ > 0 && e->pin == 0 && e->last_use < Timer::Now() - max_idle_) {
      Remove(key);
      return nullptr;
    }
    if (e->pin == 0) {
      pinned_units_ += static_cast<int64_t>(e->units);
      if (unlink_on_pin_ && options.unlink_pinned && e->IsLinked()) e->Unlink();
    }
    ++e->pin;
    return e;
  }

  // Inserts `value` (owned from now on) pinned `pin` times, replacing an entry of an equal key.
  Elem* InsertPinnedElement(Key key, Value* value, uint64_t units, int32_t pin) {
    Elem* e = new Elem;
    e->value = value;
    e->last_use = Timer::Now();
    e->units = units;
    e->key = std::move(key);
    e->pin = pin;
    Remove(e->key);
    units_ += static_cast<int64_t>(units);
    pinned_units_ += static_cast<int64_t>(units);
    table_[e->key] = e;
    if (!unlink_on_pin_) e->LinkAfter(&head_);
    GarbageCollect();
    return e;
  }
  Value* InsertPinned(const Key& key, Value* value, uint64_t units) {
    return InsertPinnedElement(Key(key), value, units, 1)->value;
  }

  void ReleaseWithOptions(const Key& key, const Value* value,
                          const SimpleLRUCacheOptions& options) {
    auto deferred = defer_.find(key);
    if (deferred != defer_.end()) {
      Elem* const head = deferred->second;
      Elem* e = head;
      do {
        if (e->value == value) {
          KVT_SIMPLE_LRU_CHECK(e->pin > 0);
          if (--e->pin > 0) return;
          if (e == head) {
            if (e->prev != e) {
              deferred->second = e->prev;
            } else {
              defer_.erase(deferred);
            }
          }
          if (e->next != e) {
            e->prev->next = e->next;
            e->next->prev = e->prev;
          }
          e->next = e->prev = nullptr;
          Discard(e);
          return;
        }
        e = e->prev;
      } while (e != head);
    }
    auto it = table_.find(key);
    Elem* e = it == table_.end() ? nullptr : it->second;
    KVT_SIMPLE_LRU_CHECK(e != nullptr) << ": Tried to release an element not in the cache: "
                        << static_cast<const void*>(value);
    KVT_SIMPLE_LRU_CHECK(e->value == value);
    ReleaseElementWithOptions(e, options);
  }

  // Releases one pin of `e`, a live entry as LookupElementWithOptions or InsertPinnedElement
  // answered it, with nothing removed, replaced or cleared since (so it is in the table, not
  // deferred): ReleaseWithOptions(e->key, e->value, options) without finding the key again.
  void ReleaseElementWithOptions(Elem* e, const SimpleLRUCacheOptions& options) {
    KVT_SIMPLE_LRU_CHECK(e->pin > 0);
    if (unlink_on_pin_ && options.unlink_pinned && options.stamp_on_release) {
      e->last_use = Timer::Now();
    }
    if (--e->pin > 0) return;
    if (!e->IsLinked()) e->LinkAfter(&head_);
    pinned_units_ -= static_cast<int64_t>(e->units);
    if (IsOverfull()) Remove(e->key);
  }

  void Remove(const Key& key) {
    auto it = table_.find(key);
    if (it == table_.end()) return;
    Elem* e = it->second;
    table_.erase(it);
    Remove(e);
  }

  // `e` has already left the table.
  void Remove(Elem* e) {
    if (e->IsLinked()) e->Unlink();
    if (e->pin < 1) {
      Discard(e);
      return;
    }
    pinned_units_ -= static_cast<int64_t>(e->units);
    auto deferred = defer_.find(e->key);
    if (deferred != defer_.end()) {
      e->LinkAfter(deferred->second);
    } else {
      e->next = e->prev = e;
      defer_[e->key] = e;
    }
  }

  void Discard(Elem* e) {
    KVT_SIMPLE_LRU_CHECK(e->pin == 0);
    units_ -= static_cast<int64_t>(e->units);
    RemoveElement(e->key, e->value);
    delete e;
  }

  void GarbageCollect() {
    Elem* e = head_.prev;
    while (IsOverfull() && e != &head_) {
      Elem* const prev = e->prev;
      if (e->pin == 0) {
        auto iter = table_.find(e->key);
        KVT_SIMPLE_LRU_CHECK(iter != table_.end());
        KVT_SIMPLE_LRU_CHECK(iter->second == e);
        table_.erase(iter);
        e->Unlink();
        Discard(e);
      }
      e = prev;
    }
  }

  void DiscardIdle(int64_t age) {
    const int64_t threshold = Timer::Now() - age;
    Elem* e = head_.prev;
    while (e != &head_ && e->last_use < threshold) {
      Elem* const prev = e->prev;
      if (!(e->pin > 0 && unlink_on_pin_)) {
        Remove(e->key);
        KVT_SIMPLE_LRU_CHECK(prev->next != e);
      }
      e = prev;
    }
  }

  void Clear() {
    for (auto& [key, e] : table_) {
      if (e->IsLinked()) e->Unlink();
      Discard(e);
    }
    KVT_SIMPLE_LRU_CHECK(defer_.empty()) << "Not all entries have been released.";
    table_.clear();
    head_.next = head_.prev = &head_;
    units_ = 0;
    pinned_units_ = 0;
  }

  // Every entry, deferred ones included, through DebugIterator.
  std::string DebugString() const {
    std::string out;
    for (const auto& [key, e] : table_) DebugIterator(key, e->value, e->pin, e->last_use, false, &out);
    for (const auto& [key, head] : defer_) {
      const Elem* e = head;
      do {
        DebugIterator(key, e->value, e->pin, e->last_use, true, &out);
        e = e->prev;
      } while (e != head);
    }
    return out;
  }

  size_t Entries() const { return table_.size(); }
  int64_t Units() const { return units_; }
  int64_t PinnedUnits() const { return pinned_units_; }
  int64_t MaxUnits() const { return max_units_; }

 private:
  Table table_;
  Table defer_;
  int64_t units_ = 0;
  const int64_t max_units_;
  int64_t pinned_units_ = 0;
  // The recency list's sentinel: after it the most recently used entry, before it the least.
  Elem head_;
  // No age limit.
  int64_t max_idle_ = -1;
  const bool unlink_on_pin_ = true;
};

// Deletes discarded values with the standard deleter.
template <typename Key, typename Value, typename H, typename Eq,
          typename Timer = CycleClockTimer>
class SimpleLRUCacheWithDeleter : public SimpleLRUCacheBase<Key, Value, H, Eq, Timer> {
 public:
  using SimpleLRUCacheBase<Key, Value, H, Eq, Timer>::SimpleLRUCacheBase;
  void RemoveElement(const Key& /*key*/, Value* value) override { delete value; }
};

template <typename Key, typename Value, typename H = KVTx_corex::Hash<Key>,
          typename Eq = std::equal_to<Key>>
class SimpleLRUCache : public SimpleLRUCacheWithDeleter<Key, Value, H, Eq> {
 public:
  using SimpleLRUCacheWithDeleter<Key, Value, H, Eq>::SimpleLRUCacheWithDeleter;
};

}  // namespace util::cache

#undef KVT_SIMPLE_LRU_CHECK
