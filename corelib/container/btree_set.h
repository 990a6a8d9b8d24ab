#pragma once

// btree_set: an ordered set of unique keys in the same B-tree as btree_map. The comparator is
// stored in the set and may carry state (a reference to data the keys index into); every
// comparison goes through that stored copy.
//
// Element addresses and iterators stay valid until the next insertion or erasure (values move
// between nodes as nodes split, merge and rebalance).

#include "corelib/container/internal/btree.h"

#include <functional>
#include <memory>
#include <utility>

namespace KVTx_corex {

template <typename Key, typename Compare = std::less<Key>, typename Alloc = std::allocator<Key>,
          int TargetNodeSize = 256>
class btree_set {
  using params_type = container_internal::set_params<Key, Compare, Alloc, TargetNodeSize, false>;
  using tree_type = container_internal::btree<params_type>;

 public:
  using key_type = Key;
  using value_type = Key;
  using key_compare = Compare;
  using size_type = size_t;
  // Keys are not modifiable in place: both iterators give const access.
  using iterator = typename tree_type::const_iterator;
  using const_iterator = typename tree_type::const_iterator;

  btree_set() = default;
  explicit btree_set(const Compare& comp) : tree_(comp) {}

  const_iterator begin() const { return tree_.begin(); }
  const_iterator cbegin() const { return tree_.begin(); }
  const_iterator end() const { return tree_.end(); }
  const_iterator cend() const { return tree_.end(); }

  size_type size() const { return tree_.size(); }
  bool empty() const { return tree_.empty(); }
  const key_compare& key_comp() const { return tree_.key_comp(); }

  // Lookups take any key type the comparator can order against the stored keys.
  template <typename K = key_type>
  const_iterator find(const K& key) const {
    return tree_.find(key);
  }
  template <typename K = key_type>
  bool contains(const K& key) const {
    return find(key) != end();
  }
  // The first key not ordered before key.
  template <typename K = key_type>
  const_iterator lower_bound(const K& key) const {
    return tree_.lower_bound(key);
  }
  // The first key ordered after key.
  template <typename K = key_type>
  const_iterator upper_bound(const K& key) const {
    return tree_.upper_bound(key);
  }

  // Inserts when no equal key is stored; reports whether it did.
  std::pair<const_iterator, bool> insert(const value_type& value) {
    auto [it, inserted] = tree_.insert_unique(value, value);
    return {it, inserted};
  }
  std::pair<const_iterator, bool> insert(value_type&& value) {
    auto [it, inserted] = tree_.insert_unique(value, std::move(value));
    return {it, inserted};
  }
  // Inserts right before hint when that keeps the order (bulk insertion in key order then
  // costs no descent), else where the key belongs. Returns the equal key's position when one
  // is stored.
  const_iterator insert(const_iterator hint, const value_type& value) {
    return tree_.insert_hint_unique(unconst(hint), value, value).first;
  }

  // Returns the iterator to the element that followed the erased one.
  const_iterator erase(const_iterator position) { return tree_.erase(unconst(position)); }
  size_type erase(const key_type& key) { return tree_.erase_unique(key); }

  void clear() { tree_.clear(); }
  void swap(btree_set& other) noexcept { tree_.swap(other.tree_); }

 private:
  using mutable_iterator = typename tree_type::iterator;
  static mutable_iterator unconst(const_iterator it) {
    return mutable_iterator(it.node(), it.position());
  }

  tree_type tree_;
};

}  // namespace KVTx_corex
