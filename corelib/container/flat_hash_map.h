#pragma once

// flat_hash_map: an unordered map that stores its key/value pairs inline in one
// open-addressing array (see internal/raw_hash_set.h for the guarantees). Maps whose pair is
// at most 16 bytes hold a single entry without allocating. Keys of string type are looked up
// by any string view; pointer keys by raw, const or smart pointers.
//
// Entries move when the table grows: pointers and references to them are invalidated by
// insertion. Iteration order is unspecified and differs between tables and between runs.

#include "corelib/container/internal/container_memory.h"
#include "corelib/container/internal/hash_function_defaults.h"
#include "corelib/container/internal/raw_hash_map.h"

#include <memory>
#include <utility>

namespace KVTx_corex {
namespace container_internal {

template <typename K, typename V>
struct FlatHashMapPolicy {
  using slot_policy = map_slot_policy<K, V>;
  using slot_type = typename slot_policy::slot_type;
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<const K, V>;
  using init_type = std::pair<K, V>;

  static constexpr bool kConstantIterators = false;
  static constexpr bool kTriviallyRelocatable = kIsTriviallyRelocatable<value_type>;

  template <typename Allocator, typename... Args>
  static void construct(Allocator* alloc, slot_type* slot, Args&&... args) {
    slot_policy::construct(alloc, slot, std::forward<Args>(args)...);
  }
  template <typename Allocator>
  static void destroy(Allocator* alloc, slot_type* slot) {
    slot_policy::destroy(alloc, slot);
  }
  template <typename Allocator>
  static void transfer(Allocator* alloc, slot_type* new_slot, slot_type* old_slot) {
    slot_policy::transfer(alloc, new_slot, old_slot);
  }

  static value_type& element(slot_type* slot) { return slot_policy::element(slot); }
  static std::pair<K, V>& mutable_element(slot_type* slot) {
    return slot_policy::mutable_element(slot);
  }
  static const K& key(const slot_type* slot) { return slot_policy::key(slot); }

  template <typename F, typename... Args>
  static auto apply(F&& f, Args&&... args)
      -> decltype(DecomposePair(std::forward<F>(f), std::forward<Args>(args)...)) {
    return DecomposePair(std::forward<F>(f), std::forward<Args>(args)...);
  }
};

}  // namespace container_internal

template <typename K, typename V, typename Hash = container_internal::DefaultHashContainerHash<K>,
          typename Eq = container_internal::DefaultHashContainerEq<K>,
          typename Allocator = std::allocator<std::pair<const K, V>>>
class flat_hash_map
    : public container_internal::raw_hash_map<container_internal::FlatHashMapPolicy<K, V>, Hash, Eq,
                                              Allocator> {
  using Base = container_internal::raw_hash_map<container_internal::FlatHashMapPolicy<K, V>, Hash,
                                                Eq, Allocator>;

 public:
  using Base::Base;
  flat_hash_map() {}
};

// Erases every entry for which `pred` holds; returns how many were erased.
template <typename K, typename V, typename H, typename E, typename A, typename Predicate>
typename flat_hash_map<K, V, H, E, A>::size_type erase_if(flat_hash_map<K, V, H, E, A>& c,
                                                          Predicate pred) {
  return container_internal::HashtableFreeFunctionsAccess::EraseIf(pred, &c);
}

}  // namespace KVTx_corex
