#pragma once

// Encoding single code points as UTF-8.

#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace strings_internal {

// The longest UTF-8 encoding of one code point.
inline constexpr size_t kMaxEncodedUTF8Size = 4;

// Writes the UTF-8 form of `utf8_char` (at most 0x10FFFF; surrogates are not checked) and
// returns its length, 1 to 4.
size_t EncodeUTF8Char(char* buffer, char32_t utf8_char);

// What WideToUtf8 carries from a high surrogate to the low surrogate that completes it.
struct ShiftState {
  bool saw_high_surrogate = false;
  uint8_t bits = 0;
};

// Writes the UTF-8 form of one wide character (buffer of kMaxEncodedUTF8Size bytes) and
// returns the number of bytes written. A UTF-16 surrogate pair takes two calls: the high half
// writes the first two bytes of the four-byte form and the low half the last two. A lone low
// surrogate or a value above 0x10FFFF gives the largest size_t value.
size_t WideToUtf8(wchar_t wc, char* buf, ShiftState& s);

}  // namespace strings_internal
}  // namespace KVTx_corex
