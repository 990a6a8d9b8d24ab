#pragma once

// The first stage of float parsing: recognising the text of a number and collecting its
// digits, without deciding the value.

#include "corelib/strings/charconv.h"

#include <cstdint>

namespace KVTx_corex {
namespace strings_internal {

enum class FloatType { kNumber, kInfinity, kNan };

struct ParsedFloat {
  // The significant digits read, as an integer.
  uint64_t mantissa = 0;
  // The power of the base (10, or 2 for hexadecimal input) to apply to the mantissa; 0 when
  // the mantissa is 0.
  int exponent = 0;
  // The exponent as written after "e" or "p".
  int literal_exponent = 0;
  FloatType type = FloatType::kNumber;
  // For decimal numbers whose digits did not all fit the mantissa, the whole digit range
  // (leading zeros included); for NaN, the text between the parentheses; otherwise null.
  const char* subrange_begin = nullptr;
  const char* subrange_end = nullptr;
  // The position after the parsed text; null when parsing failed.
  const char* end = nullptr;
};

// Parses a number in base 10 or 16 (without a "0x" prefix) from [begin, end).
template <int base>
ParsedFloat ParseFloat(const char* begin, const char* end, chars_format format_flags);

extern template ParsedFloat ParseFloat<10>(const char* begin, const char* end,
                                           chars_format format_flags);
extern template ParsedFloat ParseFloat<16>(const char* begin, const char* end,
                                           chars_format format_flags);

}  // namespace strings_internal
}  // namespace KVTx_corex
