// StrFormat against the C library's snprintf on a large seeded set of random formats and
// values. They must agree everywhere except where this formatter deliberately differs:
//   - "%p" of a null pointer is "(nil)" without fill, whatever the width;
//   - the "+" and " " flags put no sign on a pointer;
//   - a length modifier never narrows the argument (so each conversion here gets an argument
//     of the type its modifier names);
//   - "%#g" keeps its trailing zeros when rounding carries the value into the exponent form
//     ("%#g" of 999999.5 is 1.00000e+06); the C library here drops them ("1.e+06").

#include "corelib/strings/str_format.h"

#include <doctest/doctest.h>
#include <sys/types.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace {

// A value as text for a failure message; doubles in hexadecimal, so that they are exact.
template <typename T>
std::string Describe(const T& v) {
  if constexpr (std::is_floating_point_v<T>) {
    return StrFormat("%a", v);
  } else if constexpr (std::is_same_v<T, const char*>) {
    return StrFormat("\"%s\"", v);
  } else if constexpr (std::is_pointer_v<T>) {
    return StrFormat("%p", v);
  } else {
    return StrFormat("%d", v);
  }
}

class Differential {
 public:
  explicit Differential(uint64_t seed) : rng_(seed) {}

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool OneIn(int n) { return Uniform(0, n - 1) == 0; }
  uint64_t Bits() { return rng_(); }

  // Literal text around a conversion, sometimes with an escaped percent sign.
  std::string Literal() {
    static const char* const kTexts[] = {"", "", "x", "ab ", " %% ", "[", "]\n", "%%"};
    return kTexts[Uniform(0, 7)];
  }

  // A random subset of the flags in random order, sometimes repeated.
  std::string Flags(const char* allowed) {
    std::string flags;
    const int n = Uniform(0, 4);
    const std::string set = allowed;
    for (int i = 0; i < n; ++i)
      flags.push_back(set[static_cast<size_t>(Uniform(0, static_cast<int>(set.size()) - 1))]);
    return flags;
  }

  // Builds "%<flags><width><precision><length><conv>" and formats it both ways. A "*" width
  // or precision is passed as an extra int argument ahead of the value.
  template <typename T>
  void Run(const char* flag_set, const char* length, char conv, const T& value, int max_precision,
           bool allow_precision = true) {
    std::string directive = "%" + Flags(flag_set);
    int star_width = 0;
    int star_precision = 0;
    bool has_star_width = false;
    bool has_star_precision = false;
    switch (Uniform(0, 3)) {
    case 0:
      break;
    case 1:
      directive += std::to_string(Uniform(1, 40));
      break;
    case 2:
      directive += std::to_string(Uniform(1, 9));
      break;
    default:
      directive += "*";
      has_star_width = true;
      star_width = Uniform(-30, 30);
      break;
    }
    int precision = -1;
    if (allow_precision) {
      switch (Uniform(0, 4)) {
      case 0:
      case 1:
        break;
      case 2:
        precision = Uniform(0, max_precision);
        directive += "." + std::to_string(precision);
        break;
      case 3:
        precision = 0;
        directive += ".";
        break;
      default:
        directive += ".*";
        has_star_precision = true;
        star_precision = Uniform(-3, max_precision);
        precision = star_precision;
        break;
      }
    }
    directive += length;
    directive.push_back(conv);
    const std::string format = Literal() + directive + Literal();
    // With more than one significant digit, a correct "%#g" never ends its mantissa in a
    // bare point.
    const int significant = precision < 0 ? 6 : (precision == 0 ? 1 : precision);
    alt_g_ =
        (conv == 'g' || conv == 'G') && directive.find('#') != std::string::npos && significant > 1;
    if (has_star_width && has_star_precision) {
      Compare(format, star_width, star_precision, value);
    } else if (has_star_width) {
      Compare(format, star_width, value);
    } else if (has_star_precision) {
      Compare(format, star_precision, value);
    } else {
      Compare(format, value);
    }
  }

  template <typename... Args>
  void Compare(const std::string& format, const Args&... args) {
    ++cases_;
    std::string expected(512, '\0');
    int n = std::snprintf(expected.data(), expected.size(), format.c_str(), args...);
    REQUIRE(n >= 0);
    if (static_cast<size_t>(n) >= expected.size()) {
      expected.resize(static_cast<size_t>(n) + 1);
      n = std::snprintf(expected.data(), expected.size(), format.c_str(), args...);
    }
    expected.resize(static_cast<size_t>(n));
    if (alt_g_ &&
        (expected.find(".e") != std::string::npos || expected.find(".E") != std::string::npos)) {
      // The C library's "%#g" carry fault (see the top of this file).
      ++skipped_;
      return;
    }
    const std::string actual = StrFormat(format, args...);
    if (actual != expected && ++mismatches_ <= 20) {
      std::string values;
      ((values += Describe(args) + " "), ...);
      FAIL_CHECK("format \"" << format << "\" values " << values << "\n  snprintf:  \"" << expected
                             << "\"\n  StrFormat: \"" << actual << "\"");
    }
  }

  int cases() const { return cases_; }
  int skipped() const { return skipped_; }
  int mismatches() const { return mismatches_; }

 private:
  std::mt19937_64 rng_;
  bool alt_g_ = false;
  int cases_ = 0;
  int skipped_ = 0;
  int mismatches_ = 0;
};

constexpr char kIntFlags[] = "-+ #0";

