#pragma once

// zvk::linked_hash_map<K, V>: a hash map that also keeps its entries in insertion order.
// Iteration follows insertion order; inserting a key that is present leaves the entry (value and
// position) unchanged and returns it; assigning to a present key replaces the value in place;
// erasing keeps the order of the rest. Entries live in a list and never move, so pointers and
// iterators to an entry stay valid until it is erased. Lookups go through an index set of list
// iterators hashed by their entry's key.
//
// Not thread-safe; a value type like the standard containers.

#include "corelib/container/flat_hash_set.h"
#include "corelib/hash/hash.h"

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <utility>

namespace zvk {

template <typename K, typename V, typename Hash = KVTx_corex::Hash<K>,
          typename Eq = std::equal_to<K>>
class linked_hash_map {
  using List = std::list<std::pair<const K, V>>;

 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<const K, V>;
  using iterator = typename List::iterator;
  using const_iterator = typename List::const_iterator;
  using size_type = size_t;

  linked_hash_map() = default;
  linked_hash_map(linked_hash_map&&) noexcept = default;
  linked_hash_map& operator=(linked_hash_map&&) noexcept = default;
  // The index points into the list, so a copy rebuilds it.
  linked_hash_map(const linked_hash_map& other) {
    for (const value_type& entry : other) insert(entry);
  }
  linked_hash_map& operator=(const linked_hash_map& other) {
    if (this != &other) {
      clear();
      for (const value_type& entry : other) insert(entry);
    }
    return *this;
  }

  iterator begin() { return list_.begin(); }
  iterator end() { return list_.end(); }
  const_iterator begin() const { return list_.begin(); }
  const_iterator end() const { return list_.end(); }
  size_type size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  value_type& front() { return list_.front(); }
  value_type& back() { return list_.back(); }

  iterator find(const K& key) {
    auto it = index_.find(key);
    return it == index_.end() ? list_.end() : *it;
  }
  const_iterator find(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? list_.end() : const_iterator(*it);
  }
  bool contains(const K& key) const { return index_.find(key) != index_.end(); }
  size_type count(const K& key) const { return contains(key) ? 1 : 0; }

  // A present key keeps its entry and position: the second member is false.
  std::pair<iterator, bool> insert(const value_type& entry) {
    return try_emplace(entry.first, entry.second);
  }
  std::pair<iterator, bool> insert(value_type&& entry) {
    return try_emplace(entry.first, std::move(entry.second));
  }
  template <typename... Args>
  std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
    if (iterator found = find(key); found != list_.end()) return {found, false};
    list_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                       std::forward_as_tuple(std::forward<Args>(args)...));
    index_.insert(std::prev(list_.end()));
    return {std::prev(list_.end()), true};
  }
  // Replaces the value of a present key in place; appends a new key.
  template <typename M>
  std::pair<iterator, bool> insert_or_assign(const K& key, M&& value) {
    if (iterator found = find(key); found != list_.end()) {
      found->second = std::forward<M>(value);
      return {found, false};
    }
    return try_emplace(key, std::forward<M>(value));
  }
  V& operator[](const K& key) { return try_emplace(key).first->second; }

  size_type erase(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return 0;
    iterator node = *it;
    index_.erase(it);
    list_.erase(node);
    return 1;
  }
  iterator erase(iterator position) {
    index_.erase(position->first);
    return list_.erase(position);
  }
  void clear() {
    index_.clear();
    list_.clear();
  }

 private:
  // The index hashes and compares list entries by their keys, and accepts a bare key.
  struct Wrapped {
    using is_transparent = void;
    size_t operator()(const iterator& it) const { return Hash()(it->first); }
    size_t operator()(const K& key) const { return Hash()(key); }
    bool operator()(const iterator& a, const iterator& b) const { return Eq()(a->first, b->first); }
    bool operator()(const iterator& a, const K& b) const { return Eq()(a->first, b); }
    bool operator()(const K& a, const iterator& b) const { return Eq()(a, b->first); }
  };

  List list_;
  KVTx_corex::flat_hash_set<iterator, Wrapped, Wrapped> index_;
};

}  // namespace zvk
