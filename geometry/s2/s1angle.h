/*
 * Wraps a double of radians so that angles are built through named units and combined without
 * mixing them up with plain numbers. Arithmetic and comparison act directly on the stored radians
 * and do not wrap around, so a sum may pass pi until Normalize() is called. The nested Coder turns
 * the same radians into bytes and back.
 */
#pragma once

// A one-dimensional angle, stored in radians.

#include "geometry/s2/s2coder.h"
#include "geometry/s2/s2point.h"

#include <cmath>
#include <iosfwd>
#include <limits>
#include <numbers>

// A forward declaration is enough for the reference parameters below; code that builds positions
// must include their header itself.
class KVTx_S2LatLng;

class KVTx_S1Angle {
 public:
  class Coder;

  constexpr KVTx_S1Angle() : radians_(0) {}

  static constexpr KVTx_S1Angle Radians(double radians) { return KVTx_S1Angle(radians); }
  static constexpr KVTx_S1Angle Degrees(double degrees) {
    return KVTx_S1Angle((std::numbers::pi / 180) * degrees);
  }
  static constexpr KVTx_S1Angle Zero() { return KVTx_S1Angle(0); }
  // Compares greater than every finite angle. Normalizing it gives NaN, as an infinity has no
  // remainder.
  static constexpr KVTx_S1Angle Infinity() {
    return KVTx_S1Angle(std::numeric_limits<double>::infinity());
  }

  // The angle between two points of the sphere (any non-zero length works).
  KVTx_S1Angle(const S2Point& x, const S2Point& y);
  // The great-circle distance between two points given by latitude and longitude.
  KVTx_S1Angle(const KVTx_S2LatLng& x, const KVTx_S2LatLng& y);

  constexpr double radians() const { return radians_; }
  constexpr double degrees() const { return (180 / std::numbers::pi) * radians_; }

  // Drops the sign without normalizing: -3 pi gives 3 pi, not pi.
  KVTx_S1Angle abs() const { return KVTx_S1Angle(std::fabs(radians_)); }

  // The angle in (-pi, pi].
  KVTx_S1Angle Normalized() const;
  void Normalize() { *this = Normalized(); }

  friend constexpr bool operator==(KVTx_S1Angle a, KVTx_S1Angle b) = default;
  // The ordering is that of the raw doubles, so 2 pi is greater than 0 although both point the
  // same way, and a NaN angle is unordered.
  friend constexpr auto operator<=>(KVTx_S1Angle a, KVTx_S1Angle b) {
    return a.radians_ <=> b.radians_;
  }
  friend constexpr KVTx_S1Angle operator-(KVTx_S1Angle a) { return KVTx_S1Angle(-a.radians_); }
  friend constexpr KVTx_S1Angle operator+(KVTx_S1Angle a, KVTx_S1Angle b) {
    return KVTx_S1Angle(a.radians_ + b.radians_);
  }
  friend constexpr KVTx_S1Angle operator-(KVTx_S1Angle a, KVTx_S1Angle b) {
    return KVTx_S1Angle(a.radians_ - b.radians_);
  }
  friend constexpr KVTx_S1Angle operator*(KVTx_S1Angle a, double m) {
    return KVTx_S1Angle(a.radians_ * m);
  }
  friend constexpr KVTx_S1Angle operator*(double m, KVTx_S1Angle a) { return a * m; }
  friend constexpr KVTx_S1Angle operator/(KVTx_S1Angle a, double m) {
    return KVTx_S1Angle(a.radians_ / m);
  }
  // The units cancel, so the quotient is a plain number: 90 degrees over 45 degrees is 2.
  friend constexpr double operator/(KVTx_S1Angle a, KVTx_S1Angle b) {
    return a.radians_ / b.radians_;
  }
  KVTx_S1Angle& operator+=(KVTx_S1Angle a) {
    radians_ += a.radians_;
    return *this;
  }
  KVTx_S1Angle& operator-=(KVTx_S1Angle a) {
    radians_ -= a.radians_;
    return *this;
  }

 private:
  // Private and explicit, so outside code has to name the unit through Radians() or Degrees().
  explicit constexpr KVTx_S1Angle(double radians) : radians_(radians) {}

  // Any double is accepted, including negative, infinite and beyond a full turn.
  double radians_;
};

// The degrees with seven decimals ("45.0000000").
std::ostream& operator<<(std::ostream& os, KVTx_S1Angle a);

// Eight bytes: the radians as a little-endian double.
class KVTx_S1Angle::Coder : public s2coding::KVTx_S2Coder<KVTx_S1Angle> {
 public:
  void Encode(KVTx_Encoder& encoder, const KVTx_S1Angle& value) const override;
  bool Decode(Decoder& decoder, KVTx_S1Angle& value, S2Error& error) const override;
};
