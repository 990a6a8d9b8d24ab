#pragma once

// How the flat containers keep elements in their slots: construction through the allocator,
// slot transfer (move then destroy, or a byte copy for trivially relocatable types), and the
// decomposition of constructor arguments into the key to look up and the arguments to
// construct with, so that an insertion of an existing key constructs nothing.

#include <cstring>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace container_internal {

// Moving such a value and destroying the source is the same as copying its bytes.
template <typename T>
inline constexpr bool kIsTriviallyRelocatable = __is_trivially_relocatable(T);

template <typename T>
struct IsStdPair : std::false_type {};
template <typename A, typename B>
struct IsStdPair<std::pair<A, B>> : std::true_type {};

template <typename T>
struct IsStdTuple : std::false_type {};
template <typename... Ts>
struct IsStdTuple<std::tuple<Ts...>> : std::true_type {};

// The decomposers state their result type in their signature rather than deducing it from
// their body: a call that f does not accept (a key that converts only explicitly) must drop
// the decomposer from overload resolution, so that callers can probe for it and fall back on
// building the element first, instead of failing inside the body.

// Calls f(key, args...) for a set element built from one argument: the argument is the key.
template <typename F, typename Arg>
auto DecomposeValue(F&& f, Arg&& arg)
    -> decltype(std::forward<F>(f)(std::declval<const Arg&>(), std::forward<Arg>(arg))) {
  const auto& key = arg;
  return std::forward<F>(f)(key, std::forward<Arg>(arg));
}

// Calls f(key, piecewise_construct, key tuple, mapped tuple) for a map element built from a
// pair, from a key and a mapped value, or piecewise from a one-element key tuple.
template <typename F, typename P>
  requires IsStdPair<std::remove_cvref_t<P>>::value
auto DecomposePair(F&& f, P&& p)
    -> decltype(std::forward<F>(f)(std::declval<const decltype(p.first)&>(),
                                   std::piecewise_construct,
                                   std::forward_as_tuple(std::forward<P>(p).first),
                                   std::forward_as_tuple(std::forward<P>(p).second))) {
  const auto& key = p.first;
  return std::forward<F>(f)(key, std::piecewise_construct,
                            std::forward_as_tuple(std::forward<P>(p).first),
                            std::forward_as_tuple(std::forward<P>(p).second));
}

template <typename F, typename K, typename V>
auto DecomposePair(F&& f, K&& k, V&& v)
    -> decltype(std::forward<F>(f)(std::declval<const K&>(), std::piecewise_construct,
                                   std::forward_as_tuple(std::forward<K>(k)),
                                   std::forward_as_tuple(std::forward<V>(v)))) {
  const auto& key = k;
  return std::forward<F>(f)(key, std::piecewise_construct,
                            std::forward_as_tuple(std::forward<K>(k)),
                            std::forward_as_tuple(std::forward<V>(v)));
}

template <typename F, typename KT, typename VT>
  requires(IsStdTuple<std::remove_cvref_t<KT>>::value &&
           std::tuple_size_v<std::remove_cvref_t<KT>> == 1 &&
           IsStdTuple<std::remove_cvref_t<VT>>::value)
auto DecomposePair(F&& f, std::piecewise_construct_t, KT&& key_tuple, VT&& mapped_tuple)
    -> decltype(std::forward<F>(f)(std::get<0>(key_tuple), std::piecewise_construct,
                                   std::forward<KT>(key_tuple), std::forward<VT>(mapped_tuple))) {
  const auto& key = std::get<0>(key_tuple);
  return std::forward<F>(f)(key, std::piecewise_construct, std::forward<KT>(key_tuple),
                            std::forward<VT>(mapped_tuple));
}

// The slot of a flat map. The element is a pair<const K, V>; moving it between slots goes
// through the same bytes viewed as pair<K, V>, so that keys are moved instead of copied.
template <typename K, typename V>
union map_slot_type {
  map_slot_type() {}
  ~map_slot_type() = delete;

  std::pair<const K, V> value;
  std::pair<K, V> mutable_value;
};

template <typename K, typename V>
struct map_slot_policy {
  using slot_type = map_slot_type<K, V>;
  using value_type = std::pair<const K, V>;
  using mutable_value_type = std::pair<K, V>;

  static value_type& element(slot_type* slot) { return slot->value; }
  static const K& key(const slot_type* slot) { return slot->value.first; }

  // The element as a pair with a mutable key, for moving it out of the slot.
  static mutable_value_type& mutable_element(slot_type* slot) {
    return *std::launder(reinterpret_cast<mutable_value_type*>(std::addressof(slot->value)));
  }

  template <typename Allocator, typename... Args>
  static void construct(Allocator* alloc, slot_type* slot, Args&&... args) {
    std::allocator_traits<Allocator>::construct(*alloc, std::addressof(slot->value),
                                                std::forward<Args>(args)...);
  }

  template <typename Allocator>
  static void destroy(Allocator* alloc, slot_type* slot) {
    std::allocator_traits<Allocator>::destroy(*alloc, std::addressof(slot->value));
  }

  template <typename Allocator>
  static void transfer(Allocator* alloc, slot_type* new_slot, slot_type* old_slot) {
    if constexpr (kIsTriviallyRelocatable<value_type>) {
      std::memcpy(static_cast<void*>(new_slot), static_cast<const void*>(old_slot),
                  sizeof(slot_type));
    } else {
      construct(alloc, new_slot, std::move(mutable_element(old_slot)));
      destroy(alloc, old_slot);
    }
  }
};

}  // namespace container_internal
}  // namespace KVTx_corex
