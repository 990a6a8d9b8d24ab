#pragma once

// Where a ray meets a plane. The plane holds the points p with normal . p = distance; the ray
// starts at `origin` and runs along `direction` (neither needs unit length). A ray parallel to
// the plane (|normal . direction| < 1e-6) or pointing away from it misses; a ray that starts on
// the plane hits at its origin.

#include "geometry/lumen/tvec.h"

#include <cmath>

namespace KVTx_imp {

template <typename T>
struct GenericPlane {
  KVTx_lumen::math::TVec3<T> normal;
  T distance{};
};

template <typename T>
struct GenericRay {
  KVTx_lumen::math::TVec3<T> origin;
  KVTx_lumen::math::TVec3<T> direction;
};

namespace collision {

enum IntersectionResult : int {
  kHit = 1,
  kMiss = 2,
};

// On a hit, the meeting point goes to `*hit`; on a miss `*hit` is not written.
template <typename T>
IntersectionResult PlaneIntersectsRay(const GenericPlane<T>& plane, const GenericRay<T>& ray,
                                      KVTx_lumen::math::TVec3<T>* hit) {
  using KVTx_lumen::math::details::Dot;
  const T facing = Dot(plane.normal, ray.direction);
  if (!(std::abs(facing) >= T(1e-6))) return kMiss;
  const T t = (plane.distance - Dot(plane.normal, ray.origin)) / facing;
  if (!(t >= 0)) return kMiss;
  *hit = ray.origin + ray.direction * t;
  return kHit;
}

}  // namespace collision
}  // namespace KVTx_imp
