#include "corelib/strings/numbers.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace KVTx_corex {
namespace {

using numbers_internal::safe_strto128_base;
using numbers_internal::safe_strto16_base;
using numbers_internal::safe_strto32_base;
using numbers_internal::safe_strto64_base;
using numbers_internal::safe_strto8_base;
using numbers_internal::safe_strtou128_base;
using numbers_internal::safe_strtou32_base;
using numbers_internal::safe_strtou64_base;
using numbers_internal::safe_strtou8_base;

TEST_CASE("32-bit parsing: bases, prefixes, signs, white space and overflow") {
  struct Case {
    const char* text;
    int base;
    bool ok;
    int32_t value;
  } cases[] = {
      {" -0x1F ", 16, true, -31},
      {"\t-0x1F\n", 0, true, -31},
      {"-1f", 16, true, -31},
      {"2147483647", 10, true, 2147483647},
      {"2147483648", 10, false, 2147483647},
      {"-2147483648", 10, true, std::numeric_limits<int32_t>::min()},
      {"-2147483649", 10, false, std::numeric_limits<int32_t>::min()},
      {"99999999999999999999", 10, false, 2147483647},
      {"12a", 10, false, 12},
      {"-12a", 10, false, -12},
      {"0", 0, true, 0},
      {"-0", 0, true, 0},
      {"012", 0, true, 10},
      {"09", 0, false, 0},
      {"0x", 0, false, 0},
      {"0x", 16, false, 0},
      {"+", 10, false, 0},
      {"-", 10, false, 0},
      {"", 10, false, 0},
      {"   ", 10, false, 0},
      {"+42", 10, true, 42},
      {"1 2", 10, false, 1},
      {"z", 36, true, 35},
      {"Zz", 36, true, 35 * 36 + 35},
      {"101", 2, true, 5},
      {"2", 2, false, 0},
      {"10", 1, false, 0},
      {"10", 37, false, 0},
      {"0x10", 10, false, 0},
      {"7fffffff", 16, true, 2147483647},
      {"80000000", 16, false, 2147483647},
      {"-80000000", 16, true, std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CAPTURE(c.base);
    int32_t v = 99;
    CHECK(safe_strto32_base(c.text, &v, c.base) == c.ok);
    CHECK(v == c.value);
  }
  int32_t v = 99;
  CHECK_FALSE(safe_strto32_base(string_view(), &v, 10));
  CHECK(v == 0);
}

TEST_CASE("unsigned and small types clamp at their own limits") {
  uint32_t u = 9;
  CHECK_FALSE(safe_strtou32_base("-1", &u, 10));
  CHECK(u == 0);
  CHECK_FALSE(safe_strtou32_base("4294967296", &u, 10));
  CHECK(u == 4294967295u);
  CHECK(safe_strtou32_base("+4294967295", &u, 10));
  CHECK(u == 4294967295u);
  int8_t i8 = 0;
  CHECK(safe_strto8_base("-128", &i8, 10));
  CHECK(i8 == -128);
  CHECK_FALSE(safe_strto8_base("128", &i8, 10));
  CHECK(i8 == 127);
  uint8_t u8 = 0;
  CHECK_FALSE(safe_strtou8_base("256", &u8, 10));
  CHECK(u8 == 255);
  int16_t i16 = 0;
  CHECK_FALSE(safe_strto16_base("-40000", &i16, 10));
  CHECK(i16 == -32768);
  uint64_t u64 = 0;
  CHECK(safe_strtou64_base("0xffffffffffffffff", &u64, 16));
  CHECK(u64 == std::numeric_limits<uint64_t>::max());
  CHECK_FALSE(safe_strtou64_base("18446744073709551616", &u64, 10));
  CHECK(u64 == std::numeric_limits<uint64_t>::max());
}

TEST_CASE("64-bit parsing agrees with strtoll and strtoull on random texts") {
  std::mt19937_64 rng(4);
  for (int i = 0; i < 100000; ++i) {
    const int base = std::array<int, 5>{10, 16, 8, 0, 36}[i % 5];
    std::string s;
    if (rng() % 3 == 0) s += "-";
    if (base == 16 && rng() % 2) s += "0x";
    const int len = static_cast<int>(1 + rng() % 22);
    const char* digits = base == 8 ? "01234567" : "0123456789abcdefABCDEF";
    const size_t ndigits = base == 8 ? 8 : (base == 10 || base == 0 ? 10 : 22);
    for (int k = 0; k < len; ++k) s.push_back(digits[rng() % ndigits]);
    CAPTURE(s);
    CAPTURE(base);
    int64_t v = 0;
    errno = 0;
    char* end = nullptr;
    const long long expected = std::strtoll(s.c_str(), &end, base);
    const bool expected_ok = errno == 0 && *end == '\0';
    const bool ok = safe_strto64_base(s, &v, base);
    CHECK(ok == expected_ok);
    if (ok || errno == ERANGE) CHECK(v == expected);
    if (s[0] != '-') {
      uint64_t u = 0;
      errno = 0;
      const unsigned long long uexpected = std::strtoull(s.c_str(), &end, base);
      const bool uok = safe_strtou64_base(s, &u, base);
      CHECK(uok == (errno == 0 && *end == '\0'));
      if (uok || errno == ERANGE) CHECK(u == uexpected);
    }
  }
}

TEST_CASE("128-bit parsing") {
  int128 v;
  CHECK(safe_strto128_base("-170141183460469231731687303715884105728", &v, 10));
  CHECK(v == Int128Min());
  CHECK_FALSE(safe_strto128_base("170141183460469231731687303715884105728", &v, 10));
  CHECK(v == Int128Max());
  CHECK(safe_strto128_base("-0x10000000000000000", &v, 0));
  CHECK(v == -(int128(1) << 64));
  uint128 u;
  CHECK(safe_strtou128_base("340282366920938463463374607431768211455", &u, 10));
  CHECK(u == Uint128Max());
  CHECK_FALSE(safe_strtou128_base("340282366920938463463374607431768211456", &u, 10));
  CHECK(u == Uint128Max());
  CHECK_FALSE(safe_strtou128_base("-1", &u, 10));
  CHECK(u == 0);
  CHECK(safe_strtou128_base(" 777 ", &u, 8));
  CHECK(u == 511);
}

TEST_CASE("floating-point parsing: spaces, a leading plus and infinities on overflow") {
  double d = 7;
  CHECK(SimpleAtod(" 1e500 ", &d));
  CHECK(d == HUGE_VAL);
  CHECK(SimpleAtod("-1e500", &d));
  CHECK(d == -HUGE_VAL);
  CHECK(SimpleAtod("1e-500", &d));
  CHECK(d == 0);
  CHECK(SimpleAtod("-1e-500", &d));
  CHECK((d == 0 && std::signbit(d)));
  d = 7;
  CHECK_FALSE(SimpleAtod("+-1", &d));
  CHECK(d == 0);
  CHECK_FALSE(SimpleAtod("1.5x", &d));
  CHECK_FALSE(SimpleAtod("", &d));
  CHECK_FALSE(SimpleAtod("+", &d));
  CHECK(SimpleAtod("nan", &d));
  CHECK(std::isnan(d));
  CHECK(SimpleAtod("+1.5", &d));
  CHECK(d == 1.5);
  CHECK(SimpleAtod("\t-inf\n", &d));
  CHECK(d == -HUGE_VAL);
  CHECK(SimpleAtod("0x1p4", &d));
  CHECK(d == 16);
  float f = 7;
  CHECK(SimpleAtof("1e39", &f));
  CHECK(f == HUGE_VALF);
  CHECK(SimpleAtof(" 0.1 ", &f));
  CHECK(f == 0.1f);
  CHECK_FALSE(SimpleAtof("0.1.", &f));
}

TEST_CASE("boolean words in any case, without trimming") {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  } cases[] = {
      {"YES", true, true},    {"true", true, true},   {"T", true, true},      {"y", true, true},
      {"1", true, true},      {"False", true, false}, {"f", true, false},     {"NO", true, false},
      {"n", true, false},     {"0", true, false},     {" yes", false, false}, {"", false, false},
      {"yess", false, false}, {"2", false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    bool out = !c.value;
    const bool before = out;
    CHECK(SimpleAtob(c.text, &out) == c.ok);
    CHECK(out == (c.ok ? c.value : before));
  }
  KVT_CHECK_DEATH(SimpleAtob("true", nullptr),
                  "[numbers : 113] RAW: Check out != nullptr failed: Output pointer must not be "
                  "nullptr.");
}

}  // namespace
}  // namespace KVTx_corex
