/*
 * Compares from_chars for double and float with the C library's strtod and strtof on the same
 * text, bit for bit. Fixed tables cover syntax, range limits and known hard roundings; random
 * loops with fixed seeds add prints of random numbers and texts at or beside the midpoint of two
 * neighbouring doubles. Most texts end in CheckAgainstStrtod or CheckFloatAgainstStrtof, which
 * translate between the two ways of reporting overflow and underflow. The midpoints are built
 * without rounding: ExactDecimal yields all digits, DecrementDigits steps below, and Scientific
 * writes the result as text.
 */
#include "corelib/strings/charconv.h"
#include "corelib/strings/internal/charconv_bigint.h"

#include <doctest/doctest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace KVTx_corex {
namespace {

// Results are compared as bits because == calls -0.0 and 0.0 equal and a NaN unequal to itself.
uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof(b));
  return b;
}
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof(b));
  return b;
}
double FromBits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof(d));
  return d;
}

struct Parsed {
  double value;
  std::errc ec;
  size_t consumed;
};

// Returns an offset rather than the end pointer, since the text is often a temporary string that
// is gone before the result is examined.
Parsed Parse(const std::string& s, chars_format fmt = chars_format::general) {
  double value = 12345.0;  // a marker: invalid input must leave it
  const from_chars_result r = from_chars(s.data(), s.data() + s.size(), value, fmt);
  return {value, r.ec, static_cast<size_t>(r.ptr - s.data())};
}

// Checks that from_chars agrees bit for bit with strtod on the whole text, with the
// out-of-range conventions of from_chars: an overflow gives the largest finite value and an
// underflow to zero gives zero, both reported.
void CheckAgainstStrtod(const std::string& s) {
  CAPTURE(s);
  errno = 0;
  char* end = nullptr;
  const double expected = std::strtod(s.c_str(), &end);
  // Both parsers must have read the same text to its end; otherwise the values compared below
  // could belong to different prefixes.
  REQUIRE(static_cast<size_t>(end - s.c_str()) == s.size());
  double value = 0;
  const from_chars_result r = from_chars(s.data(), s.data() + s.size(), value);
  REQUIRE(r.ptr == s.data() + s.size());
  // strtod returns an infinity on overflow, so the expected value is replaced by DBL_MAX with the
  // same sign: "-1e400" must give -DBL_MAX. The text must therefore be a number; "inf" would be
  // taken for an overflow here and fail.
  if (std::isinf(expected)) {
    CHECK(r.ec == std::errc::result_out_of_range);
    CHECK(value == std::copysign(DBL_MAX, expected));
  } else if (r.ec == std::errc::result_out_of_range) {
    CHECK(expected == 0);
    // Comparing bits also checks the sign of the zero: a negative text that underflows must give
    // -0.0.
    CHECK(Bits(value) == Bits(expected));
  } else {
    CHECK(r.ec == std::errc());
    CHECK(Bits(value) == Bits(expected));
  }
}

// The reference is strtof, not strtod followed by a cast, because the cast would round a second
// time.
void CheckFloatAgainstStrtof(const std::string& s) {
  CAPTURE(s);
  const float expected = std::strtof(s.c_str(), nullptr);
  float value = 0;
  const from_chars_result r = from_chars(s.data(), s.data() + s.size(), value);
  REQUIRE(r.ptr == s.data() + s.size());
  if (std::isinf(expected)) {
    CHECK(r.ec == std::errc::result_out_of_range);
    CHECK(value == std::copysign(FLT_MAX, expected));
  } else if (r.ec == std::errc::result_out_of_range) {
    CHECK(expected == 0);
    CHECK(Bits(value) == Bits(expected));
  } else {
    CHECK(Bits(value) == Bits(expected));
  }
}

