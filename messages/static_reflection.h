#pragma once

// Field-by-field equality and hashing of generated messages, without run-time reflection. A
// message type whose schema sets `option static_equality = true;` gets a specialisation of
// internal_equal::Impl<T> from the schema compiler: a fold over its fields in number order,
// inlined down to compares, multiplies and the byte-string hash. Extensions and unknown fields
// never take part.
//
//   EqualIgnoringExtensions(a, b)       the same fields set, with equal values; repeated fields
//                                       element by element, in order
//   EquivalentIgnoringExtensions(a, b)  equal when an unset field counts as its default
//   Approximately...                    the same as the two above for types without floating
//                                       point fields (the only ones the compiler folds)
//   HashIgnoringExtensions(m, depth)    from the seed below: per field, its number, its value
//                                       when set and a presence marker; then the depth
//
// Equal messages hash alike; messages that are only equivalent may not, so the equivalent
// modes are never paired with this hash in a container. Hashes start from the process seed
// and differ between runs: they are never stored or sent. Every function only reads the
// messages, so any thread may call them while nobody changes the messages.

#include "corelib/hash/internal/hash.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace KVTx_proto2 {
namespace static_reflection {
namespace internal_equal {

// Specialised by generated code for each message type with static equality.
template <typename T>
struct Impl;

// What the fold of one nesting level hashes: a message and how deep it sits (0 for the message
// a caller hashes).
template <typename T>
struct HashableWrapper {
  const T& message;
  int32_t depth;

  KVTx_corex::hash_internal::MixingHashState Hash(
      KVTx_corex::hash_internal::MixingHashState state) const {
    return Impl<T>::Fold(std::move(state), message, depth);
  }

  template <typename H>
  friend H CorexHashValue(H state, const HashableWrapper& wrapper) {
    return wrapper.Hash(std::move(state));
  }
};

// The seed the folds start from: the process seed, unless a test fixed one.
uint64_t HashSeed();

// Makes HashSeed() return `seed` while the object lives, so that a test can compare hashes with
// values computed elsewhere. Not for use while another thread hashes.
class ScopedHashSeedForTest {
 public:
  explicit ScopedHashSeedForTest(uint64_t seed);
  ~ScopedHashSeedForTest();
  ScopedHashSeedForTest(const ScopedHashSeedForTest&) = delete;
  ScopedHashSeedForTest& operator=(const ScopedHashSeedForTest&) = delete;

 private:
  std::optional<uint64_t> previous_;
};

// The fold's steps, in the terms of the mixing state: Mix(state XOR word).
inline KVTx_corex::hash_internal::MixingHashState Combine(
    KVTx_corex::hash_internal::MixingHashState state, uint64_t word) {
  return KVTx_corex::hash_internal::MixingHashState::combine_raw(std::move(state), word);
}

// The presence marker of a field that has presence: all bits inverted before the mix when set.
inline KVTx_corex::hash_internal::MixingHashState CombinePresence(
    KVTx_corex::hash_internal::MixingHashState state, bool set) {
  return Combine(std::move(state), set ? ~uint64_t{0} : uint64_t{0});
}

}  // namespace internal_equal

// Function objects for hash containers keyed by messages.
template <typename T>
struct HasherIgnoringExtensions {
  size_t operator()(const T& message) const {
    return static_cast<size_t>(internal_equal::Impl<T>::HashIgnoringExtensions(message, 0));
  }
};

template <typename T>
struct EqIgnoringExtensions {
  bool operator()(const T& a, const T& b) const {
    return internal_equal::Impl<T>::EqualIgnoringExtensions(a, b);
  }
};

}  // namespace static_reflection
}  // namespace KVTx_proto2
