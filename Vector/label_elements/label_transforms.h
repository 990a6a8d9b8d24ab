#pragma once

// Small transforms that the label drawing builds: a translation in the plane.

#include "renderer/math/matrix4f.h"

namespace kvtcore::vector {

inline math::Matrix4f Translation2D(float x, float y) {
  math::Matrix4f m = math::Matrix4f::Identity();
  m.columns[3][0] = x;
  m.columns[3][1] = y;
  return m;
}

}  // namespace kvtcore::vector
