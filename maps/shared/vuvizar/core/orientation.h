#pragma once

// Orientation conversions of the map core, in the Y-up world frame (x east, y up, z south, so
// north is -z): Euler angles in degrees to and from quaternions, a pose's rotation, and the
// view direction of a bearing and a tilt. Angles turn into radians through the float nearest
// pi / 180 (0.01745329238474369) and back through 57.295776.
//
// Pure functions, safe on any thread.

#include "geometry/lumen/tquaternion.h"
#include "geometry/lumen/tvec.h"

namespace vuvizar {
struct Pose;
}  // namespace vuvizar

namespace KVTx_imp {

inline constexpr KVTx_lumen::math::TVec3<float> kXAxis3f{1, 0, 0};
inline constexpr KVTx_lumen::math::TVec3<float> kYAxis3f{0, 1, 0};
inline constexpr KVTx_lumen::math::TVec3<float> kZAxis3f{0, 0, 1};
inline constexpr KVTx_lumen::math::TVec3<float> kUp{0, 1, 0};

// The rotation that turns a vector about z first, then about x, then about y by the angles of
// `degrees` (qy * qx * qz).
KVTx_lumen::math::TQuaternion<float> QuatFromEuler(const KVTx_lumen::math::TVec3<float>& degrees);
// Angles in degrees; near the poles of the x-y test (x*y + z*w beyond +-0.5) the rotation is
// reported as one angle about y with z at +-90.
KVTx_lumen::math::TVec3<float> EulerFromQuat(const KVTx_lumen::math::TQuaternion<float>& q);
// The same with each angle brought into [0, 360).
KVTx_lumen::math::TVec3<float> EulerFromQuatClamped(const KVTx_lumen::math::TQuaternion<float>& q);
// The rotation keeps the up vector within 0.999 (dot product) of up.
bool IsYUp(const KVTx_lumen::math::TQuaternion<float>& q);

}  // namespace KVTx_imp

namespace vuvizar::transform {

// The pose's angles negated.
KVTx_lumen::math::TVec3<float> PoseToEulerRotation(const Pose& pose);
// QuatFromEuler of PoseToEulerRotation, widened to double.
KVTx_lumen::math::TQuaternion<double> PoseToRotationTransform(const Pose& pose);
// The forward and up vectors of a view turned `bearing_degrees` clockwise from north (-z) and
// tilted `tilt_degrees` up: bearing 0, tilt 0 looks along -z with y up; bearing 90 looks east.
void GetDirectionFromBearingAndTilt(float bearing_degrees, float tilt_degrees,
                                    KVTx_lumen::math::TVec3<float>& forward,
                                    KVTx_lumen::math::TVec3<float>& up);

}  // namespace vuvizar::transform
