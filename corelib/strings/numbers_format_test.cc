#include "corelib/strings/numbers.h"

#include <doctest/doctest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace KVTx_corex::numbers_internal {
namespace {

template <typename T>
std::string Fast(T v) {
  char buf[kFastToBufferSize];
  std::memset(buf, 'z', sizeof(buf));
  char* end = FastIntToBuffer(v, buf);
  CHECK(*end == '\0');
  CHECK(static_cast<size_t>(end - buf) == std::strlen(buf));
  return buf;
}

std::string Printf(const char* fmt, auto v) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), fmt, v);
  return buf;
}

TEST_CASE("integers print as printf prints them") {
  CHECK(Fast(0) == "0");
  CHECK(Fast(std::numeric_limits<int32_t>::min()) == "-2147483648");
  CHECK(Fast(std::numeric_limits<int64_t>::min()) == "-9223372036854775808");
  CHECK(Fast(std::numeric_limits<uint64_t>::max()) == "18446744073709551615");
  CHECK(Fast(std::numeric_limits<uint32_t>::max()) == "4294967295");
  CHECK(Fast(static_cast<short>(-7)) == "-7");
  CHECK(Fast(static_cast<unsigned char>(200)) == "200");
  CHECK(Fast(-1LL) == "-1");

  // Every digit count and the boundaries around each power of ten.
  uint64_t p = 1;
  for (int digits = 1; digits <= 20; ++digits) {
    for (uint64_t v : {p - 1, p, p + 1, p * 5 - 1}) {
      CHECK(Fast(v) == Printf("%" PRIu64, v));
      CHECK(Fast(static_cast<int64_t>(v)) == Printf("%" PRId64, static_cast<int64_t>(v)));
      CHECK(Fast(-static_cast<int64_t>(v)) == Printf("%" PRId64, -static_cast<int64_t>(v)));
      CHECK(Fast(static_cast<uint32_t>(v)) == Printf("%" PRIu32, static_cast<uint32_t>(v)));
      CHECK(Fast(static_cast<int32_t>(v)) == Printf("%" PRId32, static_cast<int32_t>(v)));
    }
    if (digits < 20) p *= 10;
  }
  std::mt19937_64 rng(3);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t v = rng() >> (rng() % 64);
    CHECK(Fast(v) == Printf("%" PRIu64, v));
    CHECK(Fast(static_cast<int64_t>(v)) == Printf("%" PRId64, static_cast<int64_t>(v)));
    CHECK(Fast(static_cast<int32_t>(v)) == Printf("%" PRId32, static_cast<int32_t>(v)));
  }
}

TEST_CASE("two digits are written for every value below 100") {
  for (uint32_t v = 0; v < 100; ++v) {
    char buf[2];
    PutTwoDigits(v, buf);
    CHECK(std::string(buf, 2) == Printf("%02u", v));
  }
}

TEST_CASE("hexadecimal tables") {
  CHECK(std::string(kHexChar) == "0123456789abcdef");
  for (int b = 0; b < 256; ++b) CHECK(std::string(kHexTable + 2 * b, 2) == Printf("%02x", b));
}

std::string Six(double d) {
  char buf[kSixDigitsToBufferSize];
  const size_t n = SixDigitsToBuffer(d, buf);
  CHECK(n == std::strlen(buf));
  return buf;
}

TEST_CASE("six-digit form of the documented examples") {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {1, "1"},
      {0.5, "0.5"},
      {123456.7, "123457"},
      {999999.5, "1e+06"},
      {1234567, "1.23457e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e100, "1e+100"},
      {-0.0, "-0"},
      {0.0, "0"},
      {std::nan(""), "nan"},
      {-std::nan(""), "nan"},
      {-HUGE_VAL, "-inf"},
      {HUGE_VAL, "inf"},
      {12345.5, "12345.5"},
      {1234.05, "1234.05"},
      {1234.5, "1234.5"},
      {1200, "1200"},
      {0.25, "0.25"},
      {-1.5, "-1.5"},
      {DBL_MAX, "1.79769e+308"},
      {4.9406564584124654e-324, "4.94066e-324"},
  };
  for (const Case& c : cases) CHECK(Six(c.in) == c.out);
}

