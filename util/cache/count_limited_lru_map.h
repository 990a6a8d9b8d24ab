#pragma once

// kvt_util::CountLimitedLRUMap<Key, Value>: a map limited by its number of entries that drops
// the least recently used entry to make room. Entries form a recency list (most recently used
// first) plus a hash index by key; finding a key or storing it makes it the most recently used.
//
// Storing a new key first evicts from the least recently used end until capacity - 1 entries
// remain, so the map never holds more than its capacity. A map of capacity 0 stores nothing.
//
// Thread safety: none; owners lock around it.

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace kvt_util {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class CountLimitedLRUMap {
 public:
  CountLimitedLRUMap(size_t capacity, std::string name)
      : capacity_(capacity), name_(std::move(name)) {}
  CountLimitedLRUMap(const CountLimitedLRUMap&) = delete;
  CountLimitedLRUMap& operator=(const CountLimitedLRUMap&) = delete;

  // The value stored for `key`, now the most recently used; null when absent (nothing moves).
  Value* Find(const Key& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->second;
  }

  // Stores `value` under `key` as the most recently used entry, replacing a value stored
  // there; null (nothing stored) when the capacity is 0.
  Value* Insert(const Key& key, Value value) {
    if (Value* existing = Find(key)) {
      *existing = std::move(value);
      return existing;
    }
    if (capacity_ == 0) return nullptr;
    while (entries_.size() > capacity_ - 1) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
    entries_.emplace_front(key, std::move(value));
    index_.emplace(key, entries_.begin());
    return &entries_.front().second;
  }

  // Removes the entry; false when absent.
  bool Erase(const Key& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    entries_.erase(it->second);
    index_.erase(it);
    return true;
  }

  void Clear() {
    index_.clear();
    entries_.clear();
  }

  size_t size() const { return entries_.size(); }
  size_t capacity() const { return capacity_; }
  const std::string& name() const { return name_; }

 private:
  using Entries = std::list<std::pair<Key, Value>>;

  const size_t capacity_;
  const std::string name_;
  Entries entries_;
  std::unordered_map<Key, typename Entries::iterator, Hash> index_;
};

}  // namespace kvt_util
