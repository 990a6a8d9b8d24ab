/*
 * Checks IPow against exact values, plain repeated multiplication and wrapped integer results.
 */
#include "base/math_util.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>

namespace {

TEST_CASE("integer powers of doubles by repeated squaring") {
  CHECK(MathUtil::IPow(2.0, 10) == 1024.0);
  CHECK(MathUtil::IPow(0.0, 0) == 1.0);
  CHECK(MathUtil::IPow(7.5, 0) == 1.0);
  CHECK(MathUtil::IPow(-3.0, 3) == -27.0);
  // The range crosses from the unrolled branch (up to 15) to the bit loop (from 16).
  for (int exponent = 0; exponent <= 40; ++exponent) {
    CAPTURE(exponent);
    double product = 1.0;
    for (int i = 0; i < exponent; ++i) product *= 1.5;
    CHECK(MathUtil::IPow(1.5, exponent) == doctest::Approx(product).epsilon(1e-12));
    CHECK(MathUtil::IPow(2.0, exponent) == std::ldexp(1.0, exponent));  // exact
  }
  // 16 has a single set bit, so the loop squares four times and multiplies in no extra base.
  double sixteen = 1.0;
  for (int i = 0; i < 16; ++i) sixteen *= 1.1;
  CHECK(MathUtil::IPow(1.1, 16) == doctest::Approx(sixteen).epsilon(1e-14));
  CHECK(MathUtil::IPow(2.0, -3) == 0.125);
  CHECK(MathUtil::IPow(10.0, -1) == doctest::Approx(0.1));
}

TEST_CASE("integer powers of integers wrap around") {
  CHECK(MathUtil::IPow(3, 4) == 81);
  CHECK(MathUtil::IPow(10, 9) == 1000000000);
  // The unsigned result 2147483648 has just the top bit set, which reads as the smallest int.
  CHECK(MathUtil::IPow(2, 31) == INT32_MIN);
  CHECK(MathUtil::IPow(2, 32) == 0);
  CHECK(MathUtil::IPow(3, 40) == static_cast<int>(static_cast<uint32_t>(12157665459056928801ull)));
  // 27000000 modulo 65536 is 64704.
  CHECK(MathUtil::IPow<uint16_t>(300, 3) == static_cast<uint16_t>(27000000u));
  CHECK(MathUtil::IPow(0, 0) == 1);
}

}  // namespace
