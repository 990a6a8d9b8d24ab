#pragma once

// btree_map: an ordered map with unique keys kept in a B-tree of nodes of about
// TargetNodeSize bytes. Iteration visits keys in comparator order. Compared with a red-black
// tree it stores many values per node, so it needs far fewer allocations and cache misses.
//
// Element addresses and iterators stay valid until the next insertion or erasure (values move
// between nodes as nodes split, merge and rebalance).

#include "corelib/container/internal/btree.h"

#include <functional>
#include <memory>
#include <utility>

namespace KVTx_corex {

template <typename Key, typename Value, typename Compare = std::less<Key>,
          typename Alloc = std::allocator<std::pair<const Key, Value>>, int TargetNodeSize = 256>
class btree_map {
  using params_type =
      container_internal::map_params<Key, Value, Compare, Alloc, TargetNodeSize, false>;
  using tree_type = container_internal::btree<params_type>;

 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<const Key, Value>;
  using key_compare = Compare;
  using size_type = size_t;
  using iterator = typename tree_type::iterator;
  using const_iterator = typename tree_type::const_iterator;

  btree_map() = default;
  explicit btree_map(const Compare& comp) : tree_(comp) {}

  iterator begin() { return tree_.begin(); }
  const_iterator begin() const { return tree_.begin(); }
  const_iterator cbegin() const { return tree_.begin(); }
  iterator end() { return tree_.end(); }
  const_iterator end() const { return tree_.end(); }
  const_iterator cend() const { return tree_.end(); }

  size_type size() const { return tree_.size(); }
  bool empty() const { return tree_.empty(); }
  const key_compare& key_comp() const { return tree_.key_comp(); }

  iterator find(const key_type& key) { return tree_.find(key); }
  const_iterator find(const key_type& key) const { return tree_.find(key); }
  bool contains(const key_type& key) const { return find(key) != end(); }
  size_type count(const key_type& key) const { return contains(key) ? 1 : 0; }
  // The first element whose key is not ordered before key.
  iterator lower_bound(const key_type& key) { return tree_.lower_bound(key); }
  const_iterator lower_bound(const key_type& key) const { return tree_.lower_bound(key); }
  // The first element whose key is ordered after key.
  iterator upper_bound(const key_type& key) { return tree_.upper_bound(key); }
  const_iterator upper_bound(const key_type& key) const { return tree_.upper_bound(key); }

  // Inserts when no equal key is stored; the value is consumed only then.
  std::pair<iterator, bool> insert(const value_type& value) {
    return tree_.insert_unique(value.first, value);
  }
  std::pair<iterator, bool> insert(value_type&& value) {
    return tree_.insert_unique(value.first, std::move(value));
  }
  // Inserts right before hint when that keeps the order (bulk insertion in key order then
  // costs no descent), else where the key belongs.
  iterator insert(const_iterator hint, value_type&& value) {
    return tree_.insert_hint_unique(unconst(hint), value.first, std::move(value)).first;
  }
  template <typename... Args>
  std::pair<iterator, bool> try_emplace(const key_type& key, Args&&... args) {
    return tree_.insert_unique(key, std::piecewise_construct, std::forward_as_tuple(key),
                               std::forward_as_tuple(std::forward<Args>(args)...));
  }
  template <typename... Args>
  iterator try_emplace(const_iterator hint, const key_type& key, Args&&... args) {
    return tree_
        .insert_hint_unique(unconst(hint), key, std::piecewise_construct,
                            std::forward_as_tuple(key),
                            std::forward_as_tuple(std::forward<Args>(args)...))
        .first;
  }
  mapped_type& operator[](const key_type& key) { return try_emplace(key).first->second; }

  // Returns the iterator to the element that followed the erased one.
  iterator erase(const_iterator position) { return tree_.erase(unconst(position)); }
  iterator erase(iterator position) { return tree_.erase(position); }
  size_type erase(const key_type& key) { return tree_.erase_unique(key); }

  void clear() { tree_.clear(); }
  void swap(btree_map& other) noexcept { tree_.swap(other.tree_); }

 private:
  friend struct container_internal::btree_access;

  static iterator unconst(const_iterator it) { return iterator(it.node(), it.position()); }

  tree_type tree_;
};

}  // namespace KVTx_corex
