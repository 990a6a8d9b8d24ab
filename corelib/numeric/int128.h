#pragma once

// Unsigned and signed 128-bit integers with the arithmetic of the built-in integer types:
// unsigned arithmetic wraps modulo 2^128, signed values are two's complement. Both are
// trivially copyable pairs of 64-bit words, low word first, so they can be stored and copied
// as plain bytes. The arithmetic maps onto the compiler's native 128-bit type.

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <type_traits>

namespace KVTx_corex {

class int128;

class alignas(unsigned __int128) uint128 {
 public:
  uint128() = default;

  constexpr uint128(int v) : uint128(static_cast<long long>(v)) {}
  constexpr uint128(unsigned int v) : lo_(v), hi_(0) {}
  constexpr uint128(long v) : uint128(static_cast<long long>(v)) {}
  constexpr uint128(unsigned long v) : lo_(v), hi_(0) {}
  constexpr uint128(long long v) : lo_(static_cast<uint64_t>(v)), hi_(v < 0 ? ~uint64_t{0} : 0) {}
  constexpr uint128(unsigned long long v) : lo_(v), hi_(0) {}
  constexpr uint128(__int128 v)
      : lo_(static_cast<uint64_t>(v)), hi_(static_cast<uint64_t>(v >> 64)) {}
  constexpr uint128(unsigned __int128 v)
      : lo_(static_cast<uint64_t>(v)), hi_(static_cast<uint64_t>(v >> 64)) {}
  constexpr uint128(int128 v);

  // Truncates toward zero. NaN and values below zero give 0, values of 2^128 or more the
  // largest value.
  explicit uint128(float v);
  explicit uint128(double v);
  explicit uint128(long double v);

  constexpr explicit operator bool() const { return lo_ != 0 || hi_ != 0; }
  constexpr explicit operator char() const { return static_cast<char>(lo_); }
  constexpr explicit operator signed char() const { return static_cast<signed char>(lo_); }
  constexpr explicit operator unsigned char() const { return static_cast<unsigned char>(lo_); }
  constexpr explicit operator char16_t() const { return static_cast<char16_t>(lo_); }
  constexpr explicit operator char32_t() const { return static_cast<char32_t>(lo_); }
  constexpr explicit operator wchar_t() const { return static_cast<wchar_t>(lo_); }
  constexpr explicit operator short() const { return static_cast<short>(lo_); }
  constexpr explicit operator unsigned short() const { return static_cast<unsigned short>(lo_); }
  constexpr explicit operator int() const { return static_cast<int>(lo_); }
  constexpr explicit operator unsigned int() const { return static_cast<unsigned int>(lo_); }
  constexpr explicit operator long() const { return static_cast<long>(lo_); }
  constexpr explicit operator unsigned long() const { return static_cast<unsigned long>(lo_); }
  constexpr explicit operator long long() const { return static_cast<long long>(lo_); }
  constexpr explicit operator unsigned long long() const {
    return static_cast<unsigned long long>(lo_);
  }
  constexpr explicit operator __int128() const { return static_cast<__int128>(native()); }
  constexpr explicit operator unsigned __int128() const { return native(); }
  explicit operator float() const { return static_cast<float>(native()); }
  explicit operator double() const { return static_cast<double>(native()); }
  explicit operator long double() const { return static_cast<long double>(native()); }

  uint128& operator+=(uint128 other) { return *this = native() + other.native(); }
  uint128& operator-=(uint128 other) { return *this = native() - other.native(); }
  uint128& operator*=(uint128 other) { return *this = native() * other.native(); }
  uint128& operator/=(uint128 other) { return *this = native() / other.native(); }
  uint128& operator%=(uint128 other) { return *this = native() % other.native(); }
  uint128& operator&=(uint128 other) { return *this = native() & other.native(); }
  uint128& operator|=(uint128 other) { return *this = native() | other.native(); }
  uint128& operator^=(uint128 other) { return *this = native() ^ other.native(); }
  uint128& operator<<=(int amount) { return *this = native() << amount; }
  uint128& operator>>=(int amount) { return *this = native() >> amount; }
  uint128& operator++() { return *this += 1; }
  uint128& operator--() { return *this -= 1; }
  uint128 operator++(int) {
    uint128 tmp = *this;
    *this += 1;
    return tmp;
  }
  uint128 operator--(int) {
    uint128 tmp = *this;
    *this -= 1;
    return tmp;
  }

  friend constexpr uint64_t Uint128Low64(uint128 v) { return v.lo_; }
  friend constexpr uint64_t Uint128High64(uint128 v) { return v.hi_; }
  friend constexpr uint128 MakeUint128(uint64_t high, uint64_t low);

  // Decimal digits.
  std::string ToString() const;

  constexpr unsigned __int128 native() const {
    return (static_cast<unsigned __int128>(hi_) << 64) | lo_;
  }

 private:
  constexpr uint128(uint64_t high, uint64_t low, int /*tag*/) : lo_(low), hi_(high) {}

