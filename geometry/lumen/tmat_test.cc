#include "geometry/lumen/tmat.h"

#include <doctest/doctest.h>

#include <cmath>

namespace KVTx_lumen::math {
namespace {

TEST_CASE("matrices multiply column vectors and apply the right operand first") {
  const TMat44<double> move = Translation(TVec3<double>{1, 2, 3});
  TMat44<double> scale;
  scale(0, 0) = 2;
  scale(1, 1) = 3;
  scale(2, 2) = 4;
  // Scale first, then move.
  CHECK(move * scale * TVec4<double>{1, 1, 1, 1} == TVec4<double>{3, 5, 7, 1});
  // Move first, then scale.
  CHECK(scale * move * TVec4<double>{1, 1, 1, 1} == TVec4<double>{4, 9, 16, 1});
  CHECK(TMat44<double>() * move == move);
  // Column by column: the translation sits in the last column.
  CHECK(move.m[3][0] == 1);
  CHECK(move(2, 3) == 3);
}

TEST_CASE("rotation matrices and quaternions convert both ways") {
  // Each branch of the extraction: the trace, then each diagonal entry the largest.
  const TQuaternion<double> cases[] = {
      TQuaternion<double>::fromAxisAngle({1, 2, 3}, 0.7),
      TQuaternion<double>::fromAxisAngle({1, 0, 0}, 3.0),
      TQuaternion<double>::fromAxisAngle({0, 1, 0.1}, 3.0),
      TQuaternion<double>::fromAxisAngle({0.1, 0, 1}, 3.0),
  };
  for (const TQuaternion<double>& q : cases) {
    CAPTURE(q.x);
    const TMat33<double> a = RotationMatrix(q);
    const TVec3<double> v{0.3, -1.2, 2.5};
    const TVec3<double> by_matrix = a * v;
    const TVec3<double> by_quaternion = q.Rotate(v);
    CHECK(by_matrix.x == doctest::Approx(by_quaternion.x));
    CHECK(by_matrix.y == doctest::Approx(by_quaternion.y));
    CHECK(by_matrix.z == doctest::Approx(by_quaternion.z));
    TQuaternion<double> back = QuaternionFromRotationMatrix(a);
    // q and -q are the same rotation.
    if (back.w * q.w < 0) back = {-back.x, -back.y, -back.z, -back.w};
    CHECK(back.x == doctest::Approx(q.x));
    CHECK(back.y == doctest::Approx(q.y));
    CHECK(back.z == doctest::Approx(q.z));
    CHECK(back.w == doctest::Approx(q.w));
    const TQuaternion<double> identity = q * q.Inverse();
    CHECK(identity.w == doctest::Approx(1));
    CHECK(identity.x == doctest::Approx(0).epsilon(1e-15));
  }
}

}  // namespace
}  // namespace KVTx_lumen::math
