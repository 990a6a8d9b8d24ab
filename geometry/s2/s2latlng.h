#pragma once

// A point of the sphere as latitude and longitude, in radians.

#include "geometry/s2/s1angle.h"
#include "geometry/s2/s2error.h"
#include "geometry/s2/s2point.h"
#include "util/coding/coder.h"

#include <iosfwd>
#include <string>

class KVTx_S2LatLng {
 public:
  constexpr KVTx_S2LatLng() : lat_(0), lng_(0) {}
  constexpr KVTx_S2LatLng(KVTx_S1Angle lat, KVTx_S1Angle lng)
      : lat_(lat.radians()), lng_(lng.radians()) {}
  // The latitude and longitude of a point (any non-zero length works).
  explicit KVTx_S2LatLng(const S2Point& p);

  static constexpr KVTx_S2LatLng FromRadians(double lat, double lng) {
    return KVTx_S2LatLng(KVTx_S1Angle::Radians(lat), KVTx_S1Angle::Radians(lng));
  }
  static constexpr KVTx_S2LatLng FromDegrees(double lat, double lng) {
    return KVTx_S2LatLng(KVTx_S1Angle::Degrees(lat), KVTx_S1Angle::Degrees(lng));
  }
  // (pi, 2pi): not a valid position.
  static KVTx_S2LatLng Invalid();

  constexpr KVTx_S1Angle lat() const { return KVTx_S1Angle::Radians(lat_); }
  constexpr KVTx_S1Angle lng() const { return KVTx_S1Angle::Radians(lng_); }

  // Latitude within [-pi/2, pi/2] and longitude within [-pi, pi].
  bool is_valid() const;
  // Latitude clamped to [-pi/2, pi/2], longitude reduced to [-pi, pi]; Invalid() when either
  // is not finite.
  KVTx_S2LatLng Normalized() const;

  S2Point ToPoint() const;
  // The great-circle distance (haversine formula).
  KVTx_S1Angle GetDistance(const KVTx_S2LatLng& o) const;

  // The normalised pair in degrees, "%f,%f".
  std::string ToStringInDegrees() const;

  // Sixteen bytes: latitude then longitude, little-endian doubles.
  void Encode(KVTx_Encoder* encoder) const;
  bool Init(Decoder* decoder, S2Error& error);

  friend constexpr bool operator==(const KVTx_S2LatLng& a, const KVTx_S2LatLng& b) = default;
  friend constexpr KVTx_S2LatLng operator+(const KVTx_S2LatLng& a, const KVTx_S2LatLng& b) {
    return FromRadians(a.lat_ + b.lat_, a.lng_ + b.lng_);
  }
  friend constexpr KVTx_S2LatLng operator-(const KVTx_S2LatLng& a, const KVTx_S2LatLng& b) {
    return FromRadians(a.lat_ - b.lat_, a.lng_ - b.lng_);
  }
  friend constexpr KVTx_S2LatLng operator*(double m, const KVTx_S2LatLng& a) {
    return FromRadians(m * a.lat_, m * a.lng_);
  }

 private:
  double lat_;
  double lng_;
};

// "[" latitude ", " longitude "]", each written as an angle.
std::ostream& operator<<(std::ostream& os, const KVTx_S2LatLng& ll);
