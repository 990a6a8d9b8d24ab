/*
 * Runs SphereIntersectsRay against one sphere of radius 1 centred 5 along z, covering both roots,
 * the tangent case and the misses.
 */
#include "geometry/lumen/sphere_intersects_ray.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_imp::collision {
namespace {

using V = KVTx_lumen::math::TVec3<double>;

TEST_CASE("a ray meets a sphere at its first crossing ahead of the origin") {
  const Sphere unit{{0, 0, 5}, 1};
  struct Case {
    const char* name;
    GenericRay<double> ray;
    IntersectionResult expected;
    double t;
    V point;
  };
  // From inside, the near root is -1, so the far one, 1, is reported. The grazing ray has b = -5
  // and c = 25, a discriminant of exactly 0, and still hits. A zero direction divides 0 by 0, and
  // the NaN that follows ends as a miss.
  const Case cases[] = {
      {"towards the centre", {{0, 0, 0}, {0, 0, 1}}, kHit, 4, {0, 0, 4}},
      // The parameter counts in units of the direction as given.
      {"long direction", {{0, 0, 0}, {0, 0, 2}}, kHit, 2, {0, 0, 4}},
      {"from inside", {{0, 0, 5}, {0, 0, 1}}, kHit, 1, {0, 0, 6}},
      {"grazing", {{1, 0, 0}, {0, 0, 1}}, kHit, 5, {1, 0, 5}},
      {"pointing away", {{0, 0, 0}, {0, 0, -1}}, kMiss, 0, {}},
      {"passing by", {{2, 0, 0}, {0, 0, 1}}, kMiss, 0, {}},
      {"zero direction", {{0, 0, 0}, {0, 0, 0}}, kMiss, 0, {}},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    double t = -1;
    V point{-1, -1, -1};
    REQUIRE(SphereIntersectsRay(unit, c.ray, &t, &point) == c.expected);
    if (c.expected == kHit) {
      CHECK(t == doctest::Approx(c.t));
      CHECK(point.x == doctest::Approx(c.point.x));
      CHECK(point.z == doctest::Approx(c.point.z));
    } else {
      // The parameter keeps its starting value, since a miss must not write it.
      CHECK(t == -1);
    }
  }
}

}  // namespace
}  // namespace KVTx_imp::collision
