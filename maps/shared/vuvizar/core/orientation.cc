/*
 * Builds quaternions from Euler angles, reads them back, and derives a pose's rotation and a
 * view's forward and up vectors from the same axis-angle products. Poses go through QuatFromEuler
 * in single precision and are widened afterwards, while the view direction multiplies its
 * quaternions in double. No state is kept between calls.
 */
#include "maps/shared/vuvizar/core/orientation.h"

#include "maps/shared/vuvizar/core/pose.h"

#include <cmath>

namespace KVTx_imp {

using KVTx_lumen::math::TQuaternion;
using KVTx_lumen::math::TVec3;

namespace {

constexpr float kDegreesToRadians = 0.01745329238474369f;
constexpr float kRadiansToDegrees = 57.295776f;

}  // namespace

TQuaternion<float> QuatFromEuler(const TVec3<float>& degrees) {
  const auto qx = TQuaternion<float>::fromAxisAngle(kXAxis3f, degrees.x * kDegreesToRadians);
  const auto qy = TQuaternion<float>::fromAxisAngle(kYAxis3f, degrees.y * kDegreesToRadians);
  const auto qz = TQuaternion<float>::fromAxisAngle(kZAxis3f, degrees.z * kDegreesToRadians);
  return qy * qx * qz;
}

TVec3<float> EulerFromQuat(const TQuaternion<float>& q) {
  const float test = q.x * q.y + q.z * q.w;
  // For a unit quaternion `test` peaks at 0.5, so rounding or a longer quaternion leads here. Past
  // that point asin(2 * test) would be NaN, hence the fixed 90.
  if (test > 0.5f) return {0, 2 * std::atan2(q.x, q.w) * kRadiansToDegrees, 90};
  if (test < -0.5f) return {0, -2 * std::atan2(q.x, q.w) * kRadiansToDegrees, -90};
  return {std::atan2(2 * q.x * q.w - 2 * q.y * q.z, 1 - 2 * q.x * q.x - 2 * q.z * q.z) *
              kRadiansToDegrees,
          std::atan2(2 * q.y * q.w - 2 * q.x * q.z, 1 - 2 * q.y * q.y - 2 * q.z * q.z) *
              kRadiansToDegrees,
          std::asin(2 * test) * kRadiansToDegrees};
}

TVec3<float> EulerFromQuatClamped(const TQuaternion<float>& q) {
  const TVec3<float> e = EulerFromQuat(q);
  // The first fmod keeps the sign of its input, so 360 is added and the second fmod removes it
  // again from angles that were not negative: -90 gives 270, and 90 gives 450, then 90.
  auto clamp = [](float a) { return std::fmod(std::fmod(a, 360.0f) + 360.0f, 360.0f); };
  return {clamp(e.x), clamp(e.y), clamp(e.z)};
}

bool IsYUp(const TQuaternion<float>& q) {
  // 0.999 is the cosine of about 2.6 degrees, the largest lean that still counts as upright.
  return KVTx_lumen::math::details::Dot(q.Rotate(kYAxis3f), kUp) >= 0.999f;
}

}  // namespace KVTx_imp

namespace vuvizar::transform {

using KVTx_lumen::math::TQuaternion;
using KVTx_lumen::math::TVec3;

TVec3<float> PoseToEulerRotation(const Pose& pose) {
  return {-pose.rotation.x, -pose.rotation.y, -pose.rotation.z};
}

TQuaternion<double> PoseToRotationTransform(const Pose& pose) {
  return KVTx_imp::QuatFromEuler(PoseToEulerRotation(pose)).Cast<double>();
}

void GetDirectionFromBearingAndTilt(float bearing_degrees, float tilt_degrees,
                                    TVec3<float>& forward, TVec3<float>& up) {
  constexpr float kDegreesToRadians = 0.01745329238474369f;
  // The right factor acts first: tilt about x, then the turn about y. Swapping them would tilt
  // about the world's x axis at every bearing. The bearing is negated because a positive turn
  // about y runs anticlockwise seen from above.
  const TQuaternion<double> q =
      TQuaternion<double>::fromAxisAngle({0, 1, 0}, -bearing_degrees * kDegreesToRadians) *
      TQuaternion<double>::fromAxisAngle({1, 0, 0}, tilt_degrees * kDegreesToRadians);
  const TVec3<double> f = q.Rotate({0, 0, -1});
  const TVec3<double> u = q.Rotate({0, 1, 0});
  forward = {static_cast<float>(f.x), static_cast<float>(f.y), static_cast<float>(f.z)};
  up = {static_cast<float>(u.x), static_cast<float>(u.y), static_cast<float>(u.z)};
}

}  // namespace vuvizar::transform
