/*
 * Keeps each cached entry in two structures at once: a hash map that finds it by key and a doubly
 * linked list that holds the order of use from oldest_ to youngest_. Additions go through
 * NewEntry, the map and Link; removals go through RemoveEntry, except that setObject does the
 * steps itself when it replaces a key. trimToTargetSize does the evicting, both for insertions and
 * for changed reservations. Each change to the list raises mutations_counter_, which is how an
 * iterator notices it.
 */
#pragma once

// The member definitions of KVTLRUCache, for the files that instantiate it: KVTLRUCache.cc for
// the kit's string-keyed caches, and folders above sdk/ for key types sdk/ cannot know. Include
// it only from the .cc file that holds the explicit instantiation.

#include "corelib/log/check.h"
#include "sdk/resources/KVTLRUCache.h"
#include "sdk/resources/KVTReservations_impl.h"

#include <utility>

namespace kvt_lru_cache_internal {

// Enough for the evict-then-add of every insertion into a full cache and for short bursts of
// removals, without keeping the memory of a cache that shrank.
inline constexpr size_t kMaxSpareEntries = 16;

}  // namespace kvt_lru_cache_internal

template <typename Key, typename Value>
std::shared_ptr<KVTLRUCache<Key, Value>>
KVTLRUCache<Key, Value>::initWithMaxEntries(uint64_t max_entries, std::string cache_name) {
  // Zero is refused because setObject trims to max_entries_ - 1, which would wrap round to the
  // largest uint64_t.
  if (max_entries == 0) return nullptr;
  return std::make_shared<KVTLRUCache>(Private{}, max_entries, std::move(cache_name));
}

template <typename Key, typename Value>
KVTLRUCache<Key, Value>::KVTLRUCache(Private, uint64_t max_entries, std::string cache_name)
    : max_entries_(max_entries), cache_name_(std::move(cache_name)) {}

template <typename Key, typename Value>
KVTLRUCache<Key, Value>::~KVTLRUCache() {
  // The list and spare_ together own the entries, and no entry is in both; the map only points at
  // them. Entries dropped here are not reported to the delegate or the blocks.
  for (Entry* entry = oldest_; entry != nullptr;) {
    Entry* next = entry->younger;
    delete entry;
    entry = next;
  }
  for (Entry* entry : spare_) delete entry;
}

template <typename Key, typename Value>
std::vector<Key> KVTLRUCache<Key, Value>::allKeys() const {
  std::vector<Key> keys;
  keys.reserve(map_.size());
  for (const Entry* entry = oldest_; entry != nullptr; entry = entry->younger) {
    keys.push_back(entry->key);
  }
  return keys;
}

template <typename Key, typename Value>
std::vector<Value> KVTLRUCache<Key, Value>::allObjects() const {
  std::vector<Value> objects;
  objects.reserve(map_.size());
  for (const Entry* entry = oldest_; entry != nullptr; entry = entry->younger) {
    objects.push_back(entry->object);
  }
  return objects;
}

template <typename Key, typename Value>
typename KVTLRUCache<Key, Value>::Entry* KVTLRUCache<Key, Value>::NewEntry(const Key& key,
                                                                           Value object) {
  Entry* entry;
  if (!spare_.empty()) {
    entry = spare_.back();
    spare_.pop_back();
    // A spare entry still holds the key it was removed with, so both fields are overwritten; its
    // links are set later by Link.
    entry->key = key;
    entry->object = std::move(object);
  } else {
    entry = new Entry{nullptr, nullptr, key, std::move(object)};
  }
  return entry;
}

template <typename Key, typename Value>
void KVTLRUCache<Key, Value>::Recycle(Entry* entry) {
  if (spare_.size() >= kvt_lru_cache_internal::kMaxSpareEntries) {
    delete entry;
    return;
  }
  entry->object = Value();  // the object must not outlive its removal
  spare_.push_back(entry);
}

template <typename Key, typename Value>
void KVTLRUCache<Key, Value>::Link(Entry* entry) {
  entry->older = youngest_;
  entry->younger = nullptr;
  if (youngest_ != nullptr) {
    youngest_->younger = entry;
  } else {
    oldest_ = entry;
  }
  youngest_ = entry;
  ++mutations_counter_;
}

