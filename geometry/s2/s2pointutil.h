#pragma once

// Functions of points on the unit sphere.

#include "geometry/s2/s1angle.h"
#include "geometry/s2/s2point.h"

namespace KVTx_S2 {

// Whether the squared length of `p` is within 5 ulp of 1.
bool IsUnitLength(const S2Point& p);

// Whether the angle between `a` and `b` is at most `max_error`.
bool ApproxEquals(const S2Point& a, const S2Point& b, KVTx_S1Angle max_error);

// A unit vector orthogonal to `p`, the same for the same `p`.
S2Point Ortho(const S2Point& p);

// `p` turned about `axis` (a unit vector) by `angle`, normalised.
S2Point Rotate(const S2Point& p, const S2Point& axis, KVTx_S1Angle angle);

// The right-handed frame whose columns are Ortho(p) x p, Ortho(p) and p; and conversions of
// points into (multiplying by the transpose) and out of (by the matrix) such a frame.
Matrix3x3_d GetFrame(const S2Point& p);
S2Point ToFrame(const Matrix3x3_d& m, const S2Point& q);
S2Point FromFrame(const Matrix3x3_d& m, const S2Point& q);

}  // namespace KVTx_S2
