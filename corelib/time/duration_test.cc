/*
 * Checks duration arithmetic, division, rounding, conversions and text, mostly through tables
 * whose rows pair an input with its exact expected result. The infinities and the smallest and
 * largest finite spans are shared constants, because many checks sit on the border between finite
 * and infinite. Inside the table loops CAPTURE records the row's operands, often as raw seconds
 * and ticks, so that a failure shows which row broke. The cases share no changing state and can
 * run in any order.
 */
#include "corelib/time/time.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace {

using time_internal::GetSeconds;
using time_internal::GetTicks;
using time_internal::MakeDuration;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
const Duration kInf = InfiniteDuration();
const Duration kNegInf = -InfiniteDuration();
const Duration kMinFinite = MakeDuration(kMin, 0);
// One tick short of 2^63 seconds, so adding a single tick must already give the infinity.
const Duration kMaxFinite = MakeDuration(kMax, 3'999'999'999u);

// Prints the stored pair rather than the text format, which is itself under test here: -1 ns shows
// as -1,3999999996.
std::string Rep(Duration d) {
  return std::to_string(GetSeconds(d)) + "," + std::to_string(GetTicks(d));
}

TEST_CASE("unit constructors produce seconds and quarter-nanosecond ticks") {
  struct Case {
    Duration d;
    int64_t sec;
    uint32_t ticks;
  };
  // Expected values are the raw fields. The smallest nanosecond count is
  // -9,223,372,036,854,775,808, which floors to second -9,223,372,037 and leaves 145,224,192 ns,
  // or 580,896,768 ticks. A tick field of ~0u marks an infinity.
  const Case cases[] = {
      {Nanoseconds(1), 0, 4},
      {Nanoseconds(100), 0, 400},
      {Microseconds(1), 0, 4'000},
      {Milliseconds(1), 0, 4'000'000},
      {Seconds(1), 1, 0},
      {Minutes(1), 60, 0},
      {Hours(1), 3600, 0},
      {Nanoseconds(-1), -1, 3'999'999'996u},
      {Milliseconds(-1500), -2, 2'000'000'000u},
      {Nanoseconds(kMin), -9'223'372'037, 580'896'768u},  // floored, ticks stay positive
      {Hours(kMax), kMax, ~0u},                           // saturates
      {Minutes(kMin), kMin, ~0u},
  };
  for (const Case& c : cases) {
    CAPTURE(Rep(c.d));
    CHECK(GetSeconds(c.d) == c.sec);
    CHECK(GetTicks(c.d) == c.ticks);
  }
  // Pins the packed layout: 8 bytes of seconds and 4 of ticks with no padding, which requires an
  // alignment of 4 rather than 8.
  static_assert(sizeof(Duration) == 12 && alignof(Duration) == 4);
}

TEST_CASE("negation, ordering and the smallest finite duration") {
  // The magnitude of the smallest finite span is 2^63 seconds, one more than the seconds field can
  // hold, so negating it saturates.
  CHECK(-kMinFinite == kInf);
  CHECK(-kInf == kNegInf);
  CHECK(-kNegInf == kInf);
  CHECK(-MakeDuration(0, 1) == MakeDuration(-1, 3'999'999'999u));
  CHECK(-Seconds(5) == Seconds(-5));

  // Both operands have kMin as their seconds, and the infinity has the larger tick field, so
  // comparing field by field would order them the wrong way round.
  CHECK(kNegInf < kMinFinite);
  CHECK(kMinFinite < MakeDuration(kMin, 1));
  CHECK(kMaxFinite < kInf);
  CHECK_FALSE(kInf < kInf);
  CHECK(Nanoseconds(-1) < ZeroDuration());
  CHECK(Nanoseconds(-1) > Nanoseconds(-2));
}

TEST_CASE("addition and subtraction saturate at the infinities") {
  CHECK(Seconds(1) + Milliseconds(500) == Milliseconds(1500));
  CHECK(MakeDuration(0, 3'999'999'999u) + MakeDuration(0, 1) == Seconds(1));
  CHECK(Seconds(1) - Nanoseconds(1) == MakeDuration(0, 3'999'999'996u));
  // The overflow comes from the tick carry here, and from the seconds themselves in the next
  // check.
  CHECK(kMaxFinite + MakeDuration(0, 1) == kInf);
  CHECK(Seconds(kMax) + Seconds(1) == kInf);
  CHECK(kMinFinite + Seconds(-1) == kNegInf);
  CHECK(kMinFinite - Nanoseconds(1) == kNegInf);
  CHECK(Seconds(kMax) - Seconds(-1) == kInf);
  CHECK(kInf + kNegInf == kInf);  // an infinite left operand stays
  CHECK(Seconds(3) + kNegInf == kNegInf);
  CHECK(Seconds(3) - kNegInf == kInf);
  CHECK(kNegInf - kNegInf == kNegInf);
  // Lands exactly on -2^63 seconds, which is still finite; saturation must not start one step
  // early.
  CHECK(Seconds(kMin + 1) - Seconds(1) == kMinFinite);
}

TEST_CASE("integer scaling is exact and saturates") {
  CHECK(Milliseconds(1500) * 2 == Seconds(3));
  CHECK(Nanoseconds(-1) * 3 == Nanoseconds(-3));
  CHECK(Seconds(1) * int64_t{-1} == Seconds(-1));
  CHECK(Seconds(kMax) * 2 == kInf);
  CHECK(Seconds(kMax) * -2 == kNegInf);
  CHECK(Seconds(kMax / 2 + 1) * kMax == kInf);  // the product overflows 128 bits
  CHECK(kInf * -1 == kNegInf);
  CHECK(kNegInf * -1 == kInf);
  // -2^62 × 2 is exactly -2^63 seconds, the one magnitude of that size that stays finite. The
  // positive counterpart is covered by kMinFinite / -1 below.
  CHECK(Seconds(-4611686018427387904) * 2 == kMinFinite);

  CHECK(Seconds(3) / 2 == Milliseconds(1500));
  CHECK(Nanoseconds(1) / 4 == MakeDuration(0, 1));
  CHECK(Nanoseconds(1) / 8 == ZeroDuration());  // truncated toward zero
  CHECK(Nanoseconds(-1) / 8 == ZeroDuration());
  CHECK(Seconds(1) / 0 == kInf);
  CHECK(Seconds(-1) / 0 == kNegInf);
  // Neither operand is negative, so the sign rule gives the positive infinity.
  CHECK(ZeroDuration() / 0 == kInf);
  CHECK(kMinFinite / -1 == kInf);
  CHECK(kMinFinite / 1 == kMinFinite);
}

TEST_CASE("floating-point scaling rounds to the nearest tick") {
  CHECK(Seconds(1) * 0.5 == Milliseconds(500));
  CHECK(Seconds(-3) * 0.5 == Milliseconds(-1500));
  // 1 ns is 4 ticks, and 4 × 1.3 = 5.2 rounds down to 5.
  CHECK(Nanoseconds(1) * 1.3 == MakeDuration(0, 5));
  CHECK(Nanoseconds(1) * 1.4 == MakeDuration(0, 6));  // 5.6 ticks
  CHECK(Seconds(1) * -1.0 == Seconds(-1));
  CHECK(Seconds(10) / 4.0 == Milliseconds(2500));
  CHECK(Seconds(1) * 1e300 == kInf);
  CHECK(Seconds(-1) * 1e300 == kNegInf);

  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // NaN has no useful sign, so both signs of the span are expected to give the negative infinity.
  CHECK(Seconds(1) * nan == kNegInf);
  CHECK(Seconds(-1) * nan == kNegInf);
  CHECK(Seconds(1) * inf == kInf);
  CHECK(Seconds(1) * -inf == kNegInf);
  CHECK(Seconds(-1) * -inf == kInf);
  CHECK(Seconds(1) / 0.0 == kInf);
  CHECK(Seconds(-1) / 0.0 == kNegInf);
  CHECK(Seconds(1) / -0.0 == kNegInf);
  CHECK(Seconds(1) / nan == kNegInf);
  CHECK(Seconds(1) / inf == ZeroDuration());
  CHECK(kInf * 0.5 == kInf);
}

TEST_CASE("seconds from a double") {
  CHECK(Seconds(1.5) == Milliseconds(1500));
  CHECK(Seconds(-1.5) == Milliseconds(-1500));
  CHECK(Seconds(0.3e-9) == MakeDuration(0, 1));
  // The fraction is about 3,999,999,999.9996 ticks and rounds to 4,000,000,000, which has to carry
  // into the seconds instead of staying in the tick field.
  CHECK(Seconds(1.9999999999999) == Seconds(2));  // the fraction rounds to a whole second
  CHECK(Seconds(9223372036854775808.0) == kInf);
  // -2^63 seconds is representable, yet the conversion from double treats it as out of range,
  // unlike MakeDuration(kMin, 0).
  CHECK(Seconds(-9223372036854775808.0) == kNegInf);
  CHECK(Seconds(std::nan("")) == kNegInf);
  CHECK(Seconds(std::numeric_limits<double>::infinity()) == kInf);
}

// Checks q × den + rem == num with |rem| < |den| and rem carrying num's sign, for finite
// operands, across the boundaries of the fast division paths.
TEST_CASE("integer division returns a consistent quotient and remainder") {
  // Several values straddle the limits of the fast paths: 9,223,372,031 seconds is the last count
  // that the nanosecond path accepts and 9,223,372,032 the first it refuses. The negative and
  // extreme spans cover the floored form and saturation.
  const std::vector<Duration> nums = {
      ZeroDuration(),
      MakeDuration(0, 1),
      Nanoseconds(7),
      Milliseconds(1234567),
      MakeDuration(9'223'372'031, 3'999'999'999u),
      MakeDuration(9'223'372'032, 5),
      MakeDuration(922'337'203'285, 401),
      MakeDuration(9'223'372'032'854'775, 4'000'001),
      Seconds(kMax),
      kMaxFinite,
      MakeDuration(-1, 3'999'999'999u),
      Milliseconds(-2500),
      Seconds(-7),
      MakeDuration(-9'223'372'032, 3),
      kMinFinite,
      MakeDuration(kMin, 3'999'999'999u),
  };
  // One nanosecond, 100 ns, 1 us and 1 ms select the sub-second paths and positive whole seconds
  // the other fast path. The rest, being negative, odd or mixed, need 128-bit division.
  const std::vector<Duration> dens = {
      Nanoseconds(1),   Nanoseconds(100), Microseconds(1),    Milliseconds(1),
      Seconds(1),       Seconds(2),       Hours(1),           Nanoseconds(3),
      Milliseconds(-7), Seconds(-3),      MakeDuration(0, 1), MakeDuration(5, 17),
  };
  for (Duration num : nums) {
    for (Duration den : dens) {
      CAPTURE(Rep(num));
      CAPTURE(Rep(den));
      Duration rem;
      const int64_t q = IDivDuration(num, den, &rem);
      const Duration abs_den = den < ZeroDuration() ? -den : den;
      // A quotient at either limit may have been saturated and then cannot rebuild num, so the
      // identity is skipped. The remainder checks below still apply.
      if (q != kMax && q != kMin) {
        CHECK(den * q + rem == num);
      }
      CHECK((rem < ZeroDuration() ? -rem : rem) < abs_den);
      if (rem != ZeroDuration()) CHECK((rem < ZeroDuration()) == (num < ZeroDuration()));
      // The operator runs the slow path without saturation, so this also shows that saturating the
      // quotient does not change the remainder.
      CHECK(num % den == rem);
    }
  }
}

TEST_CASE("integer division by zero and with infinities") {
  Duration rem;
  CHECK(IDivDuration(kInf, Seconds(1), &rem) == kMax);
  CHECK(rem == kInf);
  CHECK(IDivDuration(kInf, Seconds(-1), &rem) == kMin);
  CHECK(IDivDuration(kNegInf, Seconds(1), &rem) == kMin);
  CHECK(rem == kNegInf);
  CHECK(IDivDuration(Seconds(1), ZeroDuration(), &rem) == kMax);
  CHECK(rem == kInf);
  CHECK(IDivDuration(Seconds(-1), ZeroDuration(), &rem) == kMin);
  CHECK(rem == kNegInf);
  CHECK(IDivDuration(Seconds(5), kInf, &rem) == 0);
  CHECK(rem == Seconds(5));
  // An infinite divisor goes in zero times, so the dividend is left whole although the signs
  // differ.
  CHECK(Seconds(5) % kNegInf == Seconds(5));
  CHECK(IDivDuration(kMaxFinite, MakeDuration(0, 1), &rem) == kMax);  // saturated quotient
  CHECK(rem == ZeroDuration());
  CHECK(IDivDuration(kMinFinite, MakeDuration(0, 1), &rem) == kMin);
  // The remainder stays exact when the quotient saturates.
  CHECK(IDivDuration(kMaxFinite, MakeDuration(0, 3), &rem) == kMax);
  // The dividend is 2^63 × 4,000,000,000 - 1 ticks. Modulo 3 the factors are 2 and 1, so the
  // remainder is 2 - 1 = 1 tick.
  CHECK(rem == MakeDuration(0, 1));

  CHECK(FDivDuration(Seconds(3), Seconds(2)) == 1.5);
  CHECK(FDivDuration(kInf, Seconds(-1)) == -std::numeric_limits<double>::infinity());
  CHECK(FDivDuration(Seconds(1), ZeroDuration()) == std::numeric_limits<double>::infinity());
  CHECK(FDivDuration(Seconds(-1), ZeroDuration()) == -std::numeric_limits<double>::infinity());
  CHECK(FDivDuration(Seconds(1), kNegInf) == 0.0);
}

TEST_CASE("truncation, floor and ceiling to a unit") {
  struct Case {
    Duration d, unit, trunc, floor, ceil;
  };
  // The rows with units of 1 s and -1 s expect the same results, as the unit's sign must not
  // matter. For 7 s with an infinite unit, truncation gives zero and the ceiling steps up by the
  // whole infinity.
  const Case cases[] = {
      {Milliseconds(1500), Seconds(1), Seconds(1), Seconds(1), Seconds(2)},
      {Milliseconds(-1500), Seconds(1), Seconds(-1), Seconds(-2), Seconds(-1)},
      {Milliseconds(-1500), Seconds(-1), Seconds(-1), Seconds(-2), Seconds(-1)},
      {Seconds(2), Seconds(1), Seconds(2), Seconds(2), Seconds(2)},
      {Nanoseconds(1234), Microseconds(1), Microseconds(1), Microseconds(1), Microseconds(2)},
      {kInf, Seconds(1), kInf, kInf, kInf},
      {Seconds(7), kInf, ZeroDuration(), ZeroDuration(), kInf},
  };
  for (const Case& c : cases) {
    CAPTURE(Rep(c.d));
    CAPTURE(Rep(c.unit));
    CHECK(Trunc(c.d, c.unit) == c.trunc);
    CHECK(Floor(c.d, c.unit) == c.floor);
    CHECK(Ceil(c.d, c.unit) == c.ceil);
  }
}

TEST_CASE("integer and floating-point counts truncate toward zero and saturate") {
  // -0.25 ns is stored with second -1, so flooring would give -1; truncation has to give 0.
  CHECK(ToInt64Nanoseconds(MakeDuration(-1, 3'999'999'999u)) == 0);
  CHECK(ToInt64Nanoseconds(Nanoseconds(-3)) == -3);
  // 10^10 seconds is 10^19 ns, beyond the int64_t limit of about 9.2 × 10^18.
  CHECK(ToInt64Nanoseconds(Seconds(10'000'000'000)) == kMax);
  CHECK(ToInt64Nanoseconds(Seconds(-10'000'000'000)) == kMin);
  CHECK(ToInt64Nanoseconds(kInf) == kMax);
  CHECK(ToInt64Microseconds(Nanoseconds(-1999)) == -1);
  CHECK(ToInt64Microseconds(kNegInf) == kMin);
  CHECK(ToInt64Milliseconds(Microseconds(2999)) == 2);
  CHECK(ToInt64Milliseconds(Microseconds(-2999)) == -2);
  // 2^53 seconds is the first count that the shift test refuses, while the product still fits, so
  // the division has to return it exactly.
  CHECK(ToInt64Milliseconds(Seconds(int64_t{1} << 53)) == (int64_t{1} << 53) * 1000);
  CHECK(ToInt64Milliseconds(kInf) == kMax);
  CHECK(ToInt64Milliseconds(Seconds(kMax)) == kMax);

  CHECK(ToDoubleSeconds(Milliseconds(-1500)) == -1.5);
  CHECK(ToDoubleHours(Minutes(90)) == 1.5);
  CHECK(ToDoubleNanoseconds(MakeDuration(0, 1)) == 0.25);
  CHECK(ToDoubleMilliseconds(kNegInf) == -std::numeric_limits<double>::infinity());

  CHECK(ToChronoSeconds(Milliseconds(-1500)).count() == -1);
  CHECK(ToChronoMinutes(Seconds(-119)).count() == -1);
  CHECK(ToChronoHours(Minutes(150)).count() == 2);
  CHECK(ToChronoNanoseconds(kInf).count() == kMax);
  CHECK(ToChronoMilliseconds(kNegInf).count() == kMin);
  // Infinities must keep the int64_t limit and not be divided by 3600.
  CHECK(ToChronoHours(kInf).count() == kMax);
  CHECK(ToChronoMinutes(kNegInf).count() == kMin);
}

TEST_CASE("timespec and timeval conversions of durations") {
  struct Case {
    Duration d;
    int64_t sec;
    long nsec;
    long usec;
  };
  // Negative rows show rounding toward zero. -1.25 ns has 3,999,999,995 ticks; adding 3 and
  // dividing by 4 gives 999,999,999 ns in second -1, which is -1 ns. As a timeval the same span
  // rounds up to zero.
  const Case cases[] = {
      {MakeDuration(-1, 3'999'999'999u), 0, 0, 0},             // -0.25 ns
      {MakeDuration(-1, 3'999'999'995u), -1, 999'999'999, 0},  // -1.25 ns is -1 ns
      {Nanoseconds(-1500), -1, 999'998'500, 999'999},          // -1.5 µs is -1 µs
      {Milliseconds(1500), 1, 500'000'000, 500'000},
      {kInf, kMax, 999'999'999, 999'999},
      {kNegInf, kMin, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(Rep(c.d));
    const timespec ts = ToTimespec(c.d);
    CHECK(ts.tv_sec == c.sec);
    CHECK(ts.tv_nsec == c.nsec);
    CHECK(ToTimeval(c.d).tv_usec == c.usec);
  }
  CHECK(ToTimeval(Nanoseconds(-1500)).tv_sec == -1);

  // Nanosecond fields of a full second or more, or below zero, are accepted and folded into the
  // seconds.
  CHECK(DurationFromTimespec(timespec{3, 1'500'000'000}) == Milliseconds(4500));
  CHECK(DurationFromTimespec(timespec{3, -1}) == Seconds(3) - Nanoseconds(1));
  CHECK(DurationFromTimespec(timespec{-2, 250}) == Seconds(-2) + Nanoseconds(250));
  CHECK(DurationFromTimeval(timeval{1, 2'500'000}) == Milliseconds(3500));
  CHECK(DurationFromTimeval(timeval{1, 7}) == Seconds(1) + Microseconds(7));
}

TEST_CASE("duration text output") {
  struct Case {
    Duration d;
    const char* text;
  };
  // Parts equal to zero are left out, so one hour and 500 ms has no minutes. The smallest finite
  // span cannot be negated and so needs its own row.
  const Case cases[] = {
      {Minutes(90), "1h30m"},
      {Hours(1) + Milliseconds(500), "1h0.5s"},
      {Seconds(60), "1m"},
      {Microseconds(1500), "1.5ms"},
      {Microseconds(999), "999us"},
      {Nanoseconds(1), "1ns"},
      {MakeDuration(0, 1), "0.25ns"},
      {Seconds(3) + Nanoseconds(1), "3.000000001s"},
      {ZeroDuration(), "0"},
      {kNegInf, "-inf"},
      {kInf, "inf"},
      {kMinFinite, "-2562047788015215h30m8s"},
      {Milliseconds(-1500), "-1.5s"},
      {Hours(2) + Seconds(3), "2h3s"},
      {Seconds(kMax), "2562047788015215h30m7s"},
  };
  for (const Case& c : cases) {
    CAPTURE(Rep(c.d));
    CHECK(FormatDuration(c.d) == c.text);
    CHECK(CorexUnparseFlag(c.d) == c.text);
  }
}

TEST_CASE("duration text input") {
  struct Case {
    const char* text;
    bool ok;
    Duration d;
  };
  // Too many digits and too large a span end differently: 9223372036854775808s fails because the
  // number does not fit, while 3000000000000000000h fits as a number and saturates to infinity.
  const Case cases[] = {
      {"", false, {}},
      {"-", false, {}},
      {"+", false, {}},
      {"0", true, ZeroDuration()},
      {"-0", true, ZeroDuration()},
      {"+inf", true, kInf},
      {"inf", true, kInf},
      {"-inf", true, kNegInf},
      {"1.5h", true, Minutes(90)},
      {"1h30m", true, Minutes(90)},
      {"5.s", true, Seconds(5)},
      {".5s", true, Milliseconds(500)},
      {".s", false, {}},
      {"1", false, {}},
      {"1 h", false, {}},
      {"1h1h", true, Hours(2)},
      {"9223372036854775808s", false, {}},
      {"9223372036854775807s", true, Seconds(kMax)},
      {"-1.5ms", true, Microseconds(-1500)},
      {"2us3ns", true, Nanoseconds(2003)},
      {"0.25ns", true, MakeDuration(0, 1)},
      {"1.00000000000000000000000001s", true, Seconds(1)},  // extra digits ignored
      {"1x", false, {}},
      {"1h-1m", false, {}},
      {"3000000000000000000h", true, kInf},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    // 42 s is a marker that no row produces, so a write to the output on failure would show.
    Duration d = Seconds(42);
    CHECK(ParseDuration(c.text, &d) == c.ok);
    CHECK(d == (c.ok ? c.d : Seconds(42)));  // untouched on failure
    std::string error = "unchanged";
    Duration f = Seconds(42);
    CHECK(CorexParseFlag(c.text, &f, &error) == c.ok);
    CHECK(error == "unchanged");
  }
}

TEST_CASE("formatted durations parse back to the same value") {
  // The values need full tick precision or skip units. 3 ticks print as 0.75ns and parse back as
  // 75 × 4 / 100 = 3.
  const Duration values[] = {Seconds(3) + Nanoseconds(1),
                             MakeDuration(0, 3),
                             Hours(-25) - Nanoseconds(7),
                             Milliseconds(999999),
                             Microseconds(-1) + MakeDuration(0, 2),
                             kInf,
                             kNegInf,
                             Hours(1234567) + Seconds(59) + Milliseconds(1)};
  for (Duration d : values) {
    CAPTURE(Rep(d));
    Duration back;
    // REQUIRE ends the case on a failed parse, since back would then hold no parsed value to
    // compare.
    REQUIRE(ParseDuration(FormatDuration(d), &back));
    CHECK(back == d);
  }
}

}  // namespace
}  // namespace KVTx_corex
