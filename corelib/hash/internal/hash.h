#pragma once

// The mixing hash behind the hash containers. A 64-bit state absorbs values one at a time:
// each word is XORed in and folded through a 64x64->128-bit multiplication (Mix), and byte
// ranges go through a length-classed routine. The state starts from a per-process seed (or a
// per-table seed inside the containers), so values differ between runs and must never be
// stored or sent anywhere.
//
// A type becomes hashable by providing, next to it (found by argument-dependent lookup):
//
//   template <typename H>
//   friend H CorexHashValue(H state, const Key& key) {
//     return H::combine(std::move(state), key.a, key.b, key.name);
//   }
//
// Fields enter in the order given. How built-in types enter the state:
//   - integers and enumerations: zero-extended to 64 bits (a signed -1 of 32 bits enters as
//     0xFFFFFFFF);
//   - bool: a word of all ones when true, zero when false;
//   - float and double: their bit pattern (zero-extended), with -0 taken as +0;
//   - pointers (and the pointer held by a unique_ptr or shared_ptr): the address;
//   - strings and string views: their bytes only, no separate length word (the length class
//     and a length-dependent salt still separate lengths);
//   - pairs and tuples: field by field;
//   - optionals: the value when present, then the presence flag as a bool;
//   - variants: the active alternative, then the index as a 64-bit number (all ones when the
//     variant is valueless).

#include "corelib/hash/internal/low_level_hash.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace KVTx_corex {
namespace hash_internal {

// The mixing multiplier.
inline constexpr uint64_t kMul = 0x79d5f9e0de1e8cf5ULL;

// Five words of the fraction of pi. Short byte ranges XOR in the 8 bytes found `length`
// bytes into this table (salt(length), lengths 0 to 32), so that ranges of different lengths
// whose padded words agree still hash apart.
inline constexpr uint64_t kStaticRandomData[5] = {
    0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL, 0xa4093822299f31d0ULL,
    0x082efa98ec4e6c89ULL, 0x452821e638d01377ULL,
};

inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

inline uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// The 128-bit product of a and b folded to 64 bits (low half XOR high half).
inline uint64_t Mix(uint64_t a, uint64_t b) {
  const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}

// salt(n): the unaligned little-endian word n bytes into kStaticRandomData (n <= 32).
inline uint64_t Salt(size_t n) {
  return Load64(reinterpret_cast<const unsigned char*>(kStaticRandomData) + n);
}

// Ranges of 0 to 8 bytes.
inline uint64_t CombineSmallContiguousImpl(uint64_t state, const unsigned char* first, size_t len) {
  uint64_t v;
  if (len >= 4) {
    v = (static_cast<uint64_t>(Load32(first)) << 32) | Load32(first + len - 4);
  } else if (len > 0) {
    v = (static_cast<uint64_t>(first[0]) << 16) | (static_cast<uint64_t>(first[len >> 1]) << 8) |
        first[len - 1];
  } else {
    v = 0x57;
  }
  return Mix(state ^ v ^ Salt(len), kMul);
}

// Ranges of 9 to 16 bytes.
inline uint64_t CombineContiguousImpl9to16(uint64_t state, const unsigned char* first, size_t len) {
  return Mix(state ^ Load64(first) ^ Salt(len), Load64(first + len - 8) ^ kMul);
}

// Ranges of 17 to 32 bytes.
inline uint64_t CombineContiguousImpl17to32(uint64_t state, const unsigned char* first,
                                            size_t len) {
  const uint64_t t = state ^ Salt(len);
  return Mix(t ^ Load64(first + 8), Load64(first) ^ kStaticRandomData[1]) ^
         Mix(t ^ Load64(first + len - 8), Load64(first + len - 16) ^ kStaticRandomData[3]);
}

// Ranges above 32 bytes on 64-bit platforms: LowLevelHashLenGt32 up to 1024 bytes; longer
// ranges in 1024-byte chunks, the rest by the short-range rules.
uint64_t CombineLargeContiguousImplOn64BitLengthGt32(const unsigned char* first, size_t len,
                                                     uint64_t state);

// Ranges above 8 bytes on 32-bit platforms (CityHash32 of the bytes mixed with the length).
uint64_t CombineLargeContiguousImplOn32BitLengthGt8(const unsigned char* first, size_t len,
                                                    uint64_t state);

// The 64-bit form.
inline uint64_t CombineContiguousImpl(uint64_t state, const unsigned char* first, size_t len,
                                      std::integral_constant<int, 8>) {
  if (len <= 8) return CombineSmallContiguousImpl(state, first, len);
  if (len <= 16) return CombineContiguousImpl9to16(state, first, len);
  if (len <= 32) return CombineContiguousImpl17to32(state, first, len);
  return CombineLargeContiguousImplOn64BitLengthGt32(first, len, state);
}

// The 32-bit form, used when size_t has 4 bytes; present for completeness on this platform.
inline uint64_t CombineContiguousImpl(uint64_t state, const unsigned char* first, size_t len,
                                      std::integral_constant<int, 4>) {
  if (len <= 8) return CombineSmallContiguousImpl(state, first, len);
  return CombineLargeContiguousImplOn32BitLengthGt8(first, len, state);
}

// Shared front end of hash states: `combine` feeds values in order through their
// CorexHashValue overloads.
template <typename H>
class HashStateBase {
 public:
  template <typename T, typename... Ts>
  static H combine(H state, const T& value, const Ts&... values);
  static H combine(H state) { return state; }
};

// The hash state of the containers: one 64-bit word.
class MixingHashState : public HashStateBase<MixingHashState> {
 public:
  // The process seed: a pointer whose value is its own address, so it is fixed for a run and
  // changes between runs with address-space randomisation.
  static constexpr const void* kSeed = &kSeed;

