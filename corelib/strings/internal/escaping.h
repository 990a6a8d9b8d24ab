#pragma once

// The Base64 encoder shared by every escaping form.

#include <array>
#include <cstddef>
#include <string>

namespace KVTx_corex {
namespace strings_internal {

constexpr std::array<signed char, 256> MakeHexValueTable(signed char other) {
  std::array<signed char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    signed char v = other;
    if (c >= '0' && c <= '9') v = static_cast<signed char>(c - '0');
    if (c >= 'a' && c <= 'f') v = static_cast<signed char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') v = static_cast<signed char>(c - 'A' + 10);
    t[static_cast<size_t>(c)] = v;
  }
  return t;
}

// The value of a hexadecimal digit, indexed by byte: -1 (strict) or 0 (lenient) for every
// other byte.
inline constexpr std::array<signed char, 256> kHexValueStrict = MakeHexValueTable(-1);
inline constexpr std::array<signed char, 256> kHexValueLenient = MakeHexValueTable(0);

// The standard alphabet and the URL- and filename-safe one ("-" and "_" for "+" and "/").
extern const char kBase64Chars[];
extern const char kWebSafeBase64Chars[];

// The encoded length of `input_len` bytes. Lengths whose encoding would not fit a size_t are
// a fatal error.
size_t CalculateBase64EscapedLenInternal(size_t input_len, bool do_padding);

// Encodes into `dest` (capacity `szdest`) with the 64-character alphabet; returns the length
// written, or 0 when the buffer is too small.
size_t Base64EscapeInternal(const unsigned char* src, size_t szsrc, char* dest, size_t szdest,
                            const char* base64, bool do_padding);

// Replaces *dest with the encoding of the bytes.
void Base64EscapeInternal(const unsigned char* src, size_t szsrc, std::string* dest,
                          bool do_padding, const char* base64_chars);

}  // namespace strings_internal
}  // namespace KVTx_corex
