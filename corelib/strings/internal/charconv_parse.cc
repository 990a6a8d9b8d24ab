#include "corelib/strings/internal/charconv_parse.h"

#include "corelib/strings/match.h"

#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace strings_internal {
namespace {

// Digits kept in the 64-bit mantissa: 19 decimal digits always fit, and 15 hexadecimal ones
// leave room for the sticky bit.
template <int base>
constexpr int MantissaDigitsMax() {
  return base == 10 ? 19 : 15;
}

// Runs of this many digits (before or after the point) are refused rather than processed, so
// that exponents cannot overflow.
template <int base>
constexpr ptrdiff_t DigitLimit() {
  return base == 10 ? 50'000'000 : 12'500'000;
}

// Digits of an exponent beyond this are consumed but ignored: nine digits already put any
// value far out of range.
constexpr int kDecimalExponentDigitsMax = 9;

// The value of each byte as a hexadecimal digit, -1 for other bytes.
constexpr signed char kAsciiToInt[256] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  -1, -1, -1, -1, -1, -1,  //
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

template <int base>
bool IsDigit(char ch) {
  if constexpr (base == 10) {
    return ch >= '0' && ch <= '9';
  } else {
    return kAsciiToInt[static_cast<unsigned char>(ch)] >= 0;
  }
}

template <int base>
unsigned ToDigit(char ch) {
  if constexpr (base == 10) {
    return static_cast<unsigned>(ch - '0');
  } else {
    return static_cast<unsigned>(kAsciiToInt[static_cast<unsigned char>(ch)]);
  }
}

template <int base>
bool IsExponentCharacter(char ch) {
  if constexpr (base == 10) {
    return ch == 'e' || ch == 'E';
  } else {
    return ch == 'p' || ch == 'P';
  }
}

bool AllowExponent(chars_format flags) {
  return flags != chars_format::fixed;
}
bool RequireExponent(chars_format flags) {
  return flags == chars_format::scientific;
}

// Reads digits into *out: at most `max_digits` significant ones (leading zeros of a zero
// accumulator are free), the rest consumed and only checked for being nonzero. Returns the
// number of characters consumed.
template <int base, typename T>
ptrdiff_t ConsumeDigits(const char* begin, const char* end, int max_digits, T* out,
                        bool* dropped_nonzero_digit) {
  const char* const original_begin = begin;
  while (*out == 0 && begin != end && *begin == '0') ++begin;
  T accumulator = *out;
  const char* const significant_digits_end = (end - begin > max_digits) ? begin + max_digits : end;
  while (begin < significant_digits_end && IsDigit<base>(*begin)) {
    accumulator = accumulator * base + static_cast<T>(ToDigit<base>(*begin));
    ++begin;
  }
  bool dropped_nonzero = false;
  while (begin < end && IsDigit<base>(*begin)) {
    dropped_nonzero = dropped_nonzero || (*begin != '0');
    ++begin;
  }
  if (dropped_nonzero && dropped_nonzero_digit != nullptr) *dropped_nonzero_digit = true;
  *out = accumulator;
  return begin - original_begin;
}

bool IsNanChar(char v) {
  return (v == '_') || (v >= '0' && v <= '9') || (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z');
}

// Recognises "inf", "infinity" and "nan" with an optional "(chars)", in any case.
bool ParseInfinityOrNan(const char* begin, const char* end, ParsedFloat* out) {
  if (end - begin < 3) return false;
  switch (*begin) {
  case 'i':
  case 'I': {
    if (strings_internal::memcasecmp(begin + 1, "nf", 2) != 0) return false;
    out->type = FloatType::kInfinity;
    if (end - begin >= 8 && strings_internal::memcasecmp(begin + 3, "inity", 5) == 0) {
      out->end = begin + 8;
    } else {
      out->end = begin + 3;
    }
    return true;
  }
  case 'n':
  case 'N': {
    if (strings_internal::memcasecmp(begin + 1, "an", 2) != 0) return false;
    out->type = FloatType::kNan;
    out->end = begin + 3;
    begin += 3;
    if (begin < end && *begin == '(') {
      const char* nan_begin = begin + 1;
      while (nan_begin < end && IsNanChar(*nan_begin)) ++nan_begin;
      if (nan_begin < end && *nan_begin == ')') {
        out->subrange_begin = begin + 1;
        out->subrange_end = nan_begin;
        out->end = nan_begin + 1;
      }
    }
    return true;
  }
  default:
    return false;
  }
}

}  // namespace

template <int base>
ParsedFloat ParseFloat(const char* begin, const char* end, chars_format format_flags) {
  ParsedFloat result;
  if (begin == end) return result;
  if (ParseInfinityOrNan(begin, end, &result)) return result;

  const char* const mantissa_begin = begin;
  while (begin < end && *begin == '0') ++begin;  // leading zeros are not significant
  uint64_t mantissa = 0;
  int exponent_adjustment = 0;
  bool mantissa_is_inexact = false;
  const ptrdiff_t pre_decimal_digits =
      ConsumeDigits<base>(begin, end, MantissaDigitsMax<base>(), &mantissa, &mantissa_is_inexact);
  begin += pre_decimal_digits;
  int digits_left;
  if (pre_decimal_digits >= DigitLimit<base>()) {
    return result;
  } else if (pre_decimal_digits > MantissaDigitsMax<base>()) {
    // Integer digits beyond the mantissa scale it up.
    exponent_adjustment = static_cast<int>(pre_decimal_digits - MantissaDigitsMax<base>());
    digits_left = 0;
  } else {
    digits_left = static_cast<int>(MantissaDigitsMax<base>() - pre_decimal_digits);
  }
  if (begin < end && *begin == '.') {
    ++begin;
    if (mantissa == 0) {
      // Zeros right after the point only scale the value down.
      const char* const begin_zeros = begin;
      while (begin < end && *begin == '0') ++begin;
      const ptrdiff_t zeros_skipped = begin - begin_zeros;
      if (zeros_skipped >= DigitLimit<base>()) return result;
      exponent_adjustment -= static_cast<int>(zeros_skipped);
    }
    const ptrdiff_t post_decimal_digits =
        ConsumeDigits<base>(begin, end, digits_left, &mantissa, &mantissa_is_inexact);
    begin += post_decimal_digits;
    if (post_decimal_digits >= DigitLimit<base>()) {
      return result;
    } else if (post_decimal_digits > digits_left) {
      exponent_adjustment -= digits_left;
    } else {
      exponent_adjustment -= static_cast<int>(post_decimal_digits);
    }
  }
  // No digits at all, or only a point, is not a number.
  if (mantissa_begin == begin) return result;
  if (begin - mantissa_begin == 1 && *mantissa_begin == '.') return result;

  if (mantissa_is_inexact) {
    if constexpr (base == 10) {
      // The slow path reads the exact digits again.
      result.subrange_begin = mantissa_begin;
      result.subrange_end = begin;
    } else {
      // A sticky bit below every bit that can be kept makes rounding see the dropped digits.
      mantissa |= 1;
    }
  }
  result.mantissa = mantissa;

  const char* const exponent_begin = begin;
  result.literal_exponent = 0;
  bool found_exponent = false;
  if (AllowExponent(format_flags) && begin < end && IsExponentCharacter<base>(*begin)) {
    bool negative_exponent = false;
    ++begin;
    if (begin < end && *begin == '-') {
      negative_exponent = true;
      ++begin;
    } else if (begin < end && *begin == '+') {
      ++begin;
    }
    const char* const exponent_digits_begin = begin;
    // The exponent is decimal for hexadecimal numbers too.
    begin +=
        ConsumeDigits<10>(begin, end, kDecimalExponentDigitsMax, &result.literal_exponent, nullptr);
    if (begin == exponent_digits_begin) {
      // No digits: the exponent character is not part of the number.
      begin = exponent_begin;
    } else {
      found_exponent = true;
      if (negative_exponent) result.literal_exponent = -result.literal_exponent;
    }
  }
  if (!found_exponent && RequireExponent(format_flags)) return result;

  result.type = FloatType::kNumber;
  if (result.mantissa > 0) {
    result.exponent = result.literal_exponent + (base == 10 ? 1 : 4) * exponent_adjustment;
  } else {
    result.exponent = 0;
  }
  result.end = begin;
  return result;
}

template ParsedFloat ParseFloat<10>(const char* begin, const char* end, chars_format format_flags);
template ParsedFloat ParseFloat<16>(const char* begin, const char* end, chars_format format_flags);

}  // namespace strings_internal
}  // namespace KVTx_corex