  uint64_t lo_;
  uint64_t hi_;
};

constexpr uint128 MakeUint128(uint64_t high, uint64_t low) {
  return uint128(high, low, 0);
}
constexpr uint128 Uint128Max() {
  return MakeUint128(~uint64_t{0}, ~uint64_t{0});
}

// The value in the base, show-base, uppercase, width, fill and adjustment of the stream.
std::ostream& operator<<(std::ostream& os, uint128 v);

class alignas(__int128) int128 {
 public:
  int128() = default;

  constexpr int128(int v) : int128(static_cast<long long>(v)) {}
  constexpr int128(unsigned int v) : lo_(v), hi_(0) {}
  constexpr int128(long v) : int128(static_cast<long long>(v)) {}
  constexpr int128(unsigned long v) : lo_(v), hi_(0) {}
  constexpr int128(long long v) : lo_(static_cast<uint64_t>(v)), hi_(v < 0 ? -1 : 0) {}
  constexpr int128(unsigned long long v) : lo_(v), hi_(0) {}
  constexpr int128(__int128 v)
      : lo_(static_cast<uint64_t>(v)), hi_(static_cast<int64_t>(v >> 64)) {}
  constexpr explicit int128(unsigned __int128 v)
      : lo_(static_cast<uint64_t>(v)), hi_(static_cast<int64_t>(v >> 64)) {}
  constexpr explicit int128(uint128 v)
      : lo_(Uint128Low64(v)), hi_(static_cast<int64_t>(Uint128High64(v))) {}

  // Truncates toward zero. NaN gives 0; values beyond the range give the nearest limit.
  explicit int128(float v);
  explicit int128(double v);
  explicit int128(long double v);

  constexpr explicit operator bool() const { return lo_ != 0 || hi_ != 0; }
  constexpr explicit operator char() const { return static_cast<char>(lo_); }
  constexpr explicit operator signed char() const { return static_cast<signed char>(lo_); }
  constexpr explicit operator unsigned char() const { return static_cast<unsigned char>(lo_); }
  constexpr explicit operator char16_t() const { return static_cast<char16_t>(lo_); }
  constexpr explicit operator char32_t() const { return static_cast<char32_t>(lo_); }
  constexpr explicit operator wchar_t() const { return static_cast<wchar_t>(lo_); }
  constexpr explicit operator short() const { return static_cast<short>(lo_); }
  constexpr explicit operator unsigned short() const { return static_cast<unsigned short>(lo_); }
  constexpr explicit operator int() const { return static_cast<int>(lo_); }
  constexpr explicit operator unsigned int() const { return static_cast<unsigned int>(lo_); }
  constexpr explicit operator long() const { return static_cast<long>(lo_); }
  constexpr explicit operator unsigned long() const { return static_cast<unsigned long>(lo_); }
  constexpr explicit operator long long() const { return static_cast<long long>(lo_); }
  constexpr explicit operator unsigned long long() const {
    return static_cast<unsigned long long>(lo_);
  }
  constexpr explicit operator __int128() const { return native(); }
  constexpr explicit operator unsigned __int128() const {
    return static_cast<unsigned __int128>(native());
  }
  explicit operator float() const { return static_cast<float>(native()); }
  explicit operator double() const { return static_cast<double>(native()); }
  explicit operator long double() const { return static_cast<long double>(native()); }

  // Overflow wraps (two's complement) instead of being undefined.
  int128& operator+=(int128 other) { return *this = Wrap(UNative() + other.UNative()); }
  int128& operator-=(int128 other) { return *this = Wrap(UNative() - other.UNative()); }
  int128& operator*=(int128 other) { return *this = Wrap(UNative() * other.UNative()); }
  int128& operator/=(int128 other) { return *this = native() / other.native(); }
  int128& operator%=(int128 other) { return *this = native() % other.native(); }
  int128& operator&=(int128 other) { return *this = native() & other.native(); }
  int128& operator|=(int128 other) { return *this = native() | other.native(); }
  int128& operator^=(int128 other) { return *this = native() ^ other.native(); }
  int128& operator<<=(int amount) { return *this = Wrap(UNative() << amount); }
  int128& operator>>=(int amount) { return *this = native() >> amount; }
  int128& operator++() { return *this += 1; }
  int128& operator--() { return *this -= 1; }
  int128 operator++(int) {
    int128 tmp = *this;
    *this += 1;
    return tmp;
  }
  int128 operator--(int) {
    int128 tmp = *this;
    *this -= 1;
    return tmp;
  }

  friend constexpr uint64_t Int128Low64(int128 v) { return v.lo_; }
  friend constexpr int64_t Int128High64(int128 v) { return v.hi_; }
  friend constexpr int128 MakeInt128(int64_t high, uint64_t low);

  // "-" and the decimal magnitude for negative values, the decimal digits otherwise.
  std::string ToString() const;

  constexpr __int128 native() const {
    return static_cast<__int128>((static_cast<unsigned __int128>(hi_) << 64) | lo_);
  }

