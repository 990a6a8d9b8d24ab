#include "corelib/strings/internal/str_format/float_conversion.h"

#include "corelib/base/macros.h"
#include "corelib/strings/internal/str_format/output.h"
#include "corelib/strings/numbers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace KVTx_corex {
namespace str_format_internal {
namespace {

using uint128n = unsigned __int128;

constexpr uint32_t kPow10[] = {1,      10,      100,      1000,      10000,
                               100000, 1000000, 10000000, 100000000, 1000000000};

bool HasFlag(const FormatConversionSpecImpl& conv, Flags flag) {
  return FlagsContains(conv.flags(), flag);
}

bool IsUpper(FormatConversionChar c) {
  return c == FormatConversionChar::F || c == FormatConversionChar::E ||
         c == FormatConversionChar::G || c == FormatConversionChar::A;
}

// What the printing steps share.
struct FormatState {
  char sign_char;  // 0 for none
  int precision;
  const FormatConversionSpecImpl& conv;
  FormatSinkImpl* sink;

  bool ShouldPrintDot() const { return precision != 0 || HasFlag(conv, Flags::kAlt); }
};

// The value, without its sign, as mantissa * 2^exponent with an odd mantissa (or a zero
// mantissa and exponent). Dropping the mantissa's trailing zero bits keeps most everyday
// values inside 64-bit arithmetic.
struct Decomposed {
  uint64_t mantissa;
  int exponent;
};

Decomposed Decompose(double abs_v) {
  const uint64_t bits = std::bit_cast<uint64_t>(abs_v);
  const uint64_t biased = bits >> 52;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  Decomposed d;
  if (biased == 0) {
    d.mantissa = fraction;
    d.exponent = -1074;
  } else {
    d.mantissa = fraction | (uint64_t{1} << 52);
    d.exponent = static_cast<int>(biased) - 1075;
  }
  if (d.mantissa == 0) {
    d.exponent = 0;
  } else {
    const int tz = std::countr_zero(d.mantissa);
    d.mantissa >>= tz;
    d.exponent += tz;
  }
  return d;
}

int BitLength(uint64_t v) {
  return 64 - std::countl_zero(v);
}

// Writes the decimal digits of v so that they end just before `end`; returns their start.
// Zero gives "0".
char* PrintIntegralDigitsFromRightFast(uint64_t v, char* end) {
  char* p = end;
  while (v >= 100) {
    p -= 2;
    numbers_internal::PutTwoDigits(static_cast<uint32_t>(v % 100), p);
    v /= 100;
  }
  if (v >= 10) {
    p -= 2;
    numbers_internal::PutTwoDigits(static_cast<uint32_t>(v), p);
  } else {
    *--p = static_cast<char>('0' + v);
  }
  return p;
}

char* PrintIntegralDigitsFromRightFast(uint128n v, char* end) {
  constexpr uint64_t k1e19 = 10000000000000000000u;
  char* p = end;
  while (v > std::numeric_limits<uint64_t>::max()) {
    uint64_t chunk = static_cast<uint64_t>(v % k1e19);
    v /= k1e19;
    for (int i = 0; i < 19; ++i) {
      *--p = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  return PrintIntegralDigitsFromRightFast(static_cast<uint64_t>(v), p);
}

// Adds one unit in the last place of the digits [begin, end); a carry out of the first digit
// is written at begin[-1], which must exist. Returns the new start.
char* RoundUp(char* begin, char* end) {
  char* p = end;
  while (p != begin) {
    --p;
    if (*p == '9') {
      *p = '0';
    } else {
      ++*p;
      return begin;
    }
  }
  *--begin = '1';
  return begin;
}

bool IsOdd(char digit) {
  return ((digit - '0') & 1) != 0;
}

// How the part of the value beyond the printed digits compares with half a unit of the last
// printed digit.
enum class Rest { kBelow, kHalf, kAbove };

template <typename Int>
Rest CompareWithHalf(Int fraction, int k) {
  if (fraction == 0 || k == 0) return Rest::kBelow;
  const Int half = Int{1} << (k - 1);
  if (fraction < half) return Rest::kBelow;
  return fraction == half ? Rest::kHalf : Rest::kAbove;
}

bool ShouldRoundUp(Rest rest, char last_digit) {
  return rest == Rest::kAbove || (rest == Rest::kHalf && IsOdd(last_digit));
}

// Sign, digits, point, fraction and extra zeros, filled to the width.
void FinalPrint(const FormatState& state, string_view integral, string_view fraction,
                size_t trailing_zeros) {
  const bool dot = state.ShouldPrintDot();
  const size_t len = (state.sign_char != 0 ? 1 : 0) + integral.size() + (dot ? 1 : 0) +
                     fraction.size() + trailing_zeros;
  const size_t width = state.conv.width() > 0 ? static_cast<size_t>(state.conv.width()) : 0;
  const size_t fill = width > len ? width - len : 0;
  const bool left = HasFlag(state.conv, Flags::kLeft);
  const bool zero = !left && HasFlag(state.conv, Flags::kZero);
  FormatSinkImpl* sink = state.sink;
  if (!left && !zero) sink->Append(fill, ' ');
  if (state.sign_char != 0) sink->Append(1, state.sign_char);
  if (zero) sink->Append(fill, '0');
  sink->Append(integral);
  if (dot) sink->Append(1, '.');
  sink->Append(fraction);
  sink->Append(trailing_zeros, '0');
  if (left) sink->Append(fill, ' ');
}

// f style when the integral part and the fraction scaled by ten fit in Int: integral digits
// by division, fraction digits by multiplication, `k` being the number of fraction bits.
template <typename Int>
void FormatFFast(Int integral, Int fraction, int k, const FormatState& state) {
  // A carry slot, at most 39 integral digits and at most 124 fraction digits: a fraction of k
  // bits has no more than k decimal digits.
  char buf[1 + 39 + 128];
  char* const int_end = buf + 40;
  char* begin = PrintIntegralDigitsFromRightFast(integral, int_end);
  char* end = int_end;
  size_t wanted = static_cast<size_t>(state.precision);
  if (fraction != 0) {
    const Int mask = (Int{1} << k) - 1;
    while (wanted > 0 && fraction != 0) {
      fraction *= 10;
      *end++ = static_cast<char>('0' + static_cast<int>(fraction >> k));
      fraction &= mask;
      --wanted;
    }
    if (ShouldRoundUp(CompareWithHalf(fraction, k), end[-1])) begin = RoundUp(begin, end);
  }
  FinalPrint(state, string_view(begin, static_cast<size_t>(int_end - begin)),
             string_view(int_end, static_cast<size_t>(end - int_end)), wanted);
}

// f style for values of 2^128 and more: the exact integer converted to decimal nine digits at
// a time by long division of a word array. The fraction is zero.
void FormatFPositiveExpSlow(uint64_t mantissa, int exponent, const FormatState& state) {
  // mantissa * 2^exponent < 2^1024.
  constexpr int kWords = 1024 / 32 + 3;
  uint32_t words[kWords] = {};
  const int shift_words = exponent / 32;
  const uint128n shifted = static_cast<uint128n>(mantissa) << (exponent % 32);
  words[shift_words] = static_cast<uint32_t>(shifted);
  words[shift_words + 1] = static_cast<uint32_t>(shifted >> 32);
  words[shift_words + 2] = static_cast<uint32_t>(shifted >> 64);
  int size = shift_words + 3;
  while (size > 0 && words[size - 1] == 0) --size;

  // Doubles stay below 1.8e308: at most 309 digits.
  char digits[320];
  char* const end = digits + sizeof(digits);
  char* p = end;
  while (size > 0) {
    uint64_t rem = 0;
    for (int i = size - 1; i >= 0; --i) {
      const uint64_t cur = (rem << 32) | words[i];
      words[i] = static_cast<uint32_t>(cur / 1000000000);
      rem = cur % 1000000000;
    }
    while (size > 0 && words[size - 1] == 0) --size;
    if (size > 0) {
      for (int i = 0; i < 9; ++i) {
        *--p = static_cast<char>('0' + rem % 10);
        rem /= 10;
      }
    } else {
      p = PrintIntegralDigitsFromRightFast(rem, p);
    }
  }
  FinalPrint(state, string_view(p, static_cast<size_t>(end - p)), string_view(),
             static_cast<size_t>(state.precision));
}

// f style for values below 2^-71 (more than 124 fraction bits): the fraction mantissa / 2^k
// as a word array, multiplied by powers of ten; the bits that rise above bit k are the next
// digits.
void FormatFNegativeExpSlow(uint64_t mantissa, int k, const FormatState& state) {
  // The numerator stays below 2^k and a product below 2^(k + 30); k <= 1074.
  constexpr int kWords = 1074 / 32 + 3;
  uint32_t words[kWords] = {};
  words[0] = static_cast<uint32_t>(mantissa);
  words[1] = static_cast<uint32_t>(mantissa >> 32);
  int size = words[1] != 0 ? 2 : 1;
  const int top_word = k / 32;
  const int top_bit = k % 32;

  // A carry slot, the integral "0", and at most k fraction digits rounded up to a chunk.
  char buf[2 + 1074 + 9];
  char* begin = buf + 1;
  *begin = '0';
  char* const int_end = begin + 1;
  char* end = int_end;
  size_t wanted = static_cast<size_t>(state.precision);
  while (wanted > 0 && size > 0) {
    const int n = wanted >= 9 ? 9 : static_cast<int>(wanted);
    const uint64_t multiplier = kPow10[n];
    uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
      const uint64_t cur = words[i] * multiplier + carry;
      words[i] = static_cast<uint32_t>(cur);
      carry = cur >> 32;
    }
    if (carry != 0) words[size++] = static_cast<uint32_t>(carry);
    uint64_t chunk = 0;
    if (size > top_word) {
      const uint64_t high = top_word + 1 < size ? words[top_word + 1] : 0;
      chunk = ((high << 32) | words[top_word]) >> top_bit;
      words[top_word] &= top_bit == 0 ? 0u : ((uint32_t{1} << top_bit) - 1);
      if (top_word + 1 < size) words[top_word + 1] = 0;
      size = top_word + 1;
      while (size > 0 && words[size - 1] == 0) --size;
    }
    for (int i = n - 1; i >= 0; --i) {
      end[i] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
    end += n;
    wanted -= static_cast<size_t>(n);
  }
  if (size > 0) {
    // Compare what is left with half, 2^(k - 1).
    const int half_word = (k - 1) / 32;
    const uint32_t half_bit = uint32_t{1} << ((k - 1) % 32);
    Rest rest = Rest::kBelow;
    if (size > half_word && (words[half_word] & half_bit) != 0) {
      rest = Rest::kHalf;
      if ((words[half_word] & (half_bit - 1)) != 0) rest = Rest::kAbove;
      for (int i = 0; i < half_word && rest == Rest::kHalf; ++i) {
        if (words[i] != 0) rest = Rest::kAbove;
      }
    }
    if (ShouldRoundUp(rest, end[-1])) begin = RoundUp(begin, end);
  }
  FinalPrint(state, string_view(begin, static_cast<size_t>(int_end - begin)),
             string_view(int_end, static_cast<size_t>(end - int_end)), wanted);
}

void FormatF(const Decomposed& d, const FormatState& state) {
  const uint64_t m = d.mantissa;
  if (d.exponent >= 0) {
    const int bits = BitLength(m) + d.exponent;
    if (bits <= 64) {
      FormatFFast<uint64_t>(m << d.exponent, 0, 0, state);
    } else if (bits <= 128) {
      FormatFFast<uint128n>(static_cast<uint128n>(m) << d.exponent, 0, 0, state);
    } else {
      FormatFPositiveExpSlow(m, d.exponent, state);
    }
    return;
  }
  const int k = -d.exponent;
  if (k <= 60) {
    FormatFFast<uint64_t>(m >> k, m & ((uint64_t{1} << k) - 1), k, state);
  } else if (k <= 124) {
    const uint128n wide = m;
    FormatFFast<uint128n>(wide >> k, wide & ((uint128n{1} << k) - 1), k, state);
  } else {
    FormatFNegativeExpSlow(m, k, state);
  }
}

// The most significant digits the e and g styles print: the first one, a point and at most
// this many more come from the fast path.
constexpr int kMaxFastPrecision = 39;

// `count` significant digits of integral + fraction / 2^k into out[0..count), rounded to
// nearest with ties to even; out[-1] must be writable. Returns the decimal exponent of the
// first digit.
template <typename Int>
int SignificantDigits(Int integral, Int fraction, int k, int count, char* out) {
  const Int mask = k == 0 ? Int{0} : (Int{1} << k) - 1;
  char* p = out;
  char* const stop = out + count;
  int exp10;
  Rest rest;
  if (integral != 0) {
    char tmp[40];
    char* const tmp_end = tmp + sizeof(tmp);
    const char* t = PrintIntegralDigitsFromRightFast(integral, tmp_end);
    const int len = static_cast<int>(tmp_end - t);
    exp10 = len - 1;
    if (len >= count) {
      std::memcpy(out, t, static_cast<size_t>(count));
      p = stop;
      if (len == count) {
        rest = CompareWithHalf(fraction, k);
      } else {
        const char next = t[count];
        if (next != '5') {
          rest = next > '5' ? Rest::kAbove : Rest::kBelow;
        } else {
          rest = fraction != 0 ? Rest::kAbove : Rest::kHalf;
          for (const char* q = t + count + 1; q != tmp_end && rest == Rest::kHalf; ++q) {
            if (*q != '0') rest = Rest::kAbove;
          }
        }
      }
    } else {
      std::memcpy(out, t, static_cast<size_t>(len));
      p += len;
      while (p != stop) {
        fraction *= 10;
        *p++ = static_cast<char>('0' + static_cast<int>(fraction >> k));
        fraction &= mask;
      }
      rest = CompareWithHalf(fraction, k);
    }
  } else {
    // Below one: the zeros right after the point only move the exponent.
    exp10 = -1;
    for (;;) {
      fraction *= 10;
      const int digit = static_cast<int>(fraction >> k);
      fraction &= mask;
      if (digit != 0) {
        *p++ = static_cast<char>('0' + digit);
        break;
      }
      --exp10;
    }
    while (p != stop) {
      fraction *= 10;
      *p++ = static_cast<char>('0' + static_cast<int>(fraction >> k));
      fraction &= mask;
    }
    rest = CompareWithHalf(fraction, k);
  }
  if (ShouldRoundUp(rest, stop[-1])) {
    if (RoundUp(out, stop) != out) {
      // All nines became 1000...: one more decimal place, and the digits stay `count` long.
      out[0] = '1';
      std::memset(out + 1, '0', static_cast<size_t>(count - 1));
      ++exp10;
    }
  }
  return exp10;
}

// `count` significant digits of a non-zero value, or false when it is outside the range the
// integer arithmetic covers.
bool FloatToBuffer(const Decomposed& d, int count, char* out, int* exp10) {
  if (count > kMaxFastPrecision + 1) return false;
  if (d.mantissa == 0) {
    std::memset(out, '0', static_cast<size_t>(count));
    *exp10 = 0;
    return true;
  }
  const uint64_t m = d.mantissa;
  if (d.exponent >= 0) {
    const int bits = BitLength(m) + d.exponent;
    if (bits <= 64) {
      *exp10 = SignificantDigits<uint64_t>(m << d.exponent, 0, 0, count, out);
    } else if (bits <= 128) {
      *exp10 =
          SignificantDigits<uint128n>(static_cast<uint128n>(m) << d.exponent, 0, 0, count, out);
    } else {
      return false;
    }
    return true;
  }
  const int k = -d.exponent;
  if (k <= 60) {
    *exp10 = SignificantDigits<uint64_t>(m >> k, m & ((uint64_t{1} << k) - 1), k, count, out);
  } else if (k <= 124) {
    const uint128n wide = m;
    *exp10 = SignificantDigits<uint128n>(wide >> k, wide & ((uint128n{1} << k) - 1), k, count, out);
  } else {
    return false;
  }
  return true;
}

// "e" or "E", the exponent's sign and at least two digits.
char* PrintExponent(int exp, char e, char* p) {
  *p++ = e;
  if (exp < 0) {
    *p++ = '-';
    exp = -exp;
  } else {
    *p++ = '+';
  }
  if (exp >= 100) {
    *p++ = static_cast<char>('0' + exp / 100);
    exp %= 100;
  }
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(exp), p);
  return p + 2;
}

// The sign and the text of an e- or g-style result, filled to the width.
void WriteBufferToSink(char sign_char, string_view text, const FormatConversionSpecImpl& conv,
                       FormatSinkImpl* sink) {
  const size_t len = text.size() + (sign_char != 0 ? 1 : 0);
  const size_t width = conv.width() > 0 ? static_cast<size_t>(conv.width()) : 0;
  const size_t fill = width > len ? width - len : 0;
  const bool left = HasFlag(conv, Flags::kLeft);
  const bool zero = !left && HasFlag(conv, Flags::kZero);
  if (!left && !zero) sink->Append(fill, ' ');
  if (sign_char != 0) sink->Append(1, sign_char);
  if (zero) sink->Append(fill, '0');
  sink->Append(text);
  if (left) sink->Append(fill, ' ');
}

void CopyFlags(Flags flags, char*& p) {
  if (FlagsContains(flags, Flags::kLeft)) *p++ = '-';
  if (FlagsContains(flags, Flags::kShowPos)) *p++ = '+';
  if (FlagsContains(flags, Flags::kSignCol)) *p++ = ' ';
  if (FlagsContains(flags, Flags::kAlt)) *p++ = '#';
  if (FlagsContains(flags, Flags::kZero)) *p++ = '0';
}

// The C library has no v; it prints as g.
char ConversionLetter(FormatConversionChar c) {
  static constexpr char kLetters[] = "csdiouxXfFeEgGaAnpg";
  return kLetters[static_cast<int>(c)];
}

// Lets the C library print values the exact paths do not cover.
template <typename Float>
bool FallbackToSnprintf(Float v, const FormatConversionSpecImpl& conv, FormatSinkImpl* sink) {
  const int width = conv.width() >= 0 ? conv.width() : 0;
  const int precision = conv.precision() >= 0 ? conv.precision() : -1;
  char format[16];
  char* f = format;
  *f++ = '%';
  CopyFlags(conv.flags(), f);
  *f++ = '*';
  *f++ = '.';
  *f++ = '*';
  if constexpr (std::is_same_v<Float, long double>) *f++ = 'L';
  *f++ = ConversionLetter(conv.conversion_char());
  *f = '\0';

  char space[512];
  const int n = std::snprintf(space, sizeof(space), format, width, precision, v);
  if (n < 0) return false;
  if (static_cast<size_t>(n) < sizeof(space)) {
    sink->Append(string_view(space, static_cast<size_t>(n)));
    return true;
  }
  const size_t size = static_cast<size_t>(n) + 1;
  std::unique_ptr<char[]> big(new char[size]);
  const int m = std::snprintf(big.get(), size, format, width, precision, v);
  if (m < 0) return false;
  sink->Append(
      string_view(big.get(), static_cast<size_t>(m) < size ? static_cast<size_t>(m) : size - 1));
  return true;
}

template <typename Float>
bool FormatE(const Decomposed& d, Float original, const FormatState& state) {
  char digits[1 + kMaxFastPrecision + 2];
  int exp10;
  if (!FloatToBuffer(d, state.precision + 1, digits + 1, &exp10)) {
    return FallbackToSnprintf(original, state.conv, state.sink);
  }
  char text[kMaxFastPrecision + 16];
  char* p = text;
  *p++ = digits[1];
  if (state.ShouldPrintDot()) *p++ = '.';
  std::memcpy(p, digits + 2, static_cast<size_t>(state.precision));
  p += state.precision;
  p = PrintExponent(exp10, IsUpper(state.conv.conversion_char()) ? 'E' : 'e', p);
  WriteBufferToSink(state.sign_char, string_view(text, static_cast<size_t>(p - text)), state.conv,
                    state.sink);
  return true;
}

template <typename Float>
bool FormatG(const Decomposed& d, Float original, const FormatState& state) {
  const int p_digits = state.precision == 0 ? 1 : state.precision;
  char digits[1 + kMaxFastPrecision + 2];
  int x;
  if (!FloatToBuffer(d, p_digits, digits + 1, &x)) {
    return FallbackToSnprintf(original, state.conv, state.sink);
  }
  const char* const ds = digits + 1;
  const bool alt = HasFlag(state.conv, Flags::kAlt);
  // "0.000" and 40 digits, or a digit, a point, 39 digits and an exponent.
  char text[kMaxFastPrecision + 16];
  char* p = text;
  bool exponent_form = false;
  if (x >= -4 && x < p_digits) {
    if (x < 0) {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -x - 1; ++i) *p++ = '0';
      std::memcpy(p, ds, static_cast<size_t>(p_digits));
      p += p_digits;
    } else {
      std::memcpy(p, ds, static_cast<size_t>(x + 1));
      p += x + 1;
      *p++ = '.';
      std::memcpy(p, ds + x + 1, static_cast<size_t>(p_digits - x - 1));
      p += p_digits - x - 1;
    }
  } else {
    exponent_form = true;
    *p++ = ds[0];
    *p++ = '.';
    std::memcpy(p, ds + 1, static_cast<size_t>(p_digits - 1));
    p += p_digits - 1;
  }
  if (!alt) {
    while (p[-1] == '0') --p;
    if (p[-1] == '.') --p;
  }
  if (exponent_form) p = PrintExponent(x, IsUpper(state.conv.conversion_char()) ? 'E' : 'e', p);
  WriteBufferToSink(state.sign_char, string_view(text, static_cast<size_t>(p - text)), state.conv,
                    state.sink);
  return true;
}

// a style: "0x", the leading hexadecimal digit, the fraction digits and the binary exponent.
void FormatA(double abs_v, const FormatState& state) {
  const uint64_t bits = std::bit_cast<uint64_t>(abs_v);
  const int biased = static_cast<int>(bits >> 52);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  int leading = biased == 0 ? 0 : 1;
  const int exp2 = biased == 0 ? (fraction == 0 ? 0 : -1022) : biased - 1023;
  const bool upper = IsUpper(state.conv.conversion_char());
  const char* const hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";

  // The 52 fraction bits are 13 hexadecimal digits.
  int digits;
  size_t extra_zeros = 0;
  if (state.precision < 0) {
    digits = fraction == 0 ? 0 : 13 - std::countr_zero(fraction) / 4;
  } else if (state.precision < 13) {
    digits = state.precision;
    const int drop = 52 - 4 * digits;
    uint64_t kept = fraction >> drop;
    const uint64_t rest = fraction & ((uint64_t{1} << drop) - 1);
    const uint64_t half = uint64_t{1} << (drop - 1);
    const bool odd = digits == 0 ? (leading & 1) != 0 : (kept & 1) != 0;
    if (rest > half || (rest == half && odd)) {
      ++kept;
      if ((kept >> (4 * digits)) != 0) {
        ++leading;
        kept &= (uint64_t{1} << (4 * digits)) - 1;
      }
    }
    fraction = kept << drop;
  } else {
    digits = 13;
    extra_zeros = static_cast<size_t>(state.precision - 13);
  }

  char text[40];
  char* p = text;
  for (int i = 0; i < digits; ++i) {
    *p++ = hex[(fraction >> (48 - 4 * i)) & 0xF];
  }
  const string_view fraction_digits(text, static_cast<size_t>(p - text));
  // The integer writer may use its whole buffer size.
  char exponent[2 + numbers_internal::kFastToBufferSize];
  char* e = exponent;
  *e++ = upper ? 'P' : 'p';
  *e++ = exp2 < 0 ? '-' : '+';
  e = numbers_internal::FastIntToBuffer(exp2 < 0 ? -exp2 : exp2, e);

  const char lead[1] = {hex[leading]};
  const bool dot = digits > 0 || extra_zeros > 0 || HasFlag(state.conv, Flags::kAlt);
  const size_t len = (state.sign_char != 0 ? 1 : 0) + 2 + 1 + (dot ? 1 : 0) +
                     fraction_digits.size() + extra_zeros + static_cast<size_t>(e - exponent);
  const size_t width = state.conv.width() > 0 ? static_cast<size_t>(state.conv.width()) : 0;
  const size_t fill = width > len ? width - len : 0;
  const bool left = HasFlag(state.conv, Flags::kLeft);
  const bool zero = !left && HasFlag(state.conv, Flags::kZero);
  FormatSinkImpl* sink = state.sink;
  if (!left && !zero) sink->Append(fill, ' ');
  if (state.sign_char != 0) sink->Append(1, state.sign_char);
  sink->Append(upper ? "0X" : "0x");
  if (zero) sink->Append(fill, '0');
  sink->Append(string_view(lead, 1));
  if (dot) sink->Append(1, '.');
  sink->Append(fraction_digits);
  sink->Append(extra_zeros, '0');
  sink->Append(string_view(exponent, static_cast<size_t>(e - exponent)));
  if (left) sink->Append(fill, ' ');
}

bool ConvertNonNumericFloats(char sign_char, double v, const FormatConversionSpecImpl& conv,
                             FormatSinkImpl* sink) {
  char text[4];
  char* p = text;
  if (sign_char != 0) *p++ = sign_char;
  const bool upper = IsUpper(conv.conversion_char());
  if (std::isnan(v)) {
    std::memcpy(p, upper ? "NAN" : "nan", 3);
  } else if (std::isinf(v)) {
    std::memcpy(p, upper ? "INF" : "inf", 3);
  } else {
    return false;
  }
  p += 3;
  // The zero flag and the precision do not apply.
  sink->PutPaddedString(string_view(text, static_cast<size_t>(p - text)), conv.width(), -1,
                        HasFlag(conv, Flags::kLeft));
  return true;
}

// `original` is what the C library fallback prints; `v` is the same value as a double.
template <typename Float>
bool FloatToSink(double v, Float original, const FormatConversionSpecImpl& conv,
                 FormatSinkImpl* sink) {
  char sign_char = 0;
  if (std::signbit(v)) {
    sign_char = '-';
  } else if (HasFlag(conv, Flags::kShowPos)) {
    sign_char = '+';
  } else if (HasFlag(conv, Flags::kSignCol)) {
    sign_char = ' ';
  }
  if (ConvertNonNumericFloats(sign_char, v, conv, sink)) return true;

  const double abs_v = std::fabs(v);
  const FormatConversionChar c = conv.conversion_char();
  const int given_precision = conv.precision();
  FormatState state{sign_char, given_precision < 0 ? 6 : given_precision, conv, sink};
  switch (c) {
  case FormatConversionChar::f:
  case FormatConversionChar::F:
    FormatF(Decompose(abs_v), state);
    return true;
  case FormatConversionChar::e:
  case FormatConversionChar::E:
    return FormatE(Decompose(abs_v), original, state);
  case FormatConversionChar::g:
  case FormatConversionChar::G:
  case FormatConversionChar::v:
    return FormatG(Decompose(abs_v), original, state);
  case FormatConversionChar::a:
  case FormatConversionChar::A:
    state.precision = given_precision;
    FormatA(abs_v, state);
    return true;
  default:
    return false;
  }
}

bool IsFloatConversion(FormatConversionChar c) {
  switch (c) {
  case FormatConversionChar::f:
  case FormatConversionChar::F:
  case FormatConversionChar::e:
  case FormatConversionChar::E:
  case FormatConversionChar::g:
  case FormatConversionChar::G:
  case FormatConversionChar::a:
  case FormatConversionChar::A:
    return true;
  default:
    return false;
  }
}

}  // namespace

bool ConvertFloatImpl(float v, const FormatConversionSpecImpl& conv, FormatSinkImpl* sink) {
  return ConvertFloatImpl(static_cast<double>(v), conv, sink);
}

bool ConvertFloatImpl(double v, const FormatConversionSpecImpl& conv, FormatSinkImpl* sink) {
  if (!IsFloatConversion(conv.conversion_char())) return false;
  return FloatToSink(v, v, conv, sink);
}

bool ConvertFloatImpl(long double v, const FormatConversionSpecImpl& conv, FormatSinkImpl* sink) {
  if (!IsFloatConversion(conv.conversion_char())) return false;
  // Here long double is wider than double. A value that a double holds exactly prints the same
  // through the double paths; any other value, and the a style (whose digits follow the wider
  // format's own mantissa layout), is printed by the C library so that no digit is lost.
  const double d = static_cast<double>(v);
  const bool exact = std::isnan(v) || static_cast<long double>(d) == v;
  const FormatConversionChar c = conv.conversion_char();
  if (!exact || c == FormatConversionChar::a || c == FormatConversionChar::A) {
    if (std::isnan(v) || std::isinf(v)) return FloatToSink(d, v, conv, sink);
    return FallbackToSnprintf(v, conv, sink);
  }
  return FloatToSink(d, v, conv, sink);
}

}  // namespace str_format_internal
}  // namespace KVTx_corex
