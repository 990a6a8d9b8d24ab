#pragma once

// Where a ray first meets a sphere. The ray's direction need not have unit length; the
// parameter reported is along that direction as given, so origin + direction * t is the hit.
// A ray starting inside the sphere meets it on the way out; a ray pointing away from a sphere
// it starts outside of misses, as does a ray whose line passes the sphere by.

#include "geometry/lumen/plane_intersects_ray.h"
#include "geometry/lumen/tvec.h"

#include <cmath>

namespace KVTx_imp {

struct Sphere {
  KVTx_lumen::math::TVec3<float> center;
  float radius = 0;
};

namespace collision {

// On a hit, the ray parameter goes to `*t` and the meeting point to `*point`; on a miss
// neither is written.
template <typename T>
IntersectionResult SphereIntersectsRay(const Sphere& sphere, const GenericRay<T>& ray, T* t,
                                       KVTx_lumen::math::TVec3<T>* point) {
  using KVTx_lumen::math::Dot;
  using KVTx_lumen::math::TVec3;
  const T length = KVTx_lumen::math::Length(ray.direction);
  const TVec3<T> d = ray.direction / length;
  const TVec3<T> center{sphere.center.x, sphere.center.y, sphere.center.z};
  const TVec3<T> m = ray.origin - center;
  const T b = Dot(d, m);
  const T radius = sphere.radius;
  const T c = Dot(m, m) - radius * radius;
  if (c > 0 && b > 0) return kMiss;
  const T discriminant = b * b - c;
  // Also refuses NaN.
  if (!(discriminant >= 0)) return kMiss;
  const T root = std::sqrt(discriminant);
  T hit = -b - root;
  if (hit < 0) hit = root - b;
  if (hit < 0) return kMiss;
  *t = hit / length;
  *point = ray.origin + d * hit;
  return kHit;
}

}  // namespace collision
}  // namespace KVTx_imp
