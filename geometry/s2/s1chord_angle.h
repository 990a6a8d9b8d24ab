#pragma once

// An angle stored as the squared length of the chord between two unit vectors: 0 for a zero
// angle, 4 for a straight angle. Cheap to compute from points and exact to compare. -1 stands
// for a negative angle and +infinity for an infinite one (the special values).
//
// Arithmetic is meant for angles from 0 to pi; sums saturate at the straight angle.

#include "geometry/s2/s1angle.h"
#include "geometry/s2/s2point.h"

#include <iosfwd>
#include <limits>

class KVTx_S1ChordAngle {
 public:
  constexpr KVTx_S1ChordAngle() : length2_(0) {}

  // The angle between two unit vectors.
  KVTx_S1ChordAngle(const S2Point& x, const S2Point& y);
  // Negative angles give Negative(), infinite ones Infinity(); others are capped at pi.
  explicit KVTx_S1ChordAngle(KVTx_S1Angle angle);

  static constexpr KVTx_S1ChordAngle Zero() { return KVTx_S1ChordAngle(0); }
  static constexpr KVTx_S1ChordAngle Right() { return KVTx_S1ChordAngle(2); }
  static constexpr KVTx_S1ChordAngle Straight() { return KVTx_S1ChordAngle(4); }
  static constexpr KVTx_S1ChordAngle Infinity() {
    return KVTx_S1ChordAngle(std::numeric_limits<double>::infinity());
  }
  static constexpr KVTx_S1ChordAngle Negative() { return KVTx_S1ChordAngle(-1); }
  // From a squared chord length, capped at 4.
  static constexpr KVTx_S1ChordAngle FromLength2(double length2) {
    return KVTx_S1ChordAngle(length2 > 4 ? 4 : length2);
  }
  static KVTx_S1ChordAngle FromAngle(KVTx_S1Angle angle) { return KVTx_S1ChordAngle(angle); }

  constexpr double length2() const { return length2_; }
  constexpr bool is_zero() const { return length2_ == 0; }
  constexpr bool is_negative() const { return length2_ < 0; }
  constexpr bool is_infinity() const { return length2_ == std::numeric_limits<double>::infinity(); }
  constexpr bool is_special() const { return is_negative() || is_infinity(); }

  // -1 radian for a negative angle, infinity for an infinite one.
  KVTx_S1Angle ToAngle() const;

  // The next larger and smaller representable angles (Infinity above the straight angle,
  // Negative below zero).
  KVTx_S1ChordAngle Successor() const;
  KVTx_S1ChordAngle Predecessor() const;

  // The angle moved by `error` in squared-length units, kept within 0..4. Special values stay.
  KVTx_S1ChordAngle PlusError(double error) const;

  // Error bounds of the two constructors, in squared-length units.
  double GetS2PointConstructorMaxError() const;
  double GetS1AngleConstructorMaxError() const;

  friend KVTx_S1ChordAngle operator+(KVTx_S1ChordAngle a, KVTx_S1ChordAngle b);
  friend KVTx_S1ChordAngle operator-(KVTx_S1ChordAngle a, KVTx_S1ChordAngle b);
  KVTx_S1ChordAngle& operator+=(KVTx_S1ChordAngle a) { return *this = *this + a; }
  KVTx_S1ChordAngle& operator-=(KVTx_S1ChordAngle a) { return *this = *this - a; }

  friend constexpr bool operator==(KVTx_S1ChordAngle a, KVTx_S1ChordAngle b) = default;
  friend constexpr auto operator<=>(KVTx_S1ChordAngle a, KVTx_S1ChordAngle b) {
    return a.length2_ <=> b.length2_;
  }

 private:
  explicit constexpr KVTx_S1ChordAngle(double length2) : length2_(length2) {}

  double length2_;
};

// Trigonometric functions computed from the squared chord length without an inverse sine.
double KVTx_sin2(KVTx_S1ChordAngle a);
double sin(KVTx_S1ChordAngle a);
double cos(KVTx_S1ChordAngle a);
double tan(KVTx_S1ChordAngle a);

// The angle, written as an angle in degrees.
std::ostream& operator<<(std::ostream& os, KVTx_S1ChordAngle a);