// The exact decimal digits of m x 2^e, as (digits, decimal exponent): value = digits x 10^exp.
std::pair<std::string, int> ExactDecimal(uint64_t m, int e) {
  using strings_internal::BigUnsigned;
  // With e >= 0 the value is an integer, so shifting m gives all its digits and the decimal
  // exponent is 0.
  if (e >= 0) {
    BigUnsigned<84> v(m);
    v.ShiftLeft(e);
    return {v.ToString(), 0};
  }
  // For a negative e, 2^e equals 5^-e x 10^e, so the digits are those of m x 5^-e. For m = 3 and e
  // = -2 that is 3 x 25 = 75 with exponent -2, or 0.75.
  BigUnsigned<84> v = BigUnsigned<84>::FiveToTheNth(-e);
  v.MultiplyBy(m);
  return {v.ToString(), e};
}

// The decimal digits of n - 1 (n > 0), keeping the length.
std::string DecrementDigits(std::string digits) {
  // Borrows from the right: "1200" becomes "1199", and "100" becomes "099". The kept leading zero
  // lets callers go on using the same exponent. A text of zeros would turn into all nines, hence n
  // > 0.
  size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '0') digits[--i] = '9';
  if (i > 0) --digits[i - 1];
  return digits;
}

// "d.ddd...e<exp>" for digits x 10^exp.
std::string Scientific(const std::string& digits, int exp) {
  // The point moves behind the first digit, so the exponent grows by the number of digits after
  // it: "75" with exponent -2 becomes "7.5e-1".
  std::string s = digits.substr(0, 1);
  if (digits.size() > 1) s += "." + digits.substr(1);
  return s + "e" + std::to_string(exp + static_cast<int>(digits.size()) - 1);
}

