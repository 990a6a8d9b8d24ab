/*
 * Converts between angles and squared chord lengths and does arithmetic and trigonometry on the
 * squared lengths. A chord spans 2 sin(angle / 2) on the unit sphere, and the formulas here follow
 * from that. The ends of the range are handled before the general formulas, which hold for 0 to 4.
 */
#include "geometry/s2/s1chord_angle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <ostream>

// Both vectors must have unit length. The cap absorbs rounding that could push opposite points
// slightly above 4.
KVTx_S1ChordAngle::KVTx_S1ChordAngle(const S2Point& x, const S2Point& y)
    : length2_(std::min(4.0, (x - y).Norm2())) {}

KVTx_S1ChordAngle::KVTx_S1ChordAngle(KVTx_S1Angle angle) {
  const double radians = angle.radians();
  if (radians < 0) {
    length2_ = -1;
  } else if (angle == KVTx_S1Angle::Infinity()) {
    length2_ = std::numeric_limits<double>::infinity();
  } else {
    // Past pi the sine would fall again and a larger angle would get a shorter chord, hence the
    // cap. For 90 degrees: 2 sin(45 degrees) squared is 2.
    const double length = 2 * std::sin(0.5 * std::min(std::numbers::pi, radians));
    length2_ = length * length;
  }
}

KVTx_S1Angle KVTx_S1ChordAngle::ToAngle() const {
  if (is_negative()) return KVTx_S1Angle::Radians(-1);
  if (is_infinity()) return KVTx_S1Angle::Infinity();
  return KVTx_S1Angle::Radians(2 * std::asin(0.5 * std::sqrt(length2_)));
}

KVTx_S1ChordAngle KVTx_S1ChordAngle::Successor() const {
  if (length2_ >= 4) return Infinity();
  if (length2_ < 0) return Zero();
  // 10.0 only sets the direction; any target above 4 gives the same neighbour.
  return KVTx_S1ChordAngle(std::nextafter(length2_, 10.0));
}

KVTx_S1ChordAngle KVTx_S1ChordAngle::Predecessor() const {
  if (length2_ <= 0) return Negative();
  if (length2_ > 4) return Straight();
  return KVTx_S1ChordAngle(std::nextafter(length2_, -10.0));
}

KVTx_S1ChordAngle KVTx_S1ChordAngle::PlusError(double error) const {
  // Clamping would otherwise turn -1 into 0 and infinity into 4.
  if (is_special()) return *this;
  return KVTx_S1ChordAngle(std::max(0.0, std::min(4.0, length2_ + error)));
}

double KVTx_S1ChordAngle::GetS2PointConstructorMaxError() const {
  // The subtraction and the squared norm each round; 2^-100 covers underflow near zero.
  return 4.5 * DBL_EPSILON * length2_ + std::ldexp(1.0, -100);
}

double KVTx_S1ChordAngle::GetS1AngleConstructorMaxError() const {
  return 1.5 * DBL_EPSILON * length2_;
}

KVTx_S1ChordAngle operator+(KVTx_S1ChordAngle a, KVTx_S1ChordAngle b) {
  // Adding chord angles through their sines and cosines, rewritten in squared lengths:
  // l = a(1 - b/4) + b(1 - a/4) + 2 sqrt(ab(1 - a/4)(1 - b/4)).
  const double a2 = a.length2();
  const double b2 = b.length2();
  if (b2 == 0) return a;
  // The squared lengths reach 4 exactly when the angles reach 180 degrees together. Beyond that
  // the formula shrinks again: 120 and 90 degrees (3 and 2) would give about 3.73.
  if (a2 + b2 >= 4) return KVTx_S1ChordAngle::Straight();
  const double x = a2 * (1 - 0.25 * b2);
  const double y = b2 * (1 - 0.25 * a2);
  return KVTx_S1ChordAngle::FromLength2(std::min(4.0, x + y + 2 * std::sqrt(x * y)));
}

KVTx_S1ChordAngle operator-(KVTx_S1ChordAngle a, KVTx_S1ChordAngle b) {
  const double a2 = a.length2();
  const double b2 = b.length2();
  if (b2 == 0) return a;
  if (a2 <= b2) return KVTx_S1ChordAngle::Zero();
  const double x = a2 * (1 - 0.25 * b2);
  const double y = b2 * (1 - 0.25 * a2);
  // sqrt(x) - sqrt(y) is 2 sin((a - b) / 2), the chord of the difference.
  const double c = std::max(0.0, std::sqrt(x) - std::sqrt(y));
  return KVTx_S1ChordAngle::FromLength2(c * c);
}

double KVTx_sin2(KVTx_S1ChordAngle a) {
  // sin^2 = l(1 - l/4), from the half-angle identities.
  return a.length2() * (1 - 0.25 * a.length2());
}

double sin(KVTx_S1ChordAngle a) {
  return std::sqrt(KVTx_sin2(a));
}

// For 60 degrees the squared chord is 1, which gives 0.5.
double cos(KVTx_S1ChordAngle a) {
  return 1 - 0.5 * a.length2();
}

double tan(KVTx_S1ChordAngle a) {
  return sin(a) / cos(a);
}

std::ostream& operator<<(std::ostream& os, KVTx_S1ChordAngle a) {
  return os << a.ToAngle();
}
