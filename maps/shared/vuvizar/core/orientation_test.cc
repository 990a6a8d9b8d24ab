/*
 * Checks the orientation conversions against hand-worked rotations: the order of the Euler turns,
 * the pole branches, clamping, the upright test, view directions and the negated pose angles.
 * Rotations are mostly judged by where they send an axis vector, which does not depend on the sign
 * of the quaternion. The cases share no state and can run in any order.
 */
#include "maps/shared/vuvizar/core/mercator.h"
#include "maps/shared/vuvizar/core/orientation.h"
#include "maps/shared/vuvizar/core/pose.h"

#include <doctest/doctest.h>

#include <cmath>

namespace KVTx_imp {
namespace {

using KVTx_lumen::math::TQuaternion;
using KVTx_lumen::math::TVec3;

// Approx adds a scale of 1 to the magnitude before applying epsilon, so an expected 0 still has a
// tolerance of about 1e-5.
void CheckNear(const TVec3<float>& v, const TVec3<float>& expected) {
  CHECK(v.x == doctest::Approx(expected.x).epsilon(1e-5));
  CHECK(v.y == doctest::Approx(expected.y).epsilon(1e-5));
  CHECK(v.z == doctest::Approx(expected.z).epsilon(1e-5));
}

TEST_CASE("Euler angles to a quaternion turn about z, then x, then y") {
  // Exact equality holds because sin 0 and cos 0 are exact.
  CHECK(QuatFromEuler({0, 0, 0}) == TQuaternion<float>{0, 0, 0, 1});
  CHECK(EulerFromQuat({0, 0, 0, 1}) == TVec3<float>{0, 0, 0});
  // x east, y up, z south: 90 degrees about z turns east to up, then 90 about y turns up to up.
  CheckNear(QuatFromEuler({0, 90, 90}).Rotate({1, 0, 0}), {0, 1, 0});
  // The turn about z takes x to y, then the turn about x takes y to z. In the opposite order x
  // would end at y.
  CheckNear(QuatFromEuler({90, 0, 90}).Rotate({1, 0, 0}), {0, 0, 1});
  CheckNear(QuatFromEuler({90, 90, 0}).Rotate({0, 1, 0}), {1, 0, 0});
  // A quaternion that is not of unit length rotates without scaling.
  CheckNear(TQuaternion<float>{0, 0, 2, 2}.Rotate({1, 0, 0}), {0, 1, 0});
}

TEST_CASE("quaternions near the poles give one angle about y") {
  // x*y + z*w = 0.52: past the pole threshold.
  const TVec3<float> pole = EulerFromQuat({0.6f, 0.6f, 0.4f, 0.4f});
  CHECK(pole.x == 0);
  // 2 * atan2(0.6, 0.4) is about 112.6 degrees; the whole rotation is reported in y.
  CHECK(pole.y == doctest::Approx(2 * std::atan2(0.6f, 0.4f) * 57.295776f));
  CHECK(pole.z == 90);
  CHECK(EulerFromQuat({-0.6f, 0.6f, 0.4f, -0.4f}).z == -90);
  // Exactly 0.5 still takes the general branch.
  const TVec3<float> edge = EulerFromQuat({0.5f, 0.5f, 0.5f, 0.5f});
  // Both arguments of atan2 are 0 here, which gives 0, and asin(1) gives the 90.
  CHECK(edge.x == 0);
  CHECK(edge.z == doctest::Approx(90));
}

TEST_CASE("clamped Euler angles lie in [0, 360)") {
  const TVec3<float> e = EulerFromQuatClamped(QuatFromEuler({-90, 0, 0}));
  // -90 + 360 = 270.
  CHECK(e.x == doctest::Approx(270));
  CHECK(e.y == 0);
  CHECK(e.z == 0);
  // A half turn about y reads 180 or -180, both 180 once clamped.
  CHECK(EulerFromQuatClamped(QuatFromEuler({0, 180, 0})).y == doctest::Approx(180));
}

TEST_CASE("a rotation keeps the frame upright only about y") {
  for (const float angle : {0.0f, 37.0f, 180.0f, -250.0f}) {
    CAPTURE(angle);
    CHECK(IsYUp(QuatFromEuler({0, angle, 0})));
  }
  CHECK_FALSE(IsYUp(QuatFromEuler({90, 0, 0})));
  // The cosine of 5 degrees is about 0.9962, just under the 0.999 limit, so this case pins the
  // threshold more tightly than the 90 degree one.
  CHECK_FALSE(IsYUp(QuatFromEuler({0, 0, 5})));
}

TEST_CASE("view directions from a bearing and a tilt") {
  struct Case {
    float bearing, tilt;
    TVec3<float> forward, up;
  };
  // The sine and cosine of 45 degrees, the components of a unit vector tilted halfway up.
  const float s = std::sqrt(0.5f);
  const Case cases[] = {
      {0, 0, {0, 0, -1}, {0, 1, 0}},   {90, 0, {1, 0, 0}, {0, 1, 0}},
      {180, 0, {0, 0, 1}, {0, 1, 0}},  {0, 45, {0, s, -s}, {0, s, s}},
      {90, 45, {s, s, 0}, {-s, s, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.bearing);
    CAPTURE(c.tilt);
    TVec3<float> forward, up;
    vuvizar::transform::GetDirectionFromBearingAndTilt(c.bearing, c.tilt, forward, up);
    for (int i = 0; i < 3; ++i) {
      const float f[3] = {forward.x, forward.y, forward.z}, u[3] = {up.x, up.y, up.z};
      const float ef[3] = {c.forward.x, c.forward.y, c.forward.z};
      const float eu[3] = {c.up.x, c.up.y, c.up.z};
      CHECK(f[i] == doctest::Approx(ef[i]).epsilon(1e-6));
      CHECK(u[i] == doctest::Approx(eu[i]).epsilon(1e-6));
    }
  }
}

TEST_CASE("a pose turns by its negated angles") {
  const vuvizar::Pose pose{{10, -20, 30}};
  CHECK(vuvizar::transform::PoseToEulerRotation(pose) == TVec3<float>{-10, 20, -30});
  const TQuaternion<double> q = vuvizar::mercator::PoseToMercatorRotation(pose);
  // Exact comparison works because both sides run the same float arithmetic and widening to double
  // changes no value. The Mercator rotation has to stay on that same path to pass.
  CHECK(q == QuatFromEuler({-10, 20, -30}).Cast<double>());
  CHECK(q == vuvizar::transform::PoseToRotationTransform(pose));
}

}  // namespace
}  // namespace KVTx_imp
