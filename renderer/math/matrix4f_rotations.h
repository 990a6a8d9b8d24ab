#pragma once

// Rotations applied on the right of a matrix, as sprites build their transforms: `m` followed
// by a turn about Z or X by `a` radians (counter-clockwise looking down the axis). Kept apart
// from matrix4f.h so that the many files including that header do not depend on these.

#include "renderer/math/matrix4f.h"

#include <cmath>

namespace kvtcore::math {

inline Matrix4f RotatedZ(const Matrix4f& m, float a) {
  Matrix4f r = Matrix4f::Identity();
  const float c = std::cos(a);
  const float s = std::sin(a);
  r.columns[0][0] = c;
  r.columns[0][1] = s;
  r.columns[1][0] = -s;
  r.columns[1][1] = c;
  return m * r;
}

inline Matrix4f RotatedX(const Matrix4f& m, float a) {
  Matrix4f r = Matrix4f::Identity();
  const float c = std::cos(a);
  const float s = std::sin(a);
  r.columns[1][1] = c;
  r.columns[1][2] = s;
  r.columns[2][1] = -s;
  r.columns[2][2] = c;
  return m * r;
}

}  // namespace kvtcore::math
