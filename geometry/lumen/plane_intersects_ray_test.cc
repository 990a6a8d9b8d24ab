/*
 * Runs PlaneIntersectsRay over a table of rays with hand-computed answers, checking both the
 * result and what happens to the output point.
 */
#include "geometry/lumen/plane_intersects_ray.h"

#include <doctest/doctest.h>

#include <limits>

namespace KVTx_imp::collision {
namespace {

using V = KVTx_lumen::math::TVec3<double>;

TEST_CASE("a ray meets a plane ahead of it, never behind or alongside") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The ground plane y = 0 and the plane y = 2.
  const GenericPlane<double> ground{{0, 1, 0}, 0};
  const GenericPlane<double> raised{{0, 1, 0}, 2};
  struct Case {
    GenericPlane<double> plane;
    GenericRay<double> ray;
    IntersectionResult expected;
    V hit;
  };
  // The second row solves t = (0 - 10) / -2 = 5, which moves x to 5. The third has t = (2 - 10) /
  // -4 = 2, showing that the direction's length cancels out. The NaN row must miss.
  const Case cases[] = {
      {ground, {{0, 10, 0}, {0, -1, 0}}, kHit, {0, 0, 0}},
      {ground, {{0, 10, 0}, {1, -2, 0}}, kHit, {5, 0, 0}},
      {raised, {{3, 10, 4}, {0, -4, 0}}, kHit, {3, 2, 4}},
      {ground, {{0, 0, 0}, {1, 1, 0}}, kHit, {0, 0, 0}},  // starts on the plane
      {ground, {{0, 10, 0}, {0, 1, 0}}, kMiss, {}},       // points away
      {ground, {{0, 10, 0}, {1, 0, 0}}, kMiss, {}},       // parallel
      {ground, {{0, 10, 0}, {1, -1e-7, 0}}, kMiss, {}},   // within the tolerance
      {ground, {{0, 10, 0}, {0, nan, 0}}, kMiss, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.ray.direction.x);
    CAPTURE(c.ray.direction.y);
    V hit{-1, -1, -1};
    CHECK(PlaneIntersectsRay(c.plane, c.ray, &hit) == c.expected);
    // The starting value of -1 in each component shows that a miss leaves the output unwritten.
    CHECK(hit == (c.expected == kHit ? c.hit : V{-1, -1, -1}));
  }
}

}  // namespace
}  // namespace KVTx_imp::collision
