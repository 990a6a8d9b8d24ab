/*
 * Compares KVTx_S1ChordAngle with ordinary angle arithmetic and the standard trigonometric
 * functions. Most inputs are given in degrees and turned into squared chords by Deg(), then
 * converted back or compared as squared lengths. Results that saturate or hit a special value are
 * checked exactly, the others mostly within a tolerance.
 */
#include "geometry/s2/s1chord_angle.h"
#include "geometry/s2/s2latlng.h"

#include <doctest/doctest.h>

#include <cmath>
#include <numbers>
#include <sstream>

namespace {

// Goes through the KVTx_S1Angle constructor, so negative degrees become Negative() and anything
// above 180 becomes Straight().
KVTx_S1ChordAngle Deg(double degrees) {
  return KVTx_S1ChordAngle(KVTx_S1Angle::Degrees(degrees));
}

TEST_CASE("chord angles come from points and angles and convert back") {
  const S2Point x(1, 0, 0), y(0, 1, 0);
  CHECK(KVTx_S1ChordAngle(x, y).length2() == doctest::Approx(2));
  // The difference is (2, 0, 0), whose squared norm is exactly 4.
  CHECK(KVTx_S1ChordAngle(x, -x) == KVTx_S1ChordAngle::Straight());
  CHECK(KVTx_S1ChordAngle(x, x).is_zero());
  CHECK(Deg(90).length2() == doctest::Approx(2));
  CHECK(Deg(180) == KVTx_S1ChordAngle::Straight());
  CHECK(Deg(720) == KVTx_S1ChordAngle::Straight());  // capped at pi
  CHECK(Deg(-1).is_negative());
  CHECK(KVTx_S1ChordAngle(KVTx_S1Angle::Infinity()).is_infinity());
  for (double d : {0.0, 1e-7, 1.0, 45.0, 90.0, 135.0, 179.0, 180.0}) {
    CAPTURE(d);
    CHECK(Deg(d).ToAngle().degrees() == doctest::Approx(d).epsilon(1e-12));
  }
  // The special value keeps no magnitude: each negative angle comes back as -1 radian.
  CHECK(KVTx_S1ChordAngle::Negative().ToAngle().radians() == -1);
  CHECK(KVTx_S1ChordAngle::Infinity().ToAngle() == KVTx_S1Angle::Infinity());
  CHECK(KVTx_S1ChordAngle::FromLength2(9) == KVTx_S1ChordAngle::Straight());
}

TEST_CASE("chord angle sums and differences match angle arithmetic") {
  const struct {
    double a, b;
  } kCases[] = {{30, 60}, {10, 20}, {0.001, 0.002}, {90, 45}, {100, 70}, {1, 1}, {60, 60}};
  for (const auto& c : kCases) {
    CAPTURE(c.a);
    CAPTURE(c.b);
    CHECK((Deg(c.a) + Deg(c.b)).ToAngle().degrees() == doctest::Approx(c.a + c.b).epsilon(1e-9));
    // Chord subtraction stops at zero, so for 30 - 60 the expected value is 0, not -30.
    const double diff = c.a > c.b ? c.a - c.b : 0;
    CHECK((Deg(c.a) - Deg(c.b)).ToAngle().degrees() ==
          doctest::Approx(diff).epsilon(1e-9).scale(1));
  }
  // Sums saturate at the straight angle, differences at zero.
  CHECK(Deg(120) + Deg(90) == KVTx_S1ChordAngle::Straight());
  // Supplementary angles sit right on the limit: 4 sin^2(85 degrees) + 4 sin^2(5 degrees) = 4.
  CHECK(Deg(170) + Deg(10) == KVTx_S1ChordAngle::Straight());
  CHECK((Deg(10) - Deg(20)).is_zero());
  CHECK((Deg(20) - Deg(20)).is_zero());
  // Adding or subtracting zero returns the angle unchanged, bit for bit.
  CHECK(Deg(33) + KVTx_S1ChordAngle::Zero() == Deg(33));
  CHECK(Deg(33) - KVTx_S1ChordAngle::Zero() == Deg(33));
  KVTx_S1ChordAngle sum = Deg(30);
  sum += Deg(30);
  CHECK(sum.ToAngle().degrees() == doctest::Approx(60));
  // The compound operators are chained on purpose: 30 + 30 gives 60, and taking off 45 leaves 15.
  sum -= Deg(45);
  CHECK(sum.ToAngle().degrees() == doctest::Approx(15));
}

TEST_CASE("successors and predecessors step by one double and handle the ends") {
  CHECK(KVTx_S1ChordAngle::Straight().Successor().is_infinity());
  // Successor() steps from the special values into the valid range and out of it again: Negative
  // to Zero, Straight to Infinity. Predecessor() mirrors this.
  CHECK(KVTx_S1ChordAngle::Negative().Successor() == KVTx_S1ChordAngle::Zero());
  CHECK(KVTx_S1ChordAngle::Zero().Predecessor().is_negative());
  CHECK(KVTx_S1ChordAngle::Infinity().Predecessor() == KVTx_S1ChordAngle::Straight());
  const KVTx_S1ChordAngle a = Deg(50);
  // nextafter() uses its second argument only as a direction, so 5.0 finds the same neighbour as
  // the 10.0 in the implementation.
  CHECK(a.Successor().length2() == std::nextafter(a.length2(), 5.0));
  CHECK(a.Predecessor().length2() == std::nextafter(a.length2(), 0.0));
  CHECK(a.Successor().Predecessor() == a);
  // The step from zero is the smallest positive double, which must not be lost to rounding.
  CHECK(KVTx_S1ChordAngle::Zero().Successor().length2() > 0);
}

TEST_CASE("errors are added within the valid range and special values keep theirs") {
  CHECK(KVTx_S1ChordAngle::FromLength2(1).PlusError(0.5).length2() == 1.5);
  CHECK(KVTx_S1ChordAngle::FromLength2(3.9).PlusError(1).length2() == 4);
  // 0.1 - 1 is -0.9; unclamped, it would read as a negative angle.
  CHECK(KVTx_S1ChordAngle::FromLength2(0.1).PlusError(-1).length2() == 0);
  CHECK(KVTx_S1ChordAngle::Negative().PlusError(5).is_negative());
  CHECK(KVTx_S1ChordAngle::Infinity().PlusError(-5).is_infinity());
  // The bound for points has an absolute term and stays positive at zero, while the bound for
  // angles is purely relative to the squared length and vanishes there.
  CHECK(KVTx_S1ChordAngle::Zero().GetS2PointConstructorMaxError() > 0);
  CHECK(KVTx_S1ChordAngle::Zero().GetS1AngleConstructorMaxError() == 0);
  CHECK(KVTx_S1ChordAngle::Straight().GetS1AngleConstructorMaxError() <
        KVTx_S1ChordAngle::Straight().GetS2PointConstructorMaxError());
}

TEST_CASE("trigonometry from the squared chord matches the angle's") {
  for (double d : {0.0, 10.0, 60.0, 89.0, 120.0, 180.0}) {
    CAPTURE(d);
    const double r = d * std::numbers::pi / 180;
    // At 0 and 180 degrees the expected sine is zero or nearly so; the scale gives the comparison
    // an absolute tolerance there.
    CHECK(sin(Deg(d)) == doctest::Approx(std::sin(r)).scale(1));
    CHECK(cos(Deg(d)) == doctest::Approx(std::cos(r)).scale(1));
    CHECK(KVTx_sin2(Deg(d)) == doctest::Approx(std::sin(r) * std::sin(r)).scale(1));
    if (d != 90) CHECK(tan(Deg(d)) == doctest::Approx(std::tan(r)).scale(1));
  }
}

TEST_CASE("chord angles print as their angle") {
  std::ostringstream out;
  out << Deg(90) << " " << KVTx_S1ChordAngle::Negative();
  // Negative() prints as -1 radian in degrees, because output goes through ToAngle().
  CHECK(out.str() == "90.0000000 -57.2957795");
}

}  // namespace
