#pragma once

// Two byte encodings of unsigned integers.
//
// `Varint`: base 128, least significant group first, the top bit of each byte set on every
// byte but the last (the message wire format's varints). Up to 5 bytes for 32 bits, 10 for 64.
//
// `PrefixVarint`: the count of leading one-bits of the first byte gives the length, the rest of
// the first byte holds the lowest bits of the value and the following bytes the rest,
// little-endian, so a reader knows the whole length from the first byte. Up to 5 bytes for 32
// bits, 9 for 64. The 32-bit and 64-bit forms differ from 2^28 on; a stream is read with the
// width it was written with.
//
// Encoders return the position just after the value; parsers return the position after the
// value, or null on failure, leaving the output untouched.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

class Varint {
 public:
  static constexpr int kMax32 = 5;
  static constexpr int kMax64 = 10;

  // `dst` must have room for kMax32 (kMax64) bytes.
  static char* KVTx_Encode32(char* dst, uint32_t v) {
    auto* p = reinterpret_cast<uint8_t*>(dst);
    while (v >= 0x80) {
      *p++ = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return reinterpret_cast<char*>(p);
  }
  static char* KVTx_Encode64(char* dst, uint64_t v);

  // The slow halves of the parses, for a first byte with its top bit set (callers take a
  // single-byte value themselves). The bytes of the value must be readable: these take no
  // limit. Fail on a fifth byte above 15 (32 bits) or a tenth byte above 1 (64 bits).
  static const char* KVTx_Parse32Fallback(const char* p, uint32_t* out);
  static const char* Parse64Fallback(const char* p, uint64_t* out);

  // Reads nothing at or beyond `limit`.
  static const char* KVTx_Parse64WithLimit(const char* p, const char* limit, uint64_t* out);

  // Parse (or only locate) the varint whose last byte lies just before `ptr`, never looking
  // before `base`; return the varint's first byte.
  static const char* Parse32BackwardSlow(const char* ptr, const char* base, uint32_t* out);
  static const char* Parse64BackwardSlow(const char* ptr, const char* base, uint64_t* out);
  static const char* Skip32BackwardSlow(const char* ptr, const char* base);
  static const char* Skip64BackwardSlow(const char* ptr, const char* base);

  static void KVTx_Append32Slow(std::string* s, uint32_t v);
  static void Append64Slow(std::string* s, uint64_t v);
};

class PrefixVarint {
 public:
  static constexpr int kMax32 = 5;
  static constexpr int kMax64 = 9;

  // Fast encoders: they store whole little-endian words and may write past the encoded
  // length (up to kMax32 or kMax64 bytes in all); bytes after the returned end are unspecified.
  static char* KVTx_Encode32(char* dst, uint32_t v);
  static char* KVTx_Encode64(char* dst, uint64_t v);

  // Write exactly the encoded bytes.
  static char* SafeEncode32(char* dst, uint32_t v);
  static char* SafeEncode64(char* dst, uint64_t v);
  static inline char* SafeEncode64Inline(char* dst, uint64_t v);

  static void KVTx_Append32Slow(std::string* s, uint32_t v);
  static void Append64Slow(std::string* s, uint64_t v);

  // Decode from the first byte at `p`, already read as `first`. Meant for the forms of three
  // bytes or more (callers decode a first byte below 0xC0 themselves), but correct for all.
  // No first byte is invalid; the bytes the first byte calls for must be readable.
  static const char* KVTx_Parse32Fallback(uint32_t first, const char* p, uint32_t* out);
  static const char* Parse64Fallback(uint64_t first, const char* p, uint64_t* out);

  // Decodes `n` consecutive 32-bit values into out[0..n).
  static const char* Parse32Multi(const char* p, int n, uint32_t* out);

  // Encoded lengths, from the first byte or from the value.
  static int Length32FromFirstByte(uint8_t first) {
    return first < 0x80 ? 1 : first < 0xC0 ? 2 : first < 0xE0 ? 3 : first < 0xF0 ? 4 : 5;
  }
  static int Length64FromFirstByte(uint8_t first) {
    if (first < 0xF0) return Length32FromFirstByte(first);
    return first <= 0xF7 ? 5 : first <= 0xFB ? 6 : first <= 0xFD ? 7 : first == 0xFE ? 8 : 9;
  }
  static int Length32(uint32_t v) {
    return v < (1u << 7) ? 1 : v < (1u << 14) ? 2 : v < (1u << 21) ? 3 : v < (1u << 28) ? 4 : 5;
  }
  static int Length64(uint64_t v) {
    if (v < (uint64_t{1} << 28)) return Length32(static_cast<uint32_t>(v));
    return v < (uint64_t{1} << 35)   ? 5
           : v < (uint64_t{1} << 42) ? 6
           : v < (uint64_t{1} << 49) ? 7
           : v < (uint64_t{1} << 56) ? 8
                                     : 9;
  }
};

inline char* PrefixVarint::SafeEncode64Inline(char* dst, uint64_t v) {
  const int length = Length64(v);
  auto* p = reinterpret_cast<uint8_t*>(dst);
  // Marker bits are the top `length - 1` bits of the first byte (all eight from 8 bytes on);
  // the first byte holds 8 - length value bits below them (none from 8 bytes on).
  const int low_bits = length >= 8 ? 0 : 8 - length;
  const uint8_t marker = static_cast<uint8_t>(0xFF00u >> (length - 1));
  p[0] = static_cast<uint8_t>(marker | (v & ((1u << low_bits) - 1)));
  uint64_t rest = v >> low_bits;
  for (int i = 1; i < length; ++i) {
    p[i] = static_cast<uint8_t>(rest);
    rest >>= 8;
  }
  return dst + length;
}
