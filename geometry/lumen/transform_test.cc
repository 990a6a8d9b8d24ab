#include "geometry/lumen/transform.h"

#include <doctest/doctest.h>

#include <cmath>

namespace KVTx_imp {
namespace {

using KVTx_lumen::math::TVec4;

TEST_CASE("a transform's matrix scales, then rotates, then translates") {
  Transform<double, double, double> t;
  t.scale = {2, 3, 4};
  // A quarter turn about z: x goes to y.
  const double h = std::sqrt(0.5);
  t.rotation = {0, 0, h, h};
  t.translation = {10, 20, 30};
  const TVec4<double> p = t.ToMatrix() * TVec4<double>{1, 1, 1, 1};
  // (1, 1, 1) scaled (2, 3, 4), turned to (-3, 2, 4), moved by (10, 20, 30).
  CHECK(p.x == doctest::Approx(7));
  CHECK(p.y == doctest::Approx(22));
  CHECK(p.z == doctest::Approx(34));
  CHECK(p.w == 1);

  const Transform<double, double, double> identity;
  const TVec4<double> q = identity.ToMatrix() * TVec4<double>{5, -6, 7, 1};
  CHECK(q == TVec4<double>{5, -6, 7, 1});
}

}  // namespace
}  // namespace KVTx_imp
