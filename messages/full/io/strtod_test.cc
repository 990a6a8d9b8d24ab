/*
 * Runs the conversions of strtod.h over tables of inputs and expected results, covering overflow,
 * signed zeros, NaN and the edges of the float range. The double printer is also checked by
 * reading its text back.
 */
#include "messages/full/io/strtod.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>

namespace KVTx_proto2 {
namespace io {
namespace strtod_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_CASE("reading takes the longest float prefix and turns overflow into infinity") {
  struct Case {
    const char* text;
    double value;
    int consumed;
  };
  // In "1.5e" the exponent has no digits, so reading stops after three characters. "12.5e+2;"
  // takes seven and leaves the semicolon.
  const Case cases[] = {
      {"1.5e", 1.5, 3}, {"abc", 0, 0},      {"1e999", kInf, 5}, {"-1e999", -kInf, 6},
      {"1e-999", 0, 6}, {"0.25x", 0.25, 4}, {"-7", -7, 2},      {"12.5e+2;", 1250, 7},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    char* end = nullptr;
    const double value = NoLocaleStrtod(c.text, &end);
    CHECK(value == c.value);
    CHECK(end - c.text == c.consumed);
  }
  char* end = nullptr;
  // -0.0 == 0 holds, so a value comparison could not show that underflow kept the sign.
  CHECK(std::signbit(NoLocaleStrtod("-1e-999", &end)));
}

TEST_CASE("doubles print with 15 digits unless only 17 read back") {
  // Expected texts as glibc's printf writes them with %.15g / %.17g.
  struct Case {
    double value;
    const char* text;
  };
  // One third needs 17 digits, because its 15-digit text reads back as a different double; 0.1 is
  // already exact at 15.
  const Case cases[] = {
      {0.1, "0.1"},
      {1.0 / 3, "0.33333333333333331"},
      {1e21, "1e+21"},
      {-0.0, "-0"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {std::nan(""), "nan"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {2.5, "2.5"},
      {1e-5, "1e-05"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(SimpleDtoa(c.value) == c.text);
    // NaN compares unequal to itself, so the round trip cannot be tested with ==.
    if (!std::isnan(c.value)) {
      CHECK(NoLocaleStrtod(SimpleDtoa(c.value).c_str(), nullptr) == c.value);
    }
  }
}

TEST_CASE("floats print with the fewest digits that read back") {
  struct Case {
    float value;
    const char* text;
  };
  // The results are compared as text, which makes the sign of -0.0f visible.
  const Case cases[] = {
      {0.1f, "0.1"}, {1e10f, "1e+10"},       {1.5e-5f, "1.5e-05"},
      {-0.0f, "-0"}, {1234567.f, "1234567"}, {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(SimpleFtoa(c.value) == c.text);
  }
}

TEST_CASE("narrowing rounds to the largest float within half a unit and to infinity beyond") {
  constexpr float kMaxFloat = std::numeric_limits<float>::max();
  constexpr float kFloatInf = std::numeric_limits<float>::infinity();
  struct Case {
    double value;
    float result;
  };
  // As a double, 3.4028235e38 lies slightly above the largest float, so this row exercises the
  // rounding branch and not the plain cast. The second row is the last value that still rounds
  // down.
  const Case cases[] = {
      {3.4028235e38, kMaxFloat},
      {3.4028235677973366e38, kMaxFloat},
      {-3.4028235e38, -kMaxFloat},
      {1e39, kFloatInf},
      {-1e39, -kFloatInf},
      {kInf, kFloatInf},
      {0.5, 0.5f},
  };
  for (const Case& c : cases) {
    CAPTURE(c.value);
    CHECK(SafeDoubleToFloat(c.value) == c.result);
  }
  // NaN needs a check of its own, since no expected value in the table could equal it.
  CHECK(std::isnan(SafeDoubleToFloat(std::nan(""))));
}

}  // namespace strtod_test
}  // namespace io
}  // namespace KVTx_proto2