TEST_CASE("six-digit form matches printf %g, including values next to a rounding half") {
  std::mt19937_64 rng(29);
  for (int i = 0; i < 300000; ++i) {
    double d;
    const uint64_t bits = rng();
    std::memcpy(&d, &bits, sizeof(d));
    if (!std::isfinite(d)) continue;
    CAPTURE(d);
    CHECK(Six(d) == Printf("%g", d));
  }
  // Exact halves between two six-digit values, and their neighbours, at many scales: the
  // cases that need the exact comparison.
  for (int i = 0; i < 20000; ++i) {
    const double base = static_cast<double>(100000 + rng() % 900000) + 0.5;
    const int exp10 = static_cast<int>(rng() % 600) - 300;
    const double d = base * std::pow(10.0, exp10 - 5);
    for (double v : {d, std::nextafter(d, 0.0), std::nextafter(d, HUGE_VAL)}) {
      CAPTURE(v);
      CHECK(Six(v) == Printf("%g", v));
    }
  }
  for (double v : {0.5, 1.5, 2.5, 1234565.0, 1234575.0, 100000.5, 999999.5, 99999.95, 8.5e-5,
                   1.0000005, 9.999995e15}) {
    CHECK(Six(v) == Printf("%g", v));
  }
}

std::string RoundTripDouble(double d) {
  char buf[kFastToBufferSize];
  return RoundTripDoubleToBuffer(d, buf);
}

TEST_CASE("round-trip form of doubles reads back to the same value") {
  CHECK(RoundTripDouble(0.1) == "0.1");
  CHECK(RoundTripDouble(0.30000000000000004) == "0.30000000000000004");
  CHECK(RoundTripDouble(-std::nan("")) == "nan");
  CHECK(RoundTripDouble(HUGE_VAL) == "inf");
  CHECK(RoundTripDouble(DBL_MAX) == "1.7976931348623157e+308");
  std::mt19937_64 rng(31);
  for (int i = 0; i < 20000; ++i) {
    double d;
    const uint64_t bits = rng();
    std::memcpy(&d, &bits, sizeof(d));
    if (!std::isfinite(d)) continue;
    CHECK(std::strtod(RoundTripDouble(d).c_str(), nullptr) == d);
  }
}

std::string RoundTripFloat(float f) {
  char buf[kFastToBufferSize];
  return RoundTripFloatToBuffer(f, buf);
}

// The fewest significant digits of a decimal strictly between the halfway points to the
// neighbouring floats, the values that read back as f without relying on a tie.
size_t ShortestDigits(float f) {
  const double x = f;
  const double lower = (x + static_cast<double>(std::nextafterf(f, 0.0f))) / 2;
  const double upper = x + (x - lower);
  for (int precision = 1; precision <= 9; ++precision) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.*g", precision, x);
    const double v = std::strtod(buf, nullptr);
    if (lower < v && v < upper) return static_cast<size_t>(precision);
  }
  return 10;
}

size_t SignificantDigits(const std::string& s) {
  size_t n = 0;
  bool leading = true;
  for (char c : s) {
    if (c == 'e') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++n;
  }
  // Trailing zeros of an integer part are placeholders, not digits of precision.
  if (s.find('.') == std::string::npos && s.find('e') == std::string::npos) {
    size_t end = s.size();
    while (n > 1 && end > 0 && s[end - 1] == '0') --end, --n;
  }
  return n;
}

TEST_CASE("round-trip form of floats is short and reads back to the same float") {
  struct Case {
    float in;
    const char* out;
  } cases[] = {
      {0.1f, "0.1"},
      {1.5f, "1.5"},
      {3.0f, "3"},
      {1e10f, "1e+10"},
      {std::nextafterf(1.0f, 2.0f), "1.0000001"},
      {-0.0f, "-0"},
      {-2.5e-7f, "-2.5e-07"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {FLT_MAX, "3.4028235e+38"},
      {0.001f, "0.001"},
      {100000000.0f, "1e+08"},
  };
  for (const Case& c : cases) CHECK(RoundTripFloat(c.in) == c.out);
  CHECK(RoundTripFloat(std::nanf("")) == "nan");

  // A stride through every bit pattern covers all binades, subnormals included.
  for (uint64_t bits = 1; bits < 0x7F800000u; bits += 9973) {
    float f;
    const uint32_t b32 = static_cast<uint32_t>(bits);
    std::memcpy(&f, &b32, sizeof(f));
    const std::string s = RoundTripFloat(f);
    CAPTURE(s);
    REQUIRE(std::strtof(s.c_str(), nullptr) == f);
    // Values from 1 to 10^8 always show their whole integer part. Elsewhere the bounds are
    // scaled in double precision, so a decimal right at their edge may cost one more digit.
    if (f < 1 || f >= 1e8f) CHECK(SignificantDigits(s) <= ShortestDigits(f) + 1);
  }
}

}  // namespace
}  // namespace KVTx_corex::numbers_internal
