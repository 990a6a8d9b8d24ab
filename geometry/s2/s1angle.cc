/*
 * Implements the angle operations that need trigonometry, latitude-longitude positions, printing
 * or the coder.
 */
#include "geometry/s2/s1angle.h"

#include "geometry/s2/s2latlng.h"

#include <cstdio>
#include <ostream>

// The cross product's norm and the dot product both grow with the lengths of x and y, so atan2 of
// the pair does not depend on them.
KVTx_S1Angle::KVTx_S1Angle(const S2Point& x, const S2Point& y)
    : radians_(std::atan2(x.CrossProd(y).Norm(), x.DotProd(y))) {}

KVTx_S1Angle::KVTx_S1Angle(const KVTx_S2LatLng& x, const KVTx_S2LatLng& y)
    : radians_(x.GetDistance(y).radians()) {}

KVTx_S1Angle KVTx_S1Angle::Normalized() const {
  double r = std::remainder(radians_, 2 * std::numbers::pi);
  // remainder() gives [-pi, pi]; folding -pi onto pi leaves one form for the straight angle.
  if (r <= -std::numbers::pi) r = std::numbers::pi;
  return KVTx_S1Angle(r);
}

std::ostream& operator<<(std::ostream& os, KVTx_S1Angle a) {
  char buffer[400];  // room for the widest double in fixed notation
  std::snprintf(buffer, sizeof(buffer), "%.7f", a.degrees());
  return os << buffer;
}

void KVTx_S1Angle::Coder::Encode(KVTx_Encoder& encoder, const KVTx_S1Angle& value) const {
  encoder.Ensure(sizeof(double));
  encoder.putdouble(value.radians());
}

bool KVTx_S1Angle::Coder::Decode(Decoder& decoder, KVTx_S1Angle& value, S2Error& error) const {
  double radians;
  // On failure `value` is left as it was.
  if (!decoder.getdouble(&radians)) {
    error = S2Error::DataLoss("Could not decode S1Angle.");
    return false;
  }
  value = KVTx_S1Angle::Radians(radians);
  return true;
}