// A double from everywhere: random bit patterns (huge, tiny and subnormal values, NaNs with
// either sign), special values, short decimals and exact halfway cases.
double RandomDouble(Differential& d) {
  switch (d.Uniform(0, 7)) {
  case 0:
  case 1:
    return std::bit_cast<double>(d.Bits());
  case 2: {
    static const double kSpecial[] = {0.0,
                                      -0.0,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      -std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::denorm_min(),
                                      1.0,
                                      0.1,
                                      9.5,
                                      999999.5};
    return kSpecial[d.Uniform(0, 12)];
  }
  case 3:
    // Subnormal.
    return std::bit_cast<double>(d.Bits() & ((uint64_t{1} << 52) - 1));
  case 4:
    // A short decimal such as 123.456 or 0.00789.
    return static_cast<double>(d.Uniform(-1000000, 1000000)) / std::pow(10.0, d.Uniform(0, 12));
  case 5:
    // Exactly halfway between two decimals at some precision.
    return (2.0 * d.Uniform(0, 100000) + 1) / std::pow(2.0, d.Uniform(1, 20));
  case 6:
    return std::ldexp(static_cast<double>(d.Bits() >> 11), d.Uniform(-1100, 1000));
  default:
    return static_cast<double>(static_cast<int64_t>(d.Bits()) >> d.Uniform(0, 63));
  }
}

TEST_CASE("StrFormat agrees with snprintf on random formats and values") {
  Differential d(0x5eedf00dULL);
  const char* const kConvInt = "dioxXuc";
  const char* const kConvFloat = "fFeEgGaA";
  const char* const kStrings[] = {
      "", "a", "hello", "with space", "0123456789abcdefghij", "percent % sign"};
  for (int i = 0; i < 300000; ++i) {
    const int kind = d.Uniform(0, 19);
    if (kind < 6) {
      // Integers of every width, each with the length modifier that names its type. Signed
      // conversions take signed types: the C library would reinterpret an unsigned one.
      const char conv = kConvInt[d.Uniform(0, 6)];
      const bool is_signed_conv = conv == 'd' || conv == 'i';
      const uint64_t bits = d.Bits() >> d.Uniform(0, 63);
      if (conv == 'c') {
        d.Run("-", "", conv, d.Uniform(1, 255), 0, false);
        continue;
      }
      switch (d.Uniform(0, 5)) {
      case 0:
        if (is_signed_conv) {
          d.Run(kIntFlags, "hh", conv, static_cast<signed char>(bits), 5);
        } else {
          d.Run(kIntFlags, "hh", conv, static_cast<unsigned char>(bits), 5);
        }
        break;
      case 1:
        if (is_signed_conv) {
          d.Run(kIntFlags, "h", conv, static_cast<short>(bits), 8);
        } else {
          d.Run(kIntFlags, "h", conv, static_cast<unsigned short>(bits), 8);
        }
        break;
      case 2:
        if (is_signed_conv) {
          d.Run(kIntFlags, "", conv, static_cast<int>(bits), 15);
        } else {
          d.Run(kIntFlags, "", conv, static_cast<unsigned int>(bits), 15);
        }
        break;
      case 3:
        if (is_signed_conv) {
          d.Run(kIntFlags, "l", conv, static_cast<long>(bits), 25);
        } else {
          d.Run(kIntFlags, "l", conv, static_cast<unsigned long>(bits), 25);
        }
        break;
      case 4:
        if (is_signed_conv) {
          d.Run(kIntFlags, "ll", conv, static_cast<long long>(bits), 25);
        } else {
          d.Run(kIntFlags, "ll", conv, static_cast<unsigned long long>(bits), 25);
        }
        break;
      default:
        if (is_signed_conv) {
          d.Run(kIntFlags, "z", conv, static_cast<ssize_t>(bits), 25);
        } else {
          d.Run(kIntFlags, "z", conv, static_cast<size_t>(bits), 25);
        }
        break;
      }
    } else if (kind < 8) {
      const char* text = kStrings[d.Uniform(0, 5)];
      d.Run("-0 #+", "", 's', text, 12);
    } else if (kind < 9) {
      // Pointers: no sign flags (see above); null only without a width.
      void* p = reinterpret_cast<void*>(d.Bits() >> d.Uniform(0, 63));
      if (p == nullptr) {
        d.Compare("%p", p);
      } else {
        d.Run("-#0", "", 'p', p, 20);
      }
    } else {
      const double value = RandomDouble(d);
      const char conv = kConvFloat[d.Uniform(0, 7)];
      // Mostly everyday precisions; now and then hundreds of digits.
      const int max_precision = d.OneIn(20) ? 400 : 45;
      d.Run(kIntFlags, d.OneIn(4) ? "l" : "", conv, value, max_precision);
    }
  }
  CHECK(d.mismatches() == 0);
  MESSAGE(d.cases() << " formats compared, " << d.skipped() << " skipped");
  CHECK(d.skipped() < d.cases() / 1000);
}

TEST_CASE("the documented differences from snprintf") {
  void* null_ptr = nullptr;
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%10p", null_ptr);
  CHECK(std::string(buf) == "     (nil)");
  CHECK(StrFormat("%10p", null_ptr) == "(nil)");
  // The C library signs pointers, although the standard leaves that undefined.
  const std::string plus_p = "%+p";
  std::snprintf(buf, sizeof(buf), plus_p.c_str(), reinterpret_cast<void*>(16));
  CHECK(std::string(buf) == "+0x10");
  CHECK(StrFormat("%+p", reinterpret_cast<void*>(16)) == "0x10");
  // The alternate form keeps all significant digits, even after a carry into a new power of
  // ten.
  CHECK(StrFormat("%#g", 999999.5) == "1.00000e+06");
  CHECK(StrFormat("%#.3g", 999.7) == "1.00e+03");
  CHECK(StrFormat("%#.3g", 99.97) == "100.");
}

}  // namespace
}  // namespace KVTx_corex
