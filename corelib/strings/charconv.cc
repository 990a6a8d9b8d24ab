#include "corelib/strings/charconv.h"

#include "corelib/strings/internal/charconv_bigint.h"
#include "corelib/strings/internal/charconv_parse.h"
#include "corelib/strings/internal/charconv_tables.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace KVTx_corex {
namespace {

using strings_internal::BigUnsigned;
using strings_internal::FloatType;
using strings_internal::ParsedFloat;
using u128 = unsigned __int128;

// The widest run of decimal digits the exact comparison needs: the exact halfway point between
// two doubles has at most 767 significant digits, and one more decides any tie.
constexpr int kDecimalDigitLimit = 768;

template <typename FloatType>
struct FloatTraits;

template <>
struct FloatTraits<double> {
  using Bits = uint64_t;
  static constexpr int kTargetMantissaBits = 53;
  static constexpr int kMaxExponent = 971;
  static constexpr int kMinNormalExponent = -1074;
  static constexpr int kExponentBias = 1023;
  static constexpr int kEiselLemireShift = 9;
  static constexpr uint64_t kEiselLemireMask = (uint64_t{1} << kEiselLemireShift) - 1;
  static constexpr int kEiselLemireMinInclusiveExp10 = -342;
  static constexpr int kEiselLemireMaxExclusiveExp10 = 309;

  static double MakeNan(const char* tagp) { return std::nan(tagp); }

  // ±mantissa x 2^exponent, for a mantissa below 2^53 and an exponent that keeps the result
  // finite. Subnormal results are exact.
  static double Make(uint64_t mantissa, int exponent, bool sign) {
    const double v = std::ldexp(static_cast<double>(mantissa), exponent);
    return sign ? -v : v;
  }
};

template <>
struct FloatTraits<float> {
  using Bits = uint32_t;
  static constexpr int kTargetMantissaBits = 24;
  static constexpr int kMaxExponent = 104;
  static constexpr int kMinNormalExponent = -149;
  static constexpr int kExponentBias = 127;
  static constexpr int kEiselLemireShift = 38;
  static constexpr uint64_t kEiselLemireMask = (uint64_t{1} << kEiselLemireShift) - 1;
  static constexpr int kEiselLemireMinInclusiveExp10 = -64;
  static constexpr int kEiselLemireMaxExclusiveExp10 = 39;

  static float MakeNan(const char* tagp) { return std::nanf(tagp); }

