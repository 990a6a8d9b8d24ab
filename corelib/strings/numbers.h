#pragma once

// Locale-free conversions between numbers and decimal text.
//
// Formatting writes into caller-owned buffers: integers need kFastToBufferSize bytes, the
// six-digit form of a double 16 and the round-trip forms 32.
//
// Parsing accepts the whole text or fails; nothing throws.

#include "corelib/numeric/int128.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KVTx_corex {
namespace numbers_internal {

inline constexpr size_t kFastToBufferSize = 32;
inline constexpr size_t kSixDigitsToBufferSize = 16;

// "0123456789abcdef".
inline constexpr char kHexChar[] = "0123456789abcdef";
// The two lower-case hexadecimal digits of every byte value, "00" to "ff".
extern const char kHexTable[513];

// Writes the two decimal digits of v (0 to 99); no terminator.
void PutTwoDigits(uint32_t v, char* buffer);

// Write the decimal form and a NUL; return a pointer to the NUL. The most negative value of
// each type prints correctly.
char* FastIntToBuffer(int32_t i, char* buffer);
char* FastIntToBuffer(uint32_t i, char* buffer);
char* FastIntToBuffer(int64_t i, char* buffer);
char* FastIntToBuffer(uint64_t i, char* buffer);

// Every other integer type (long long, short, char types...) goes through the 32- or 64-bit
// writer of its size and signedness.
template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, int32_t> &&
           !std::is_same_v<T, uint32_t> && !std::is_same_v<T, int64_t> &&
           !std::is_same_v<T, uint64_t>)
char* FastIntToBuffer(T i, char* buffer) {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) <= 4) {
      return FastIntToBuffer(static_cast<int32_t>(i), buffer);
    } else {
      return FastIntToBuffer(static_cast<int64_t>(i), buffer);
    }
  } else {
    if constexpr (sizeof(T) <= 4) {
      return FastIntToBuffer(static_cast<uint32_t>(i), buffer);
    } else {
      return FastIntToBuffer(static_cast<uint64_t>(i), buffer);
    }
  }
}

// The shortest of the fixed and exponent forms with six significant digits, trailing zeros
// removed, exactly as printf's "%g" writes it; "nan" for any NaN. Returns the length written
// (without the NUL); the buffer needs kSixDigitsToBufferSize bytes.
size_t SixDigitsToBuffer(double d, char* buffer);

// A form that reads back to the same value (15 significant digits when they suffice, else
// 17). Returns the buffer; it needs kFastToBufferSize bytes.
char* RoundTripDoubleToBuffer(double d, char* buffer);

// The shortest form that reads back to the same float. Returns the buffer; it needs
// kFastToBufferSize bytes.
char* RoundTripFloatToBuffer(float f, char* buffer);

// Whole-text integer parsers. Leading and trailing ASCII white space is ignored, one "+" or
// "-" may lead, and base 16 accepts a "0x" prefix. Base 0 picks the base from the prefix
// ("0x" hexadecimal, "0" octal, else decimal). On failure the value is the type's limit after
// an overflow, the digits read so far after a bad character, and 0 otherwise.
bool safe_strto8_base(string_view text, int8_t* value, int base);
bool safe_strto16_base(string_view text, int16_t* value, int base);
bool safe_strto32_base(string_view text, int32_t* value, int base);
bool safe_strto64_base(string_view text, int64_t* value, int base);
bool safe_strto128_base(string_view text, int128* value, int base);
bool safe_strtou8_base(string_view text, uint8_t* value, int base);
bool safe_strtou16_base(string_view text, uint16_t* value, int base);
bool safe_strtou32_base(string_view text, uint32_t* value, int base);
bool safe_strtou64_base(string_view text, uint64_t* value, int base);
bool safe_strtou128_base(string_view text, uint128* value, int base);

}  // namespace numbers_internal

// Whole-text floating-point parsers: white space around the number and one leading "+" are
// allowed; values too large for the type become infinities, values too small zeros.
bool SimpleAtof(string_view str, float* out);
bool SimpleAtod(string_view str, double* out);

// "true", "t", "yes", "y", "1" and "false", "f", "no", "n", "0", in any case. On failure the
// output is left unchanged.
bool SimpleAtob(string_view str, bool* out);

}  // namespace KVTx_corex
