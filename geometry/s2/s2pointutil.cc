#include "geometry/s2/s2pointutil.h"

#include <cfloat>
#include <cmath>

namespace KVTx_S2 {

bool IsUnitLength(const S2Point& p) {
  return std::fabs(p.Norm2() - 1) <= 5 * DBL_EPSILON;
}

bool ApproxEquals(const S2Point& a, const S2Point& b, KVTx_S1Angle max_error) {
  return KVTx_S1Angle(a, b) <= max_error;
}

S2Point Ortho(const S2Point& p) {
  // A fixed, slightly irregular vector avoids the degenerate cross products that simple
  // axis-aligned choices give for common inputs; the component before p's largest is raised
  // so that the result is never near zero.
  const int k = p.LargestAbsComponent() - 1;
  S2Point temp(0.012, 0.0053, 0.00457);
  temp[k < 0 ? 2 : k] = 1;
  return p.CrossProd(temp).Normalize();
}

S2Point Rotate(const S2Point& p, const S2Point& axis, KVTx_S1Angle angle) {
  // Rodrigues' formula: the part of p along the axis stays, the rest turns in its plane.
  const S2Point center = axis * p.DotProd(axis);
  const S2Point dx = p - center;
  const S2Point dy = axis.CrossProd(p);
  const double r = angle.radians();
  return (dx * std::cos(r) + dy * std::sin(r) + center).Normalize();
}

Matrix3x3_d GetFrame(const S2Point& p) {
  const S2Point o = Ortho(p);
  return Matrix3x3_d::FromCols(o.CrossProd(p), o, p);
}

S2Point ToFrame(const Matrix3x3_d& m, const S2Point& q) {
  return m.Transpose() * q;
}

S2Point FromFrame(const Matrix3x3_d& m, const S2Point& q) {
  return m * q;
}

}  // namespace KVTx_S2