// Several rows check that an unfinished tail is left unread instead of spoiling the number: "1e+"
// is read as 1 with one character consumed, "infinit" as "inf" with three. The same fallback
// yields an invalid argument if the format needs the missing part, as "0x" does in scientific
// form.
TEST_CASE("edge cases of the accepted syntax") {
  struct Case {
    const char* text;
    chars_format fmt;
    size_t consumed;  // 0: invalid argument
    double value;
  } cases[] = {
      {"infinity", chars_format::general, 8, HUGE_VAL},
      {"infinit", chars_format::general, 3, HUGE_VAL},
      {"-INF", chars_format::general, 4, -HUGE_VAL},
      {"0x", chars_format::general, 1, 0.0},
      {"0x", chars_format::scientific, 0, 0},
      {"0xg", chars_format::fixed, 1, 0.0},
      {"1e", chars_format::general, 1, 1.0},
      {"1e+", chars_format::general, 1, 1.0},
      {"1", chars_format::scientific, 0, 0},
      {"1e5", chars_format::fixed, 1, 1.0},
      {"1e5", chars_format::scientific, 3, 1e5},
      {"+1", chars_format::general, 0, 0},
      {".", chars_format::general, 0, 0},
      {"", chars_format::general, 0, 0},
      {"-", chars_format::general, 0, 0},
      {"e5", chars_format::general, 0, 0},
      {".5", chars_format::general, 2, 0.5},
      {"5.", chars_format::general, 2, 5.0},
      {"0x1p-1074", chars_format::general, 9, 4.9406564584124654e-324},
      {"1p4", chars_format::hex, 3, 16.0},
      {"0x1p4", chars_format::hex, 1, 0.0},
      {"A.8", chars_format::hex, 3, 10.5},
      {"1.5e3x", chars_format::general, 5, 1500.0},
      {"00012.50", chars_format::general, 8, 12.5},
      {"1e0000000000000000000002", chars_format::general, 24, 100.0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const Parsed p = Parse(c.text, c.fmt);
    // No valid number is empty, so a length of 0 is free to mean failure. The value must then
    // still be the marker set in Parse.
    if (c.consumed == 0) {
      CHECK(p.ec == std::errc::invalid_argument);
      CHECK(p.consumed == 0);
      CHECK(p.value == 12345.0);
    } else {
      CHECK(p.ec == std::errc());
      CHECK(p.consumed == c.consumed);
      CHECK(p.value == c.value);
    }
  }

  const Parsed neg_zero = Parse("-0");
  // The sign needs its own check, as -0.0 == 0 holds for either zero.
  CHECK(std::signbit(neg_zero.value));
  CHECK(neg_zero.value == 0);

  const Parsed nan1 = Parse("nan(abc_1)");
  CHECK(std::isnan(nan1.value));
  CHECK(nan1.consumed == 10);
  // A parenthesis that is never closed, or that holds a character such as a space, is not part of
  // the NaN, so just "nan" is consumed.
  CHECK(Parse("nan(").consumed == 3);
  CHECK(Parse("nan(a b)").consumed == 3);
  CHECK(std::signbit(Parse("-nan").value));
  CHECK(Bits(Parse("nan(0x7)").value) == Bits(std::strtod("nan(0x7)", nullptr)));
}

TEST_CASE("values out of range are reported with the largest value or zero") {
  Parsed p = Parse("1e-400");
  CHECK(p.ec == std::errc::result_out_of_range);
  CHECK(p.value == 0);
  // The end pointer covers the whole number even though its value is out of range.
  CHECK(p.consumed == 6);
  p = Parse("-1e400");
  CHECK(p.ec == std::errc::result_out_of_range);
  CHECK(p.value == -DBL_MAX);
  p = Parse("1" + std::string(400, '0'));
  CHECK(p.ec == std::errc::result_out_of_range);
  CHECK(p.value == DBL_MAX);
  p = Parse("0x1p99999");
  CHECK(p.ec == std::errc::result_out_of_range);
  CHECK(p.value == DBL_MAX);
  // This exponent does not fit in 32 bits, so the parser has to survive reading it as well as
  // report the underflow.
  p = Parse("1e-999999999999");
  CHECK(p.ec == std::errc::result_out_of_range);
  CHECK(p.value == 0);
  // The largest double and the point where rounding would leave the range.
  CHECK(Parse("1.7976931348623157e308").ec == std::errc());
  // The midpoint above DBL_MAX is about 1.79769313486231580794e308. A text ending in 158 lies
  // below it and rounds down to DBL_MAX, while one ending in 159 lies above and is out of range.
  CHECK(Parse("1.7976931348623158e308").ec == std::errc());
  CHECK(Parse("1.7976931348623159e308").ec == std::errc::result_out_of_range);

  float f = 0;
  // 1e39 is an ordinary double but exceeds FLT_MAX, about 3.4e38, so the limit that counts is that
  // of the target type.
  const std::string big = "1e39";
  CHECK(from_chars(big.data(), big.data() + big.size(), f).ec == std::errc::result_out_of_range);
  CHECK(f == FLT_MAX);
}

TEST_CASE("pathological digit runs are refused instead of processed") {
  const std::string many_digits(50'000'000, '1');
  CHECK(Parse(many_digits).ec == std::errc::invalid_argument);
  const std::string many_zeros = "0." + std::string(50'000'000, '0') + "1";
  CHECK(Parse(many_zeros).ec == std::errc::invalid_argument);
  // One digit fewer is still parsed, which pins the limit at exactly 50,000,000. The number, about
  // 1.1e49999998, then overflows in the normal way.
  const std::string just_below = std::string(49'999'999, '1');
  CHECK(Parse(just_below).ec == std::errc::result_out_of_range);
}

// Many rows sit on or right beside a rounding boundary. 9007199254740993 ties down to ...992, yet
// a nonzero digit far behind the point must lift it to ...994; 9007199254740995 ties up to ...996,
// whose significand is even.
TEST_CASE("hard cases match strtod bit for bit") {
  const char* const cases[] = {
      "1e23",
      "9007199254740993",  // halfway between 2^53 and 2^53 + 2: ties to even
      "9007199254740993.0000000000000000000000000000001",
      "9007199254740995",
      "8.98846567431158e307",
      "2.2250738585072011e-308",  // around the smallest normal
      "2.2250738585072012e-308",
      "2.2250738585072014e-308",
      "4.9406564584124654e-324",
      "2.4703282292062327e-324",  // just below half the smallest subnormal
      "2.4703282292062328e-324",
      "1e-324",
      "7.4109846876186982e-323",
      "1.7976931348623157e308",
      "179769313486231580793728971405301e276",
      "0.1",
      "0.30000000000000004",
      "123456789012345678901234567890",
      "3.14159265358979323846264338327950288419716939937510582097494459",
      "0x1.fffffffffffffp1023",
      "0x1.fffffffffffff8p1023",  // rounds up past the largest double
      "0x1.0000000000000800000000001p0",
      "0x1.00000000000008p0",
      "0x1.00000000000018p0",
      "0x.8p-1073",
      "0x1p-1075",
      "0x1.0000000000001p-1075",
      "0x0.000000000000000000000000000001p0",
      "0x123456789abcdef0123p-40",
      "-0x1.8p1",
      "4.4501477170144023e-308",
      "4503599627370496.5",
      "4503599627370497.5",
      "1.00000000000000011102230246251565404236316680908203125",  // 1 + 2^-53 exactly
      "1.00000000000000011102230246251565404236316680908203124",
      "1.00000000000000011102230246251565404236316680908203126",
      "0.000000000000000000000000000000000000000000000000000000000000000000000000001e75",
  };
  for (const char* c : cases) CheckAgainstStrtod(c);
}

TEST_CASE("halfway points decide by all their digits, however many there are") {
  // The exact midpoint between 1 and the next double, padded past 768 significant digits.
  const std::string half = "1.00000000000000011102230246251565404236316680908203125";
  // Zeros leave the tie intact, so the result is 1. The next two texts end in a 1 after 800 zeros,
  // which must tip the result to the next double although the digit lies far behind the others.
  CheckAgainstStrtod(half + std::string(800, '0'));
  CheckAgainstStrtod(half + std::string(800, '0') + "1");
  CheckAgainstStrtod(half + std::string(800, '0') + "1e0");
  CheckAgainstStrtod("0." + std::string(2000, '0') + "1e2001");

  // Midpoints in every binade, subnormals included, written both in scientific form and with
  // all their leading zeros.
  std::mt19937_64 rng(77);
  for (int i = 0; i < 1200; ++i) {
    // The mask clears the sign and the lowest exponent bit, which keeps the biased exponent at
    // 2046 or less, so neither an infinity nor a NaN can appear.
    const uint64_t bits = rng() & 0x7FEFFFFFFFFFFFFFull;  // finite, below the largest
    const double d = FromBits(bits);
    int e2;
    const double frac = std::frexp(d, &e2);
    uint64_t m;
    int e;
    if (d < DBL_MIN) {
      m = bits & 0xFFFFFFFFFFFFFull;  // subnormal: m x 2^-1074
      e = -1074;
    } else {
      // frexp gives a fraction in [0.5, 1), so scaling by 2^53 yields an integer without loss and
      // d = m x 2^e. For d = 1 the fraction is 0.5 and e2 is 1, giving m = 2^52 and e = -52.
      m = static_cast<uint64_t>(std::ldexp(frac, 53));
      e = e2 - 53;
    }
    // (2m + 1) x 2^(e-1) is (m + 1/2) x 2^e, halfway between d and the next double.
    const auto [digits, exp10] = ExactDecimal(2 * m + 1, e - 1);
    const std::string mid = Scientific(digits, exp10);
    CheckAgainstStrtod(mid);
    // A touch above and a touch below the midpoint.
    std::string above = digits + "0000000001";
    // Ten digits were appended, so the exponent drops by 10 to keep the magnitude.
    CheckAgainstStrtod(Scientific(above, exp10 - 10));
    CheckAgainstStrtod(Scientific(DecrementDigits(digits) + "9999999999", exp10 - 10));
    if (exp10 < 0 && i % 8 == 0) {
      // Leading zeros after the point are not significant digits.
      const int int_digits = static_cast<int>(digits.size()) + exp10;
      // int_digits is the position of the point relative to the digits: "75" with exponent -3
      // gives -1, so one zero goes between the point and the digits, making 0.075.
      if (int_digits <= 0) {
        CheckAgainstStrtod("0." + std::string(static_cast<size_t>(-int_digits), '0') + digits +
                           "000001");
      }
    }
  }
}

TEST_CASE("random inputs match strtod bit for bit") {
  // A million inputs of several kinds: shortest and 17-digit prints of random doubles, random
  // digit strings of random length and exponent, and hexadecimal prints.
  std::mt19937_64 rng(20240613);
  char buf[128];
  for (int i = 0; i < 1'000'000; ++i) {
    const double d = FromBits(rng() & 0x7FFFFFFFFFFFFFFFull);
    // The mask above removes just the sign, so infinities and NaNs do occur and are skipped.
    if (!std::isfinite(d)) continue;
    std::string s;
    switch (i % 5) {
    case 0:
      std::snprintf(buf, sizeof(buf), "%.17g", d);
      s = buf;
      break;
    case 1:
      std::snprintf(buf, sizeof(buf), "%.*g", static_cast<int>(1 + rng() % 25), d);
      s = buf;
      break;
    case 2: {
      const int len = static_cast<int>(1 + rng() % 30);
      for (int k = 0; k < len; ++k) s.push_back(static_cast<char>('0' + rng() % 10));
      // The position is below the size, so the point may come first but always has a digit after
      // it.
      if (rng() % 2) s.insert(rng() % s.size(), ".");
      s += "e" + std::to_string(static_cast<int>(rng() % 700) - 350);
      break;
    }
    case 3:
      std::snprintf(buf, sizeof(buf), "%a", d);
      s = buf;
      break;
    default:
      std::snprintf(buf, sizeof(buf), "%.*e", static_cast<int>(rng() % 20), d);
      s = buf;
      break;
    }
    if (rng() % 4 == 0) s.insert(0, "-");
    CheckAgainstStrtod(s);
    // i % 10 == 0 implies i % 5 == 0, so the float check gets the 17-digit prints. Many of them
    // lie outside the range of float and exercise its overflow and underflow.
    if (i % 10 == 0) CheckFloatAgainstStrtof(s);
  }
}

TEST_CASE("float parsing rounds once, directly to float") {
  const char* const cases[] = {
      "1.00000017881393432617187499",  // just below a float midpoint
      "1.000000178813934326171875",    // exactly the midpoint: ties to even
      "3.4028235e38",
      "3.4028236e38",
      "1.401298464324817e-45",
      "7.006492321624085e-46",
      "7.006492321624086e-46",
      "0x1.fffffep127",
      "0x1.ffffffp127",
      "1.1754943508222875e-38",
      "16777217",
      "16777219",
      "0.1",
  };
  for (const char* c : cases) CheckFloatAgainstStrtof(c);
  std::mt19937 rng(8);
  char buf[64];
  for (int i = 0; i < 100000; ++i) {
    float f;
    const uint32_t b = rng() & 0x7FFFFFFFu;
    std::memcpy(&f, &b, sizeof(f));
    if (!std::isfinite(f)) continue;
    // Nine significant digits are enough to tell any two floats apart.
    std::snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(f));
    CheckFloatAgainstStrtof(buf);
    // The double midpoint of two floats, which a double-then-float route would misround.
    std::snprintf(buf, sizeof(buf), "%.17g",
                  (static_cast<double>(f) + static_cast<double>(std::nextafterf(f, HUGE_VALF))) /
                      2);
    // Seventeen digits may place the text slightly above or below the true midpoint. Going through
    // double would snap it onto the midpoint and then break the tie to even, losing the side it
    // was on.
    CheckFloatAgainstStrtof(buf);
  }
}

}  // namespace
}  // namespace KVTx_corex