  static float Make(uint32_t mantissa, int exponent, bool sign) {
    const float v = std::ldexp(static_cast<float>(mantissa), exponent);
    return sign ? -v : v;
  }
};

// Sentinels for the exponent of CalculatedFloat.
constexpr int kOverflow = 99999;
constexpr int kUnderflow = -99999;

// The outcome of the slow paths: a mantissa and a binary exponent, or a range error.
struct CalculatedFloat {
  uint64_t mantissa = 0;
  int exponent = 0;
};

// Infinity, NaN and zero need no arithmetic. Returns false for every other number.
template <typename T>
bool HandleEdgeCase(const ParsedFloat& input, bool negative, T* value) {
  if (input.type == FloatType::kNan) {
    // The C library builds the NaN, with the text between the parentheses as its payload.
    constexpr ptrdiff_t kNanBufferSize = 128;
    char n_char_sequence[kNanBufferSize];
    if (input.subrange_begin == nullptr ||
        input.subrange_end - input.subrange_begin >= kNanBufferSize) {
      n_char_sequence[0] = '\0';
    } else {
      const ptrdiff_t nan_size = input.subrange_end - input.subrange_begin;
      std::memcpy(n_char_sequence, input.subrange_begin, static_cast<size_t>(nan_size));
      n_char_sequence[nan_size] = '\0';
    }
    const T nan = FloatTraits<T>::MakeNan(n_char_sequence);
    *value = negative ? -nan : nan;
    return true;
  }
  if (input.type == FloatType::kInfinity) {
    *value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  if (input.mantissa == 0) {
    *value = negative ? -T(0) : T(0);
    return true;
  }
  return false;
}

// Stores a calculated value: an overflow gives the largest finite value and an underflow
// zero, both reported as out of range.
template <typename T>
void EncodeResult(const CalculatedFloat& calculated, bool negative, from_chars_result* result,
                  T* value) {
  if (calculated.exponent == kOverflow) {
    result->ec = std::errc::result_out_of_range;
    *value = negative ? -std::numeric_limits<T>::max() : std::numeric_limits<T>::max();
    return;
  }
  if (calculated.mantissa == 0 || calculated.exponent == kUnderflow) {
    result->ec = std::errc::result_out_of_range;
    *value = negative ? -T(0) : T(0);
    return;
  }
  *value = FloatTraits<T>::Make(static_cast<typename FloatTraits<T>::Bits>(calculated.mantissa),
                                calculated.exponent, negative);
}

int BitWidth(u128 value) {
  const uint64_t high = static_cast<uint64_t>(value >> 64);
  if (high != 0) return 128 - std::countl_zero(high);
  return 64 - std::countl_zero(static_cast<uint64_t>(value));
}

// Shifts right with round-half-to-even. When the input is inexact (its true value lies a
// little above), a value exactly at the half point rounds up, and a value one below it cannot
// be decided here: *output_exact is then false.
uint64_t ShiftRightAndRound(u128 value, int shift, bool input_exact, bool* output_exact) {
  if (shift <= 0) {
    *output_exact = input_exact;
    return static_cast<uint64_t>(value << -shift);
  }
  if (shift >= 128) {
    *output_exact = true;
    return 0;
  }
  *output_exact = true;
  const u128 shift_mask = (u128{1} << shift) - 1;
  const u128 halfway_point = u128{1} << (shift - 1);
  const u128 shifted_bits = value & shift_mask;
  value >>= shift;
  if (shifted_bits > halfway_point) return static_cast<uint64_t>(value + 1);
  if (shifted_bits == halfway_point) {
    if ((value & 1) == 1 || !input_exact) ++value;
    return static_cast<uint64_t>(value);
  }
  if (!input_exact && shifted_bits == halfway_point - 1) *output_exact = false;
  return static_cast<uint64_t>(value);
}

// Compares the exact decimal value with the point halfway between guess and guess + 1 (in
// units of 2^exponent); true when the value lies above it, or on it with an odd guess.
bool MustRoundUp(uint64_t guess_mantissa, int guess_exponent, const ParsedFloat& parsed) {
  BigUnsigned<84> exact_mantissa;
  const int exact_exponent = exact_mantissa.ReadFloatMantissa(parsed, kDecimalDigitLimit);
  // The halfway point is (2 x guess + 1) x 2^(exponent - 1).
  const uint64_t halfway_mantissa = 2 * guess_mantissa + 1;
  const int halfway_exponent = guess_exponent - 1;
  int comparison;
  if (exact_exponent >= 0) {
    // exact x 10^e = (exact x 5^e) x 2^e.
    exact_mantissa.MultiplyByFiveToTheNth(exact_exponent);
    BigUnsigned<84> rhs(halfway_mantissa);
    if (exact_exponent > halfway_exponent) {
      exact_mantissa.ShiftLeft(exact_exponent - halfway_exponent);
    } else {
      rhs.ShiftLeft(halfway_exponent - exact_exponent);
    }
    comparison = Compare(exact_mantissa, rhs);
  } else {
    // exact x 10^e against halfway x 2^h: multiply both by 5^-e.
    BigUnsigned<84> rhs = BigUnsigned<84>::FiveToTheNth(-exact_exponent);
    rhs.MultiplyBy(halfway_mantissa);
    if (exact_exponent > halfway_exponent) {
      exact_mantissa.ShiftLeft(exact_exponent - halfway_exponent);
    } else {
      rhs.ShiftLeft(halfway_exponent - exact_exponent);
    }
    comparison = Compare(exact_mantissa, rhs);
  }
  if (comparison < 0) return false;
  if (comparison > 0) return true;
  return (guess_mantissa & 1) == 1;
}

// Final adjustments shared by the slow paths: a carry into bit 53 (24) renormalises, and the
// exponent decides overflow.
template <typename T>
CalculatedFloat CalculatedFloatFromRawValues(uint64_t mantissa, int exponent) {
  CalculatedFloat result;
  if (mantissa == uint64_t{1} << FloatTraits<T>::kTargetMantissaBits) {
    mantissa >>= 1;
    exponent += 1;
  }
  if (exponent > FloatTraits<T>::kMaxExponent) {
    result.exponent = kOverflow;
  } else if (mantissa == 0) {
    result.exponent = kUnderflow;
  } else {
    result.exponent = exponent;
    result.mantissa = mantissa;
  }
  return result;
}

template <typename T>
CalculatedFloat CalculateFromParsedHexadecimal(const ParsedFloat& parsed_hex) {
  uint64_t mantissa = parsed_hex.mantissa;
  int exponent = parsed_hex.exponent;
  const int mantissa_width = 64 - std::countl_zero(mantissa);
  const int maximum_shift = std::max(mantissa_width - FloatTraits<T>::kTargetMantissaBits,
                                     FloatTraits<T>::kMinNormalExponent - exponent);
  bool result_exact;
  // The sticky bit stands in for any dropped digits, so the input counts as exact.
  exponent += maximum_shift;
  mantissa = ShiftRightAndRound(mantissa, maximum_shift, true, &result_exact);
  return CalculatedFloatFromRawValues<T>(mantissa, exponent);
}

template <typename T>
CalculatedFloat CalculateFromParsedDecimal(const ParsedFloat& parsed_decimal) {
  CalculatedFloat result;
  // Beyond these powers of ten no mantissa below 2^64 reaches the range of the type.
  if (parsed_decimal.exponent < strings_internal::kPower10TableMin) {
    result.exponent = kUnderflow;
    return result;
  }
  if (parsed_decimal.exponent > strings_internal::kPower10TableMax) {
    result.exponent = kOverflow;
    return result;
  }
  const size_t index =
      static_cast<size_t>(parsed_decimal.exponent - strings_internal::kPower10TableMin);
  // value ~ mantissa x high-table entry x 2^exp2.
  u128 wide_binary_mantissa = static_cast<u128>(parsed_decimal.mantissa) *
                              strings_internal::kPower10MantissaHighTable[index];
  int binary_exponent = ((108853 * parsed_decimal.exponent) >> 15) - 63;

  bool mantissa_exact;
  int mantissa_width;
  if (parsed_decimal.subrange_begin != nullptr) {
    // Digits were dropped: keep 58 bits, the precision both factors can vouch for.
    mantissa_width = 58;
    mantissa_exact = false;
    const int shift = BitWidth(wide_binary_mantissa) - mantissa_width;
    binary_exponent += shift;
    wide_binary_mantissa >>= shift;
  } else if (parsed_decimal.exponent < 0 || parsed_decimal.exponent > 27) {
    // The power of ten itself was truncated: 63 bits can be trusted.
    mantissa_width = 63;
    mantissa_exact = false;
    const int shift = BitWidth(wide_binary_mantissa) - mantissa_width;
    binary_exponent += shift;
    wide_binary_mantissa >>= shift;
  } else {
    // 10^0 to 10^27 are exact in 64 bits (5^27 < 2^64), so the product is too.
    mantissa_width = BitWidth(wide_binary_mantissa);
    mantissa_exact = true;
  }

  const int shift = std::max(mantissa_width - FloatTraits<T>::kTargetMantissaBits,
                             FloatTraits<T>::kMinNormalExponent - binary_exponent);
  bool result_exact;
  binary_exponent += shift;
  uint64_t mantissa =
      ShiftRightAndRound(wide_binary_mantissa, shift, mantissa_exact, &result_exact);
  if (!result_exact) {
    // Too close to a halfway point to tell from the approximation: compare exactly.
    if (MustRoundUp(mantissa, binary_exponent, parsed_decimal)) ++mantissa;
  }
  return CalculatedFloatFromRawValues<T>(mantissa, binary_exponent);
}

// The fast path for exact decimal mantissas: one or two 64 x 64-bit products against the
// 128-bit power of ten decide the rounding, except very close to a halfway point or at the
// edges of the exponent range, where it returns false.
template <typename T>
bool EiselLemire(const ParsedFloat& input, bool negative, T* value, std::errc* ec) {
  uint64_t man = input.mantissa;
  const int exp10 = input.exponent;
  if (exp10 < FloatTraits<T>::kEiselLemireMinInclusiveExp10) {
    *value = negative ? -T(0) : T(0);
    *ec = std::errc::result_out_of_range;
    return true;
  }
  if (exp10 >= FloatTraits<T>::kEiselLemireMaxExclusiveExp10) {
    *value = negative ? -std::numeric_limits<T>::max() : std::numeric_limits<T>::max();
    *ec = std::errc::result_out_of_range;
    return true;
  }

  const int clz = std::countl_zero(man);
  man <<= clz;
  // floor(exp10 x log2(10)) via 108853 / 2^15.
  int ret_exp2 = ((108853 * exp10) >> 15) + 64 + FloatTraits<T>::kExponentBias - clz;

  const size_t index = static_cast<size_t>(exp10 - strings_internal::kPower10TableMin);
  const u128 x = static_cast<u128>(man) * strings_internal::kPower10MantissaHighTable[index];
  uint64_t x_hi = static_cast<uint64_t>(x >> 64);
  uint64_t x_lo = static_cast<uint64_t>(x);
  constexpr uint64_t kMask = FloatTraits<T>::kEiselLemireMask;

  if ((x_hi & kMask) == kMask && x_lo + man < man) {
    // The truncated power may have hidden a carry into the bits that decide rounding: refine
    // with the next 64 bits of the power.
    const u128 y = static_cast<u128>(man) * strings_internal::kPower10MantissaLowTable[index];
    const uint64_t y_hi = static_cast<uint64_t>(y >> 64);
    const uint64_t y_lo = static_cast<uint64_t>(y);
    uint64_t merged_hi = x_hi;
    const uint64_t merged_lo = x_lo + y_hi;
    if (merged_lo < x_lo) ++merged_hi;
    if ((merged_hi & kMask) == kMask && merged_lo + 1 == 0 && y_lo + man < man) return false;
    x_hi = merged_hi;
    x_lo = merged_lo;
  }

  const uint64_t msb = x_hi >> 63;
  uint64_t ret_man = x_hi >> (msb + FloatTraits<T>::kEiselLemireShift);
  ret_exp2 -= static_cast<int>(1 ^ msb);

  // An exact halfway case: round half to even needs the exact comparison.
  if (x_lo == 0 && (x_hi & kMask) == 0 && (ret_man & 3) == 1) return false;

  ret_man += ret_man & 1;
  ret_man >>= 1;
  if ((ret_man >> FloatTraits<T>::kTargetMantissaBits) > 0) ret_exp2 += 1;

  // Subnormals, and values that would overflow, take the slow path.
  constexpr int kMaxBiasedExponent = 2 * FloatTraits<T>::kExponentBias + 1;
  if (ret_exp2 <= 0 || ret_exp2 >= kMaxBiasedExponent) return false;

  using Bits = typename FloatTraits<T>::Bits;
  constexpr int kFractionBits = FloatTraits<T>::kTargetMantissaBits - 1;
  Bits bits = static_cast<Bits>(ret_man) & ((Bits{1} << kFractionBits) - 1);
  bits |= static_cast<Bits>(ret_exp2) << kFractionBits;
  if (negative) bits |= Bits{1} << (sizeof(Bits) * 8 - 1);
  std::memcpy(value, &bits, sizeof(bits));
  return true;
}

template <typename T>
from_chars_result FromCharsImpl(const char* first, const char* last, T& value,
                                chars_format fmt_flags) {
  from_chars_result result;
  result.ptr = first;
  result.ec = std::errc();

  bool negative = false;
  if (first != last && *first == '-') {
    ++first;
    negative = true;
  }
  if ((fmt_flags & chars_format::hex) != chars_format::hex && last - first >= 2 && *first == '0' &&
      (first[1] == 'x' || first[1] == 'X')) {
    const char* const hex_first = first + 2;
    const ParsedFloat hex_parse = strings_internal::ParseFloat<16>(hex_first, last, fmt_flags);
    if (hex_parse.end == nullptr || hex_parse.type != FloatType::kNumber) {
      // "0x" without a number after it is the number 0 followed by "x".
      if (fmt_flags == chars_format::scientific) {
        result.ec = std::errc::invalid_argument;
      } else {
        result.ptr = first + 1;
        value = negative ? -T(0) : T(0);
      }
      return result;
    }
    result.ptr = hex_parse.end;
    if (HandleEdgeCase(hex_parse, negative, &value)) return result;
    const CalculatedFloat calculated = CalculateFromParsedHexadecimal<T>(hex_parse);
    EncodeResult(calculated, negative, &result, &value);
    return result;
  }

  if ((fmt_flags & chars_format::hex) == chars_format::hex) {
    const ParsedFloat hex_parse = strings_internal::ParseFloat<16>(first, last, fmt_flags);
    if (hex_parse.end == nullptr) {
      result.ec = std::errc::invalid_argument;
      return result;
    }
    result.ptr = hex_parse.end;
    if (HandleEdgeCase(hex_parse, negative, &value)) return result;
    const CalculatedFloat calculated = CalculateFromParsedHexadecimal<T>(hex_parse);
    EncodeResult(calculated, negative, &result, &value);
    return result;
  }

  const ParsedFloat decimal_parse = strings_internal::ParseFloat<10>(first, last, fmt_flags);
  if (decimal_parse.end == nullptr) {
    result.ec = std::errc::invalid_argument;
    return result;
  }
  result.ptr = decimal_parse.end;
  if (HandleEdgeCase(decimal_parse, negative, &value)) return result;
  if (decimal_parse.subrange_begin == nullptr &&
      EiselLemire<T>(decimal_parse, negative, &value, &result.ec)) {
    return result;
  }
  const CalculatedFloat calculated = CalculateFromParsedDecimal<T>(decimal_parse);
  EncodeResult(calculated, negative, &result, &value);
  return result;
}

}  // namespace

from_chars_result from_chars(const char* first, const char* last, double& value, chars_format fmt) {
  return FromCharsImpl(first, last, value, fmt);
}

from_chars_result from_chars(const char* first, const char* last, float& value, chars_format fmt) {
  return FromCharsImpl(first, last, value, fmt);
}

}  // namespace KVTx_corex