template <typename Key, typename Value>
void KVTLRUCache<Key, Value>::Unlink(Entry* entry) {
  // An entry without a neighbour on one side is that end of the list, so the end pointer moves
  // instead. Removing the sole entry leaves both ends null.
  if (entry->older != nullptr) {
    entry->older->younger = entry->younger;
  } else {
    oldest_ = entry->younger;
  }
  if (entry->younger != nullptr) {
    entry->younger->older = entry->older;
  } else {
    youngest_ = entry->older;
  }
  entry->older = entry->younger = nullptr;
  ++mutations_counter_;
}

// With a, b, c from oldest to youngest, moving a makes b the oldest with no older neighbour, then
// hangs a behind c. Calling this for the youngest entry would dereference its null younger
// pointer, which is why objectForKey tests for it first.
template <typename Key, typename Value>
void KVTLRUCache<Key, Value>::MoveToYoungest(Entry* entry) {
  // Not the youngest, so it has a younger neighbour and the list has another end.
  if (entry->older != nullptr) {
    entry->older->younger = entry->younger;
  } else {
    oldest_ = entry->younger;
  }
  entry->younger->older = entry->older;
  entry->older = youngest_;
  entry->younger = nullptr;
  youngest_->younger = entry;
  youngest_ = entry;
  ++mutations_counter_;
}

template <typename Key, typename Value>
void KVTLRUCache<Key, Value>::ReportRemoval(const Key& key, const Value& object) {
  if (auto delegate = delegate_.lock()) delegate->cacheRemovedKeyObject(*this, key, object);
  if (did_remove_block_) did_remove_block_(key, object);
}

template <typename Key, typename Value>
void KVTLRUCache<Key, Value>::ReportAddition(const Key& key, const Value& object) {
  if (auto delegate = delegate_.lock()) delegate->cacheDidAddKeyForObject(*this, key, object);
  if (did_add_block_) did_add_block_(key, object);
}

template <typename Key, typename Value>
Value KVTLRUCache<Key, Value>::RemoveEntry(Entry* entry) {
  // The entry leaves the map while its key is still readable, and the report comes before the
  // object is moved out, since the delegate and the block are given references into the entry.
  map_.erase(entry->key);
  Unlink(entry);
  ReportRemoval(entry->key, entry->object);
  Value object = std::move(entry->object);
  Recycle(entry);
  return object;
}

template <typename Key, typename Value>
void KVTLRUCache<Key, Value>::setObject(Value object, const Key& key) {
  auto found = map_.find(key);
  if (found == map_.end()) {
    // Trimming to one below the maximum makes room before the insert: with a maximum of 2 and two
    // unreserved entries, one is evicted and NewEntry takes up its Entry again. If both are
    // reserved, neither goes and the count becomes 3.
    trimToTargetSize(max_entries_ - 1);
    Entry* entry = NewEntry(key, std::move(object));
    map_.emplace(key, entry);
    Link(entry);
    ReportAddition(entry->key, entry->object);
    return;
  }
  Entry* old = found->second;
  Entry* entry = NewEntry(key, std::move(object));
  // The map is pointed at the new entry in place, so the count stays the same and nothing is
  // evicted. The old entry is recycled only after its report, which still reads its key and
  // object.
  found->second = entry;
  Unlink(old);
  ReportRemoval(old->key, old->object);
  Recycle(old);
  Link(entry);
  ReportAddition(entry->key, entry->object);
}

template <typename Key, typename Value>
Value KVTLRUCache<Key, Value>::objectForKey(const Key& key) {
  auto found = map_.find(key);
  if (found == map_.end()) {
    ++miss_counter_;
    return Value();
  }
  Entry* entry = found->second;
  // Reading the youngest entry changes no links and leaves mutations_counter_ alone, so it does
  // not disturb an iteration.
  if (entry != youngest_) MoveToYoungest(entry);
  ++hit_counter_;
  return entry->object;
}

