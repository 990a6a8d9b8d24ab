#include "corelib/strings/numbers.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KVTx_corex {
namespace numbers_internal {
namespace {

constexpr uint32_t kEightZeroBytes = 0x30303030u;
constexpr uint64_t kEightZeroBytes64 = 0x3030303030303030ull;

// Spreads the eight decimal digits of n (below 10^8) over the eight bytes of a word, one digit
// per byte, most significant digit in the lowest byte, without a division loop: the halves
// are split at 10^4, then every lane is divided by 100 and by 10 with multiply-and-shift.
inline uint64_t PrepareEightDigits(uint32_t n) {
  const uint32_t hi = n / 10000;
  const uint32_t lo = n % 10000;
  const uint64_t merged = hi | (uint64_t{lo} << 32);
  const uint64_t div100 = ((merged * 10486u) >> 20) & ((0x7Full << 32) | 0x7Full);
  const uint64_t mod100 = merged - 100u * div100;
  const uint64_t hundreds = (mod100 << 16) + div100;
  uint64_t tens = (hundreds * 103u) >> 10;
  tens &= (0xFull << 48) | (0xFull << 32) | (0xFull << 16) | 0xFull;
  tens += (hundreds - 10u * tens) << 8;
  return tens;
}

// Writes n (below 10^8) without leading zeros; n must not be 0. The eight-byte store may
// write past the digits; callers' buffers have room for it.
inline char* EncodeUpTo8Digits(uint32_t n, char* out) {
  const uint64_t digits = PrepareEightDigits(n);
  // The leading zero digits are the low zero bytes of the word.
  const int zero_bits = __builtin_ctzll(digits) & ~7;
  const uint64_t ascii = (digits + kEightZeroBytes64) >> zero_bits;
  std::memcpy(out, &ascii, 8);
  return out + 8 - zero_bits / 8;
}

// Writes exactly eight digits of n (below 10^8), leading zeros included.
inline char* EncodeFull8Digits(uint32_t n, char* out) {
  const uint64_t ascii = PrepareEightDigits(n) + kEightZeroBytes64;
  std::memcpy(out, &ascii, 8);
  return out + 8;
}

inline char* EncodeUint32(uint32_t n, char* out) {
  if (n < 10) {
    *out = static_cast<char>('0' + n);
    return out + 1;
  }
  if (n < 100'000'000) return EncodeUpTo8Digits(n, out);
  const uint32_t top = n / 100'000'000;  // 1 to 42
  const uint32_t bottom = n % 100'000'000;
  if (top >= 10) {
    PutTwoDigits(top, out);
    out += 2;
  } else {
    *out++ = static_cast<char>('0' + top);
  }
  return EncodeFull8Digits(bottom, out);
}

inline char* EncodeUint64(uint64_t n, char* out) {
  if (n <= UINT32_MAX) return EncodeUint32(static_cast<uint32_t>(n), out);
  if (n < 10'000'000'000'000'000ull) {
    // At least 2^32 > 10^8, so the top part is never 0.
    out = EncodeUpTo8Digits(static_cast<uint32_t>(n / 100'000'000), out);
    return EncodeFull8Digits(static_cast<uint32_t>(n % 100'000'000), out);
  }
  const uint64_t top = n / 10'000'000'000'000'000ull;  // 1 to 1844
  const uint64_t rest = n % 10'000'000'000'000'000ull;
  out = EncodeUpTo8Digits(static_cast<uint32_t>(top), out);
  out = EncodeFull8Digits(static_cast<uint32_t>(rest / 100'000'000), out);
  return EncodeFull8Digits(static_cast<uint32_t>(rest % 100'000'000), out);
}

}  // namespace

constinit const char kHexTable[513] = "000102030405060708090a0b0c0d0e0f"
                                      "101112131415161718191a1b1c1d1e1f"
                                      "202122232425262728292a2b2c2d2e2f"
                                      "303132333435363738393a3b3c3d3e3f"
                                      "404142434445464748494a4b4c4d4e4f"
                                      "505152535455565758595a5b5c5d5e5f"
                                      "606162636465666768696a6b6c6d6e6f"
                                      "707172737475767778797a7b7c7d7e7f"
                                      "808182838485868788898a8b8c8d8e8f"
                                      "909192939495969798999a9b9c9d9e9f"
                                      "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
                                      "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
                                      "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf"
                                      "d0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
                                      "e0e1e2e3e4e5e6e7e8e9eaebecedeeef"
                                      "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

void PutTwoDigits(uint32_t v, char* buffer) {
  // v / 10 for v below 100 is (v * 103) >> 10.
  const uint32_t tens = (v * 103u) >> 10;
  const uint32_t ones = v - 10u * tens;
  const uint16_t both = static_cast<uint16_t>((kEightZeroBytes & 0xFFFF) | tens | (ones << 8));
  std::memcpy(buffer, &both, 2);
}

char* FastIntToBuffer(uint32_t i, char* buffer) {
  buffer = EncodeUint32(i, buffer);
  *buffer = '\0';
  return buffer;
}

char* FastIntToBuffer(int32_t i, char* buffer) {
  uint32_t u = static_cast<uint32_t>(i);
  if (i < 0) {
    *buffer++ = '-';
    u = 0u - u;
  }
  return FastIntToBuffer(u, buffer);
}

char* FastIntToBuffer(uint64_t i, char* buffer) {
  buffer = EncodeUint64(i, buffer);
  *buffer = '\0';
  return buffer;
}

char* FastIntToBuffer(int64_t i, char* buffer) {
  uint64_t u = static_cast<uint64_t>(i);
  if (i < 0) {
    *buffer++ = '-';
    u = 0u - u;
  }
  return FastIntToBuffer(u, buffer);
}

// ---------------------------------------------------------------------------------------------
// Six significant digits.

namespace {

using u128 = unsigned __int128;

// Multiplies a 128-bit value by a 32-bit factor, keeping the top 128 bits of the product when
// it does not fit.
u128 Mul32(u128 num, uint32_t mul) {
  const u128 low = static_cast<u128>(static_cast<uint64_t>(num)) * mul;
  const u128 high = static_cast<u128>(static_cast<uint64_t>(num >> 64)) * mul + (low >> 64);
  const uint64_t overflow = static_cast<uint64_t>(high >> 64);
  const u128 product = (high << 64) | static_cast<uint64_t>(low);
  if (overflow == 0) return product;
  const int shift = 64 - __builtin_clzll(overflow);
  return (product >> shift) | (static_cast<u128>(overflow) << (128 - shift));
}

// num * 5^n, shifted left until its top bit is set: the mantissa of the product, so that two
// such values compare by their leading bits.
u128 PowFive(uint64_t num, int n) {
  static constexpr uint32_t kPowersOfFive[13] = {
      1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625, 48828125, 244140625};
  u128 result = static_cast<u128>(num) << 64;
  while (n >= 13) {
    result = Mul32(result, 1220703125u);  // 5^13
    n -= 13;
  }
  result = Mul32(result, kPowersOfFive[n]);
  if (result == 0) return result;
  const uint64_t top = static_cast<uint64_t>(result >> 64);
  const int shift =
      top != 0 ? __builtin_clzll(top) : 64 + __builtin_clzll(static_cast<uint64_t>(result));
  return result << shift;
}

struct ExpDigits {
  int32_t exponent;
  char digits[6];
};

// Splits a positive finite d into six decimal digits and a decimal exponent, so that d is
// about digits x 10^(exponent - 5), rounded to nearest with ties to even.
ExpDigits SplitToSix(const double value) {
  ExpDigits exp_dig;
  int exp = 5;
  double d = value;
  // Scale into [10^5, 10^6) by powers of ten. The products are inexact, but their error is
  // far below the 1/65536 margin used to detect the cases that need an exact decision.
  if (d >= 999999.5) {
    if (d >= 1e+261) exp += 256, d *= 1e-256;
    if (d >= 1e+133) exp += 128, d *= 1e-128;
    if (d >= 1e+69) exp += 64, d *= 1e-64;
    if (d >= 1e+37) exp += 32, d *= 1e-32;
    if (d >= 1e+21) exp += 16, d *= 1e-16;
    if (d >= 1e+13) exp += 8, d *= 1e-8;
    if (d >= 1e+9) exp += 4, d *= 1e-4;
    if (d >= 1e+7) exp += 2, d *= 1e-2;
    if (d >= 1e+6) exp += 1, d *= 1e-1;
  } else {
    if (d < 1e-250) exp -= 256, d *= 1e256;
    if (d < 1e-122) exp -= 128, d *= 1e128;
    if (d < 1e-58) exp -= 64, d *= 1e64;
    if (d < 1e-26) exp -= 32, d *= 1e32;
    if (d < 1e-10) exp -= 16, d *= 1e16;
    if (d < 1e-2) exp -= 8, d *= 1e8;
    if (d < 1e+2) exp -= 4, d *= 1e4;
    if (d < 1e+4) exp -= 2, d *= 1e2;
    if (d < 1e+5) exp -= 1, d *= 1e1;
  }
  // d is now in [99999.5, 999999.5) up to rounding; look at it with 16 fraction bits.
  const uint64_t d64k = static_cast<uint64_t>(d * 65536);
  uint32_t dddddd;
  if ((d64k % 65536) == 32767 || (d64k % 65536) == 32768) {
    // Too close to a half to trust the scaled value: compare the input exactly with the
    // halfway point (2 x dddddd + 1) / 2 x 10^(exp - 5).
    dddddd = static_cast<uint32_t>(d64k / 65536);
    int exp2;
    const double m = std::frexp(value, &exp2);
    uint64_t mantissa = static_cast<uint64_t>(m * (32768.0 * 65536.0 * 65536.0 * 65536.0));
    mantissa <<= 1;
    u128 edge, val;
    if (exp >= 6) {
      edge = PowFive(2 * dddddd + 1, exp - 5);
      val = static_cast<u128>(mantissa) << 64;
    } else {
      edge = PowFive(2 * dddddd + 1, 0);
      val = PowFive(mantissa, 5 - exp);
    }
    if (val > edge) {
      ++dddddd;
    } else if (val == edge) {
      dddddd += (dddddd & 1);
    }
  } else {
    dddddd = static_cast<uint32_t>((d64k + 32768) / 65536);
  }
  if (dddddd == 1000000) {
    dddddd = 100000;
    exp += 1;
  }
  exp_dig.exponent = exp;
  uint32_t two_digits = dddddd / 10000;
  dddddd -= two_digits * 10000;
  PutTwoDigits(two_digits, &exp_dig.digits[0]);
  two_digits = dddddd / 100;
  dddddd -= two_digits * 100;
  PutTwoDigits(two_digits, &exp_dig.digits[2]);
  PutTwoDigits(dddddd, &exp_dig.digits[4]);
  return exp_dig;
}

}  // namespace

size_t SixDigitsToBuffer(double d, char* const buffer) {
  char* out = buffer;
  if (std::isnan(d)) {
    std::memcpy(out, "nan", 4);
    return 3;
  }
  if (d == 0) {
    if (std::signbit(d)) *out++ = '-';
    *out++ = '0';
    *out = '\0';
    return static_cast<size_t>(out - buffer);
  }
  if (d < 0) {
    *out++ = '-';
    d = -d;
  }
  if (d > DBL_MAX) {
    std::memcpy(out, "inf", 4);
    return static_cast<size_t>(out + 3 - buffer);
  }

  const ExpDigits exp_dig = SplitToSix(d);
  int exp = exp_dig.exponent;
  const char* digits = exp_dig.digits;
  out[0] = '0';
  out[1] = '.';
  switch (exp) {
  case 5:
    std::memcpy(out, &digits[0], 6), out += 6;
    *out = '\0';
    return static_cast<size_t>(out - buffer);
  case 4:
    std::memcpy(out, &digits[0], 5), out += 5;
    if (digits[5] != '0') {
      *out++ = '.';
      *out++ = digits[5];
    }
    *out = '\0';
    return static_cast<size_t>(out - buffer);
  case 3:
    std::memcpy(out, &digits[0], 4), out += 4;
    if ((digits[5] | digits[4]) != '0') {
      *out++ = '.';
      *out++ = digits[4];
      if (digits[5] != '0') *out++ = digits[5];
    }
    *out = '\0';
    return static_cast<size_t>(out - buffer);
  case 2:
  case 1:
  case 0: {
    // exp + 1 integer digits, then the fraction digits, trailing zeros dropped.
    std::memcpy(out, &digits[0], static_cast<size_t>(exp + 1));
    out += exp + 1;
    *out++ = '.';
    std::memcpy(out, &digits[exp + 1], static_cast<size_t>(5 - exp));
    out += 5 - exp;
    while (out[-1] == '0') --out;
    if (out[-1] == '.') --out;
    *out = '\0';
    return static_cast<size_t>(out - buffer);
  }
  case -1:
  case -2:
  case -3:
  case -4: {
    out += 2;  // past "0."
    for (int i = -1; i > exp; --i) *out++ = '0';
    std::memcpy(out, &digits[0], 6);
    out += 6;
    while (out[-1] == '0') --out;
    *out = '\0';
    return static_cast<size_t>(out - buffer);
  }
  default:
    break;
  }
  *out++ = digits[0];
  *out++ = '.';
  std::memcpy(out, &digits[1], 5);
  out += 5;
  while (out[-1] == '0') --out;
  if (out[-1] == '.') --out;
  *out++ = 'e';
  if (exp > 0) {
    *out++ = '+';
  } else {
    *out++ = '-';
    exp = -exp;
  }
  if (exp > 99) {
    const int dig1 = exp / 100;
    exp -= dig1 * 100;
    *out++ = static_cast<char>('0' + dig1);
  }
  PutTwoDigits(static_cast<uint32_t>(exp), out);
  out += 2;
  *out = '\0';
  return static_cast<size_t>(out - buffer);
}

// ---------------------------------------------------------------------------------------------
// Round-trip forms.

char* RoundTripDoubleToBuffer(double d, char* buffer) {
  if (std::isnan(d)) {
    std::memcpy(buffer, "nan", 4);
    return buffer;
  }
  // Up to this magnitude, 15 digits cannot round up past the largest double.
  constexpr double kMaxForShortForm = DBL_MAX / 1.000000000000001;
  if (std::fabs(d) <= kMaxForShortForm) {
    std::snprintf(buffer, kFastToBufferSize, "%.*g", DBL_DIG, d);
    if (std::strtod(buffer, nullptr) == d) return buffer;
  }
  std::snprintf(buffer, kFastToBufferSize, "%.*g", DBL_DIG + 2, d);
  return buffer;
}

namespace {

// Writes the shortest digit string that names a value strictly between the two bounds, both
// scaled into [0, 10^11); two digits per step while the bounds agree on them.
char* OutputNecessaryDigits(double lower, double upper, char* out) {
  const uint64_t hi = static_cast<uint64_t>(upper - 1.0 / 1024);
  const uint64_t lo = static_cast<uint64_t>(lower + (upper - static_cast<double>(hi)));
  static constexpr uint64_t kUnits[] = {1'000'000'000, 10'000'000, 100'000, 1'000, 10};
  uint64_t lo_r = lo;
  uint64_t hi_r = hi;
  for (size_t step = 0; step < std::size(kUnits); ++step) {
    const uint64_t unit = kUnits[step];
    const uint64_t p = lo_r / unit;
    PutTwoDigits(static_cast<uint32_t>(p), out);
    const bool last = step + 1 == std::size(kUnits);
    if (!last && hi_r - p * unit < unit) {
      lo_r -= p * unit;
      hi_r -= p * unit;
      out += 2;
      continue;
    }
    // The bounds part within these two digits: pick the digits nearest their midpoint, one
    // digit when the bounds already differ in the first.
    const uint64_t s = lo_r + hi_r;
    if ((hi_r / unit) / 10 != p / 10) {
      *out++ = static_cast<char>('0' + (s + 10 * unit) / (20 * unit));
    } else {
      PutTwoDigits(static_cast<uint32_t>((s + unit) / (2 * unit)), out);
      out += 2;
    }
    break;
  }
  *out = '\0';
  return out;
}

struct ExpTableRow {
  double threshold;
  double multiplier;
  char suffix[5];
};

#include "corelib/strings/internal/float_exp_tables.inc"

}  // namespace

char* RoundTripFloatToBuffer(float f, char* buffer) {
  char* out = buffer;
  if (std::isnan(f)) {
    std::memcpy(out, "nan", 4);
    return buffer;
  }
  if (f == 0) {
    if (std::signbit(f)) *out++ = '-';
    *out++ = '0';
    *out = '\0';
    return buffer;
  }
  if (f < 0) {
    *out++ = '-';
    f = -f;
  }
  if (f > FLT_MAX) {
    std::memcpy(out, "inf", 4);
    return buffer;
  }

  // Every value strictly between `lower` and `upper` reads back as f.
  const double x = f;
  const double below = std::nextafterf(f, 0.0f);
  const double lower = (x + below) / 2;
  const double upper = x + (x - lower);

  if (f < 1 && f >= 1e-4f) {
    *out++ = '0';
    *out++ = '.';
    double scale = 1e11;
    if (f < 0.1f) *out++ = '0', scale = 1e12;
    if (f < 0.01f) *out++ = '0', scale = 1e13;
    if (f < 0.001f) *out++ = '0', scale = 1e14;
    OutputNecessaryDigits(lower * scale, upper * scale, out);
    return buffer;
  }
  if (f >= 1 && f < 1e8f) {
    const uint32_t g = static_cast<uint32_t>(f);
    out = FastIntToBuffer(g, out);
    const double dg = g;
    if (lower < dg && dg < upper) return buffer;
    *out++ = '.';
    OutputNecessaryDigits((lower - dg) * 1e11, (upper - dg) * 1e11, out);
    return buffer;
  }

  // Exponent form: the row with the largest threshold not above x scales x into [1e10, 1e11).
  const ExpTableRow* const table = f < 1 ? neg_exp_table : pos_exp_table;
  const size_t table_size = f < 1 ? std::size(neg_exp_table) : std::size(pos_exp_table);
  size_t first = 0;
  size_t count = table_size;
  while (count > 0) {
    const size_t half = count / 2;
    if (table[first + half].threshold < x) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  if (first == table_size || table[first].threshold > x) --first;
  const ExpTableRow& row = table[first];
  // The digits go one place to the right; the first one moves back and a "." follows it.
  char* const end = OutputNecessaryDigits(lower * row.multiplier, upper * row.multiplier, out + 1);
  out[0] = out[1];
  out[1] = '.';
  char* suffix_at = end;
  if (end == out + 2) suffix_at = out + 1;  // a single digit needs no "."
  std::memcpy(suffix_at, row.suffix, 5);
  return buffer;
}

}  // namespace numbers_internal
}  // namespace KVTx_corex
