#pragma once

// The hash and equality functors the containers use when none is given:
//   - strings and string views: StringHash and StringEq, which accept std::string,
//     std::string_view and const char* alike, so lookups need no string;
//   - pointers and smart pointers: HashEq<T*>, hashing and comparing the address held, and
//     accepting raw, const and smart pointers alike;
//   - anything else: KVTx_corex::Hash<T> and std::equal_to<T>.
// StringHash and Hash<T> are default hashers (they start from the table's seed); the pointer
// hasher starts from the process seed and the table XORs its seed in.

#include "corelib/hash/internal/hash.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace KVTx_corex {
namespace container_internal {

struct StringHash {
  using is_transparent = void;

  size_t operator()(std::string_view v) const { return hash_internal::Hash<std::string_view>{}(v); }
  size_t hash_with_seed(std::string_view v, size_t seed) const {
    return hash_internal::Hash<std::string_view>{}.hash_with_seed(v, seed);
  }
};

struct StringEq {
  using is_transparent = void;

  bool operator()(std::string_view lhs, std::string_view rhs) const { return lhs == rhs; }
};

template <typename T, typename E = void>
struct HashEq {
  using Hash = hash_internal::Hash<T>;
  using Eq = std::equal_to<T>;
};

template <typename T>
struct HashEq<T*> {
  // The address a key holds, whatever pointer type carries it.
  static const T* ToPtr(const T* ptr) { return ptr; }
  template <typename U, typename D>
  static const T* ToPtr(const std::unique_ptr<U, D>& ptr) {
    return ptr.get();
  }
  template <typename U>
  static const T* ToPtr(const std::shared_ptr<U>& ptr) {
    return ptr.get();
  }

  struct Hash {
    using is_transparent = void;
    template <typename U>
    size_t operator()(const U& ptr) const {
      return hash_internal::Hash<const T*>{}(HashEq::ToPtr(ptr));
    }
  };

  struct Eq {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return HashEq::ToPtr(a) == HashEq::ToPtr(b);
    }
  };
};

template <typename T, typename D>
struct HashEq<std::unique_ptr<T, D>> : HashEq<T*> {};
template <typename T>
struct HashEq<std::shared_ptr<T>> : HashEq<T*> {};

template <>
struct HashEq<std::string> {
  using Hash = StringHash;
  using Eq = StringEq;
};
template <>
struct HashEq<std::string_view> {
  using Hash = StringHash;
  using Eq = StringEq;
};

template <typename T>
using DefaultHashContainerHash = typename HashEq<T>::Hash;
template <typename T>
using DefaultHashContainerEq = typename HashEq<T>::Eq;

}  // namespace container_internal
}  // namespace KVTx_corex
