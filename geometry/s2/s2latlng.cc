/*
 * Converts a pair of radian doubles to and from space vectors, measures the angle between two
 * positions, and prints, encodes and decodes the pair. Construction and arithmetic keep whatever
 * values they are given, so a pair can lie outside the usual ranges until Normalized() brings it
 * back; is_valid() only reports. Printing in degrees normalises first, while encoding, decoding
 * and the stream operator use the pair as held.
 */
#include "geometry/s2/s2latlng.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>

// atan2 depends only on the ratio of its arguments, so `p` needs no normalising.
KVTx_S2LatLng::KVTx_S2LatLng(const S2Point& p)
    // Adding 0.0 turns a negative zero into a positive one.
    : lat_(std::atan2(p.z(), std::sqrt(p.x() * p.x() + p.y() * p.y())) + 0.0),
      lng_(std::atan2(p.y(), p.x()) + 0.0) {}

// Both values are out of range yet finite, so the result equals itself, which a NaN pair would
// not.
KVTx_S2LatLng KVTx_S2LatLng::Invalid() {
  return FromRadians(std::numbers::pi, 2 * std::numbers::pi);
}

// A NaN fails these comparisons and so counts as invalid.
bool KVTx_S2LatLng::is_valid() const {
  return std::fabs(lat_) <= std::numbers::pi / 2 && std::fabs(lng_) <= std::numbers::pi;
}

KVTx_S2LatLng KVTx_S2LatLng::Normalized() const {
  if (!std::isfinite(lat_) || !std::isfinite(lng_)) return Invalid();
  // remainder() subtracts the nearest whole number of turns: 270 degrees is 0.75 of a turn, so it
  // becomes 270 - 360 = -90.
  return FromRadians(std::clamp(lat_, -std::numbers::pi / 2, std::numbers::pi / 2),
                     std::remainder(lng_, 2 * std::numbers::pi));
}

S2Point KVTx_S2LatLng::ToPoint() const {
  const double cos_lat = std::cos(lat_);
  return S2Point(std::cos(lng_) * cos_lat, std::sin(lng_) * cos_lat, std::sin(lat_));
}

KVTx_S1Angle KVTx_S2LatLng::GetDistance(const KVTx_S2LatLng& o) const {
  // The haversine formula stays accurate for small distances, where the angle between the
  // points as vectors loses precision.
  const double dlat = std::sin(0.5 * (o.lat_ - lat_));
  // No wrapping is needed, because the squared sine repeats every full turn of longitude.
  const double dlng = std::sin(0.5 * (o.lng_ - lng_));
  const double x = dlat * dlat + dlng * dlng * std::cos(lat_) * std::cos(o.lat_);
  // Rounding can lift x just above 1 for nearly opposite points, where asin would return NaN.
  return KVTx_S1Angle::Radians(2 * std::asin(std::sqrt(std::min(1.0, x))));
}

std::string KVTx_S2LatLng::ToStringInDegrees() const {
  const KVTx_S2LatLng p = Normalized();
  char buffer[128];
  // Normalised values stay within +-360 degrees, so this always fits.
  std::snprintf(buffer, sizeof(buffer), "%f,%f", p.lat().degrees(), p.lng().degrees());
  return buffer;
}

void KVTx_S2LatLng::Encode(KVTx_Encoder* encoder) const {
  encoder->Ensure(2 * sizeof(double));
  encoder->putdouble(lat_);
  encoder->putdouble(lng_);
}

bool KVTx_S2LatLng::Init(Decoder* decoder, S2Error& error) {
  // Checking for both doubles before reading either leaves this pair unchanged on failure.
  if (decoder->avail() < 2 * sizeof(double)) {
    error = S2Error::DataLoss("Insufficient data to decode");
    return false;
  }
  decoder->getdouble(&lat_);
  decoder->getdouble(&lng_);
  return true;
}

std::ostream& operator<<(std::ostream& os, const KVTx_S2LatLng& ll) {
  return os << "[" << ll.lat() << ", " << ll.lng() << "]";
}
