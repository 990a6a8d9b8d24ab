/*
 * Adds key-to-value operations on top of the base table. Insertion and operator[] funnel into two
 * private helpers, while at() merely looks up. Each helper asks find_or_prepare_insert for the
 * key: a true second member means a slot is already reserved and must be filled through
 * emplace_at, and false means the iterator points at the existing entry. The hinted overloads
 * ignore their hint.
 */
#pragma once

// The map layer over raw_hash_set: access by key to the mapped value, try_emplace and
// insert_or_assign.

#include "corelib/base/throw_delegate.h"
#include "corelib/container/internal/raw_hash_set.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace container_internal {

template <typename Policy, typename Hash, typename Eq, typename Alloc>
class raw_hash_map : public raw_hash_set<Policy, Hash, Eq, Alloc> {
  using Base = raw_hash_set<Policy, Hash, Eq, Alloc>;

 public:
  using key_type = typename Policy::key_type;
  using mapped_type = typename Policy::mapped_type;
  // Without transparent functors key_arg<K> is just key_type, so K cannot be deduced and the
  // methods below fall back on their default K = key_type.
  template <typename K>
  using key_arg = typename Base::template key_arg<K>;
  using iterator = typename Base::iterator;
  using const_iterator = typename Base::const_iterator;

  using Base::Base;
  // The inherited constructors do not include the default one. Being user-provided, it also allows
  // a const map without an initializer.
  raw_hash_map() {}
  using Base::insert;

  // Inserts the pair when the key is absent; otherwise assigns the mapped value.
  template <typename K = key_type, typename V = mapped_type>
    requires(!std::is_convertible_v<K, const_iterator>)
  std::pair<iterator, bool> insert_or_assign(key_arg<K>&& k, V&& v) {
    return insert_or_assign_impl(std::forward<K>(k), std::forward<V>(v));
  }
  template <typename K = key_type, typename V = mapped_type>
  std::pair<iterator, bool> insert_or_assign(const key_arg<K>& k, V&& v) {
    return insert_or_assign_impl(k, std::forward<V>(v));
  }
  template <typename K = key_type, typename V = mapped_type>
  iterator insert_or_assign(const_iterator, key_arg<K>&& k, V&& v) {
    return insert_or_assign(std::forward<K>(k), std::forward<V>(v)).first;
  }
  template <typename K = key_type, typename V = mapped_type>
  iterator insert_or_assign(const_iterator, const key_arg<K>& k, V&& v) {
    return insert_or_assign(k, std::forward<V>(v)).first;
  }

  // Constructs the mapped value from `args` only when the key is absent; a key of another
  // type (transparent maps) becomes a stored key only then.
  template <typename K = key_type, typename... Args>
    requires(!std::is_convertible_v<K, const_iterator>)
  std::pair<iterator, bool> try_emplace(key_arg<K>&& k, Args&&... args) {
    return try_emplace_impl(std::forward<K>(k), std::forward<Args>(args)...);
  }
  // The constraint keeps a leading const_iterator from being taken as a key, which would let a
  // hinted call match this variadic overload.
  template <typename K = key_type, typename... Args>
    requires(!std::is_convertible_v<K, const_iterator>)
  std::pair<iterator, bool> try_emplace(const key_arg<K>& k, Args&&... args) {
    return try_emplace_impl(k, std::forward<Args>(args)...);
  }
  template <typename K = key_type, typename... Args>
  iterator try_emplace(const_iterator, key_arg<K>&& k, Args&&... args) {
    return try_emplace(std::forward<K>(k), std::forward<Args>(args)...).first;
  }
  template <typename K = key_type, typename... Args>
  iterator try_emplace(const_iterator, const key_arg<K>& k, Args&&... args) {
    return try_emplace(k, std::forward<Args>(args)...).first;
  }

  template <typename K = key_type>
  mapped_type& at(const key_arg<K>& key) {
    auto it = this->find(key);
    if (it == this->end()) ThrowKeyNotFound();
    return it->second;
  }
  template <typename K = key_type>
  const mapped_type& at(const key_arg<K>& key) const {
    auto it = this->find(key);
    if (it == this->end()) ThrowKeyNotFound();
    return it->second;
  }

  // An absent key gets a mapped value built from an empty argument list; for a present key nothing
  // is constructed.
  template <typename K = key_type>
  mapped_type& operator[](key_arg<K>&& key) {
    return try_emplace(std::forward<K>(key)).first->second;
  }
  template <typename K = key_type>
  mapped_type& operator[](const key_arg<K>& key) {
    return try_emplace(key).first->second;
  }

 private:
  [[noreturn]] static void ThrowKeyNotFound() {
    base_internal::ThrowStdOutOfRange("flat_hash_map::at: key not found");
  }

  template <typename K, typename V>
  std::pair<iterator, bool> insert_or_assign_impl(K&& k, V&& v) {
    // The lookup reads k before it is forwarded, so an rvalue key is moved from only when it gets
    // stored.
    auto res = this->find_or_prepare_insert(k);
    if (res.second) {
      this->emplace_at(res.first, std::forward<K>(k), std::forward<V>(v));
    } else {
      // The stored key stays as it is; just the mapped value changes.
      res.first->second = std::forward<V>(v);
    }
    return res;
  }

  template <typename K, typename... Args>
  std::pair<iterator, bool> try_emplace_impl(K&& k, Args&&... args) {
    auto res = this->find_or_prepare_insert(k);
    if (res.second) {
      // Two tuples let both halves of the pair be built in place, and args may be empty. On a hit
      // neither k nor args is moved from, so the caller can still use them.
      this->emplace_at(res.first, std::piecewise_construct,
                       std::forward_as_tuple(std::forward<K>(k)),
                       std::forward_as_tuple(std::forward<Args>(args)...));
    }
    return res;
  }
};

}  // namespace container_internal
}  // namespace KVTx_corex
