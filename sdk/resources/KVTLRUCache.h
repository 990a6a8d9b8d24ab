#pragma once

// KVTLRUCache: the kit's in-memory cache of at most `maxEntries` objects, ordered from least to
// most recently used. Adding a new key evicts the oldest entries first, skipping keys that a
// client has reserved (so the cache may hold more than its maximum while reservations last).
// Every removal, whatever its cause (replacement, explicit removal, eviction), is reported to
// the delegate and then to the remove block; every addition to the delegate and then to the add
// block. Hits, misses and evictions are counted.
//
// Iterating (range-for over the cache) yields the keys from oldest to youngest; changing the
// cache while an iteration is under way (adding, touching by objectForKey, removing) is a
// programming error that fails a CHECK at the next step of the iteration.
//
// The template is instantiated for string keys with object values and with image values
// (KVTLRUCache.cc); a folder that needs another key type instantiates it in one .cc file of its
// own from KVTLRUCache_impl.h.
//
// Thread safety: none. Callers that share a cache between threads lock around every call.
// The delegate and the blocks run on the calling thread, inside the call, and must not change
// the cache.

#include "corelib/container/flat_hash_map.h"
#include "sdk/resources/KVTReservations.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::foundation {
class Object;
}  // namespace platform::foundation
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

template <typename Key, typename Value>
class KVTLRUCache;

template <typename Key, typename Value>
class KVTLRUCacheDelegate {
 public:
  virtual ~KVTLRUCacheDelegate() = default;
  virtual void cacheRemovedKeyObject(KVTLRUCache<Key, Value>& cache, const Key& key,
                                     const Value& object) = 0;
  virtual void cacheDidAddKeyForObject(KVTLRUCache<Key, Value>& cache, const Key& key,
                                       const Value& object) {}
};

template <typename Key, typename Value>
class KVTLRUCache {
  struct Private {};
  struct Entry {
    Entry* older = nullptr;
    Entry* younger = nullptr;
    Key key;
    Value object;
  };

 public:
  using Delegate = KVTLRUCacheDelegate<Key, Value>;
  using Block = std::function<void(const Key& key, const Value& object)>;
  using KeySet = typename KVTReservations<Key>::KeySet;

  // Null for a maximum of 0.
  static std::shared_ptr<KVTLRUCache> initWithMaxEntries(uint64_t max_entries,
                                                         std::string cache_name);
  KVTLRUCache(Private, uint64_t max_entries, std::string cache_name);
  ~KVTLRUCache();
  KVTLRUCache(const KVTLRUCache&) = delete;
  KVTLRUCache& operator=(const KVTLRUCache&) = delete;

  uint64_t count() const { return map_.size(); }
  // Oldest first.
  std::vector<Key> allKeys() const;
  std::vector<Value> allObjects() const;

  // Replaces the object of an existing key, or adds the key after evicting down to one below
  // the maximum; either way the key becomes the youngest.
  void setObject(Value object, const Key& key);
  // The object (the key becomes the youngest) or an empty value; counts a hit or a miss.
  Value objectForKey(const Key& key);
  // As objectForKey, leaving the order as it is.
  Value findObjectForKey(const Key& key);
  // The removed object, or an empty value.
  Value removeObjectForKey(const Key& key);
  Value removeOldestObject();
  Value removeYoungestObject();
  void removeAllUnreservedObjects() { trimToTargetSize(0); }
  // Cancels every reservation first.
  void removeAllObjects();

  // Replaces the client's reserved keys, then evicts down to the maximum.
  void reserveSet(const KeySet& keys, const void* client);
  void cancelReservationForClient(const void* client);
  // Evicts unreserved entries, oldest first, while more than `target` remain; stops at the
  // youngest entry even when reserved entries keep the count above the target.
  void trimToTargetSize(uint64_t target);

  void resetCounters() { hit_counter_ = miss_counter_ = eject_counter_ = 0; }
  // hits / (hits + misses); 0 before any look-up.
  float hitRatio() const;

  bool isValid() const { return integrityCheck() == 0; }
  // 0 when consistent, else the first inconsistency: 2 over the maximum with fewer than the
  // maximum reserved; 3 no entries but an end set; 4 entries but an end missing; 5 one entry
  // but two ends; 6 the list ends before the count; 7 an entry is not its older neighbour's
  // younger one; 8 an entry's older neighbour is not the one before it; 9 the key of an entry
  // maps to another entry; 10 the list goes on past the count; 11 the last entry is not the
  // youngest.
  int integrityCheck() const;

  // Not retained: the cache holds it weakly.
  void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }
  void setDidRemoveBlock(Block block) { did_remove_block_ = std::move(block); }
  void setDidAddBlock(Block block) { did_add_block_ = std::move(block); }
  bool isTuning() const { return tuning_; }
  void setTuning(bool tuning) { tuning_ = tuning; }
  uint64_t maxEntries() const { return max_entries_; }
  const std::string& cacheName() const { return cache_name_; }
  uint64_t hitCounter() const { return hit_counter_; }
  uint64_t missCounter() const { return miss_counter_; }
  uint64_t ejectCounter() const { return eject_counter_; }

  // Keys from oldest to youngest; see the header comment on changes during iteration.
  class const_iterator {
   public:
    const Key& operator*() const { return entry_->key; }
    const_iterator& operator++();
    bool operator==(const const_iterator& other) const { return entry_ == other.entry_; }

   private:
    friend class KVTLRUCache;
    const_iterator(const KVTLRUCache* cache, const Entry* entry)
        : cache_(cache), entry_(entry), mutations_(cache->mutations_counter_) {}
    const KVTLRUCache* cache_;
    const Entry* entry_;
    uint64_t mutations_;
  };
  const_iterator begin() const { return const_iterator(this, oldest_); }
  const_iterator end() const { return const_iterator(this, nullptr); }

 private:
  template <typename Cache>
  friend struct KVTLRUCacheTestPeer;

  Entry* NewEntry(const Key& key, Value object);
  void Recycle(Entry* entry);
  void Link(Entry* entry);
  void Unlink(Entry* entry);
  // Unlink and Link in one step, for an entry that is not the youngest.
  void MoveToYoungest(Entry* entry);
  // Takes the entry out of the map and the list, reports it and recycles it.
  Value RemoveEntry(Entry* entry);
  void ReportRemoval(const Key& key, const Value& object);
  void ReportAddition(const Key& key, const Value& object);

  KVTx_corex::flat_hash_map<Key, Entry*> map_;
  Entry* oldest_ = nullptr;
  Entry* youngest_ = nullptr;
  // Entries removed and kept for the next addition, so that an evicting insert allocates
  // nothing; at most kMaxSpareEntries.
  std::vector<Entry*> spare_;
  KVTReservations<Key> reservations_;
  uint64_t mutations_counter_ = 0;
  Block did_remove_block_;
  Block did_add_block_;
  bool tuning_ = false;
  const uint64_t max_entries_;
  const std::string cache_name_;
  std::weak_ptr<Delegate> delegate_;
  uint64_t hit_counter_ = 0;
  uint64_t miss_counter_ = 0;
  uint64_t eject_counter_ = 0;
};

extern template class KVTLRUCache<std::string, std::shared_ptr<platform::foundation::Object>>;
extern template class KVTLRUCache<std::string, std::shared_ptr<platform::uikit::Image>>;
