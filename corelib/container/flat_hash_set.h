#pragma once

// flat_hash_set: an unordered set that stores its elements inline in one open-addressing
// array (see internal/raw_hash_set.h for the guarantees). Sets whose element is at most 16
// bytes hold a single element without allocating.
//
// Elements move when the table grows: pointers and references to them are invalidated by
// insertion. Iteration order is unspecified and differs between tables and between runs.

#include "corelib/container/internal/container_memory.h"
#include "corelib/container/internal/hash_function_defaults.h"
#include "corelib/container/internal/raw_hash_set.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace container_internal {

template <typename T>
struct FlatHashSetPolicy {
  using slot_type = T;
  using key_type = T;
  using value_type = T;
  using init_type = T;

  static constexpr bool kConstantIterators = true;
  static constexpr bool kTriviallyRelocatable = kIsTriviallyRelocatable<T>;

  template <typename Allocator, typename... Args>
  static void construct(Allocator* alloc, slot_type* slot, Args&&... args) {
    std::allocator_traits<Allocator>::construct(*alloc, slot, std::forward<Args>(args)...);
  }

  template <typename Allocator>
  static void destroy(Allocator* alloc, slot_type* slot) {
    std::allocator_traits<Allocator>::destroy(*alloc, slot);
  }

  template <typename Allocator>
  static void transfer(Allocator* alloc, slot_type* new_slot, slot_type* old_slot) {
    if constexpr (kTriviallyRelocatable) {
      std::memcpy(static_cast<void*>(new_slot), static_cast<const void*>(old_slot), sizeof(T));
    } else {
      construct(alloc, new_slot, std::move(*old_slot));
      destroy(alloc, old_slot);
    }
  }

  static T& element(slot_type* slot) { return *slot; }
  static const T& key(const slot_type* slot) { return *slot; }

  template <typename F, typename... Args>
  static auto apply(F&& f, Args&&... args)
      -> decltype(DecomposeValue(std::forward<F>(f), std::forward<Args>(args)...)) {
    return DecomposeValue(std::forward<F>(f), std::forward<Args>(args)...);
  }
};

}  // namespace container_internal

template <typename T, typename Hash = container_internal::DefaultHashContainerHash<T>,
          typename Eq = container_internal::DefaultHashContainerEq<T>,
          typename Allocator = std::allocator<T>>
class flat_hash_set
    : public container_internal::raw_hash_set<container_internal::FlatHashSetPolicy<T>, Hash, Eq,
                                              Allocator> {
  using Base = container_internal::raw_hash_set<container_internal::FlatHashSetPolicy<T>, Hash, Eq,
                                                Allocator>;

 public:
  using Base::Base;
  flat_hash_set() {}
};

// Erases every element for which `pred` holds; returns how many were erased.
template <typename T, typename H, typename E, typename A, typename Predicate>
typename flat_hash_set<T, H, E, A>::size_type erase_if(flat_hash_set<T, H, E, A>& c,
                                                       Predicate pred) {
  return container_internal::HashtableFreeFunctionsAccess::EraseIf(pred, &c);
}

}  // namespace KVTx_corex