template <typename Key, typename Value>
Value KVTLRUCache<Key, Value>::findObjectForKey(const Key& key) {
  auto found = map_.find(key);
  if (found == map_.end()) {
    ++miss_counter_;
    return Value();
  }
  ++hit_counter_;
  return found->second->object;
}

template <typename Key, typename Value>
Value KVTLRUCache<Key, Value>::removeObjectForKey(const Key& key) {
  auto found = map_.find(key);
  if (found == map_.end()) return Value();
  return RemoveEntry(found->second);
}

template <typename Key, typename Value>
Value KVTLRUCache<Key, Value>::removeOldestObject() {
  return oldest_ != nullptr ? RemoveEntry(oldest_) : Value();
}

template <typename Key, typename Value>
Value KVTLRUCache<Key, Value>::removeYoungestObject() {
  return youngest_ != nullptr ? RemoveEntry(youngest_) : Value();
}

template <typename Key, typename Value>
void KVTLRUCache<Key, Value>::removeAllObjects() {
  // Trimming skips reserved keys, so without this step they would survive.
  reservations_.removeAllReservations();
  trimToTargetSize(0);
}

template <typename Key, typename Value>
void KVTLRUCache<Key, Value>::reserveSet(const KeySet& keys, const void* client) {
  reservations_.reserveSet(keys, client);
  trimToTargetSize(max_entries_);
}

template <typename Key, typename Value>
void KVTLRUCache<Key, Value>::cancelReservationForClient(const void* client) {
  reservations_.cancelReservationForClient(client);
  trimToTargetSize(max_entries_);
}

template <typename Key, typename Value>
void KVTLRUCache<Key, Value>::trimToTargetSize(uint64_t target) {
  Entry* entry = oldest_;
  while (entry != nullptr && map_.size() > target) {
    // Read first, because RemoveEntry clears the entry's links and may delete it.
    Entry* next = entry->younger;
    if (!reservations_.isReserved(entry->key)) {
      RemoveEntry(entry);
      ++eject_counter_;
    }
    entry = next;
  }
}

template <typename Key, typename Value>
float KVTLRUCache<Key, Value>::hitRatio() const {
  const uint64_t lookups = hit_counter_ + miss_counter_;
  return lookups == 0 ? 0.0f : static_cast<float>(hit_counter_) / static_cast<float>(lookups);
}

template <typename Key, typename Value>
int KVTLRUCache<Key, Value>::integrityCheck() const {
  const uint64_t count = map_.size();
  // Only reservations can excuse a count above the maximum. With a maximum of 2, three entries of
  // which two are reserved pass; with one reserved the result is 2.
  if (count > max_entries_) {
    uint64_t reserved = 0;
    for (const auto& [key, entry] : map_) reserved += reservations_.isReserved(key) ? 1 : 0;
    if (reserved < max_entries_) return 2;
  }
  if (count == 0) return oldest_ != nullptr || youngest_ != nullptr ? 3 : 0;
  if (oldest_ == nullptr || youngest_ == nullptr) return 4;
  if (count == 1 && oldest_ != youngest_) return 5;
  const Entry* previous = nullptr;
  const Entry* entry = oldest_;
  // Bounded by the count, so that a list whose links run in a circle still ends.
  for (uint64_t i = 0; i < count; ++i) {
    if (entry == nullptr) return 6;
    if (entry->older != nullptr && entry->older->younger != entry) return 7;
    if (entry->older != previous) return 8;
    auto found = map_.find(entry->key);
    if (found == map_.end() || found->second != entry) return 9;
    previous = entry;
    entry = entry->younger;
  }
  if (entry != nullptr) return 10;
  if (previous != youngest_) return 11;
  return 0;
}

template <typename Key, typename Value>
typename KVTLRUCache<Key, Value>::const_iterator&
KVTLRUCache<Key, Value>::const_iterator::operator++() {
  // Checked before the link is followed, as the change may have recycled or deleted the entry.
  CHECK(mutations_ == cache_->mutations_counter_)
      << "the cache \"" << cache_->cache_name_ << "\" was changed while being enumerated";
  entry_ = entry_->younger;
  return *this;
}