 private:
  constexpr int128(int64_t high, uint64_t low, int /*tag*/) : lo_(low), hi_(high) {}
  constexpr unsigned __int128 UNative() const { return static_cast<unsigned __int128>(native()); }
  static constexpr int128 Wrap(unsigned __int128 v) { return int128(v); }

  uint64_t lo_;
  int64_t hi_;
};

constexpr int128 MakeInt128(int64_t high, uint64_t low) {
  return int128(high, low, 0);
}
constexpr int128 Int128Max() {
  return MakeInt128(std::numeric_limits<int64_t>::max(), ~uint64_t{0});
}
constexpr int128 Int128Min() {
  return MakeInt128(std::numeric_limits<int64_t>::min(), 0);
}

// Decimal unless the stream asks for hexadecimal or octal, which print the two's-complement
// bits; honours show-positive, width, fill and adjustment.
std::ostream& operator<<(std::ostream& os, int128 v);

constexpr uint128::uint128(int128 v)
    : lo_(Int128Low64(v)), hi_(static_cast<uint64_t>(Int128High64(v))) {}

// Arithmetic, comparison and bit operators with the semantics of the built-in types. Mixed
// operands convert to the 128-bit type through the implicit constructors.
#define KVTX_INT128_BINARY_OPS(T)                                                                  \
  inline T operator+(T a, T b) {                                                                   \
    return a += b;                                                                                 \
  }                                                                                                \
  inline T operator-(T a, T b) {                                                                   \
    return a -= b;                                                                                 \
  }                                                                                                \
  inline T operator*(T a, T b) {                                                                   \
    return a *= b;                                                                                 \
  }                                                                                                \
  inline T operator/(T a, T b) {                                                                   \
    return a /= b;                                                                                 \
  }                                                                                                \
  inline T operator%(T a, T b) {                                                                   \
    return a %= b;                                                                                 \
  }                                                                                                \
  inline T operator&(T a, T b) {                                                                   \
    return a &= b;                                                                                 \
  }                                                                                                \
  inline T operator|(T a, T b) {                                                                   \
    return a |= b;                                                                                 \
  }                                                                                                \
  inline T operator^(T a, T b) {                                                                   \
    return a ^= b;                                                                                 \
  }                                                                                                \
  inline T operator<<(T a, int amount) {                                                           \
    return a <<= amount;                                                                           \
  }                                                                                                \
  inline T operator>>(T a, int amount) {                                                           \
    return a >>= amount;                                                                           \
  }                                                                                                \
  constexpr bool operator==(T a, T b) {                                                            \
    return a.native() == b.native();                                                               \
  }                                                                                                \
  constexpr auto operator<=>(T a, T b) {                                                           \
    return a.native() <=> b.native();                                                              \
  }                                                                                                \
  constexpr bool operator!(T a) {                                                                  \
    return !a.native();                                                                            \
  }

KVTX_INT128_BINARY_OPS(uint128)
KVTX_INT128_BINARY_OPS(int128)
#undef KVTX_INT128_BINARY_OPS

inline uint128 operator-(uint128 v) {
  return uint128(-v.native());
}
inline uint128 operator+(uint128 v) {
  return v;
}
inline uint128 operator~(uint128 v) {
  return uint128(~v.native());
}
inline int128 operator-(int128 v) {
  return int128(-static_cast<unsigned __int128>(v.native()));
}
inline int128 operator+(int128 v) {
  return v;
}
inline int128 operator~(int128 v) {
  return int128(~v.native());
}

}  // namespace KVTx_corex

template <>
class std::numeric_limits<KVTx_corex::uint128> {
 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = false;
  static constexpr bool is_integer = true;
  static constexpr bool is_exact = true;
  static constexpr bool has_infinity = false;
  static constexpr bool has_quiet_NaN = false;
  static constexpr bool has_signaling_NaN = false;
  static constexpr bool is_bounded = true;
  static constexpr bool is_modulo = true;
  static constexpr int digits = 128;
  static constexpr int digits10 = 38;
  static constexpr int radix = 2;
  static constexpr KVTx_corex::uint128 min() { return 0; }
  static constexpr KVTx_corex::uint128 lowest() { return 0; }
  static constexpr KVTx_corex::uint128 max() { return KVTx_corex::Uint128Max(); }
};

template <>
class std::numeric_limits<KVTx_corex::int128> {
 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool is_integer = true;
  static constexpr bool is_exact = true;
  static constexpr bool has_infinity = false;
  static constexpr bool has_quiet_NaN = false;
  static constexpr bool has_signaling_NaN = false;
  static constexpr bool is_bounded = true;
  static constexpr bool is_modulo = false;
  static constexpr int digits = 127;
  static constexpr int digits10 = 38;
  static constexpr int radix = 2;
  static constexpr KVTx_corex::int128 min() { return KVTx_corex::Int128Min(); }
  static constexpr KVTx_corex::int128 lowest() { return KVTx_corex::Int128Min(); }
  static constexpr KVTx_corex::int128 max() { return KVTx_corex::Int128Max(); }
};
