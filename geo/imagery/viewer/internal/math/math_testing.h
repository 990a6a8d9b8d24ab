#pragma once

// Comparison of vectors for the tests of the photo model.

#include "geo/imagery/viewer/internal/math/math.h"

#include <cmath>

namespace geo_imagery_viewer::math {

// Each component within `eps` of the other's.
inline bool NearVector(const Vector3d& a, const Vector3d& b, double eps = 1e-9) {
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

}  // namespace geo_imagery_viewer::math
