#include "geometry/lumen/tquaternion.h"

#include <doctest/doctest.h>

#include <cmath>

namespace KVTx_lumen::math {
namespace {

TEST_CASE("the Hamilton product applies the right operand first") {
  const double half = std::sqrt(0.5);
  const TQuaternion<double> about_z{0, 0, half, half};  // 90 degrees about z
  const TQuaternion<double> about_x{half, 0, 0, half};  // 90 degrees about x
  // z first: x -> y; then x: y -> z.
  const TVec3<double> v = (about_x * about_z).Rotate({1, 0, 0});
  CHECK(v.x == doctest::Approx(0));
  CHECK(v.y == doctest::Approx(0));
  CHECK(v.z == doctest::Approx(1));
  // i * j = k, j * i = -k.
  CHECK(TQuaternion<double>{1, 0, 0, 0} * TQuaternion<double>{0, 1, 0, 0} ==
        TQuaternion<double>{0, 0, 1, 0});
  CHECK(TQuaternion<double>{0, 1, 0, 0} * TQuaternion<double>{1, 0, 0, 0} ==
        TQuaternion<double>{0, 0, -1, 0});
  const TQuaternion<float> r = TQuaternion<float>::fromAxisAngle({0, 0, 5}, 3.14159265f);
  CHECK(r.z == doctest::Approx(1));
  CHECK(r.w == doctest::Approx(0));
}

}  // namespace
}  // namespace KVTx_lumen::math