  MixingHashState(MixingHashState&&) = default;
  MixingHashState& operator=(MixingHashState&&) = default;

  // Mixes a byte range: its bytes only, its length entering through the salt.
  static MixingHashState combine_contiguous(MixingHashState state, const unsigned char* first,
                                            size_t size) {
    return MixingHashState(CombineContiguousImpl(state.state_, first, size,
                                                 std::integral_constant<int, sizeof(size_t)>{}));
  }

  // Mixes one 64-bit word: state = Mix(state XOR word).
  static MixingHashState combine_raw(MixingHashState state, uint64_t word) {
    return MixingHashState(Mix(state.state_ ^ word, kMul));
  }

  using HashStateBase::combine;

  // The hash of `value` from the process seed.
  template <typename T>
  static size_t hash(const T& value) {
    return hash_with_seed(value, reinterpret_cast<uintptr_t>(kSeed));
  }

  // The hash of `value` from an explicit starting state.
  template <typename T>
  static size_t hash_with_seed(const T& value, size_t seed) {
    return combine(MixingHashState(seed), value).state_;
  }

 private:
  explicit MixingHashState(uint64_t state) : state_(state) {}

  uint64_t state_;
};

// Built-in recipes. Declared in this namespace so that argument-dependent lookup through the
// state type finds them for every key type.

template <typename H, typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
H CorexHashValue(H state, T value) {
  return H::combine_raw(std::move(state),
                        static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value)));
}

template <typename H, typename T>
  requires std::is_enum_v<T>
H CorexHashValue(H state, T value) {
  using U = std::make_unsigned_t<std::underlying_type_t<T>>;
  return H::combine_raw(std::move(state), static_cast<uint64_t>(static_cast<U>(value)));
}

template <typename H, typename B>
  requires std::is_same_v<B, bool>
H CorexHashValue(H state, B value) {
  return H::combine_raw(std::move(state), value ? ~uint64_t{0} : uint64_t{0});
}

template <typename H, typename F>
  requires(std::is_same_v<F, float> || std::is_same_v<F, double>)
H CorexHashValue(H state, F value) {
  using Bits = std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>;
  // -0 and +0 compare equal, so they must hash equal.
  const F normalised = value == 0 ? F{0} : value;
  return H::combine_raw(std::move(state), static_cast<uint64_t>(std::bit_cast<Bits>(normalised)));
}

template <typename H, typename T>
H CorexHashValue(H state, T* ptr) {
  return H::combine_raw(std::move(state), static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ptr)));
}

template <typename H, typename T, typename D>
H CorexHashValue(H state, const std::unique_ptr<T, D>& ptr) {
  return H::combine(std::move(state), ptr.get());
}

template <typename H, typename T>
H CorexHashValue(H state, const std::shared_ptr<T>& ptr) {
  return H::combine(std::move(state), ptr.get());
}

template <typename H, typename Traits>
H CorexHashValue(H state, std::basic_string_view<char, Traits> str) {
  return H::combine_contiguous(std::move(state), reinterpret_cast<const unsigned char*>(str.data()),
                               str.size());
}

template <typename H, typename Traits, typename Alloc>
H CorexHashValue(H state, const std::basic_string<char, Traits, Alloc>& str) {
  return H::combine_contiguous(std::move(state), reinterpret_cast<const unsigned char*>(str.data()),
                               str.size());
}

template <typename H, typename T1, typename T2>
H CorexHashValue(H state, const std::pair<T1, T2>& p) {
  return H::combine(std::move(state), p.first, p.second);
}

template <typename H, typename... Ts>
H CorexHashValue(H state, const std::tuple<Ts...>& t) {
  return std::apply(
      [&state](const Ts&... fields) { return H::combine(std::move(state), fields...); }, t);
}

template <typename H, typename T>
H CorexHashValue(H state, const std::optional<T>& opt) {
  if (opt) state = H::combine(std::move(state), *opt);
  return H::combine(std::move(state), opt.has_value());
}

template <typename H, typename... Ts>
H CorexHashValue(H state, const std::variant<Ts...>& v) {
  if (!v.valueless_by_exception()) {
    state = std::visit(
        [&state](const auto& alternative) { return H::combine(std::move(state), alternative); }, v);
  }
  // variant_npos is all ones, as a valueless variant's index must enter.
  return H::combine(std::move(state), static_cast<uint64_t>(v.index()));
}

template <typename H>
template <typename T, typename... Ts>
H HashStateBase<H>::combine(H state, const T& value, const Ts&... values) {
  return H::combine(CorexHashValue(std::move(state), value), values...);
}

// The default hasher. Called as a function object it starts from the process seed; the hash
// containers call hash_with_seed with their per-table seed instead (see HashWithSeed).
template <typename T>
struct Hash {
  size_t operator()(const T& value) const { return MixingHashState::hash(value); }
  size_t hash_with_seed(const T& value, size_t seed) const {
    return MixingHashState::hash_with_seed(value, seed);
  }
};

// Computes a default hasher's value for a key starting from the given seed. A hasher is a
// default one when it offers hash_with_seed; the containers XOR their seed into the value of
// any other hasher instead.
struct HashWithSeed {
  template <typename Hasher, typename T>
  static size_t hash(const Hasher& hasher, const T& value, size_t seed) {
    return hasher.hash_with_seed(value, seed);
  }
};

}  // namespace hash_internal
}  // namespace KVTx_corex
