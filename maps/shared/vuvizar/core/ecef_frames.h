#pragma once

// The WGS84 conversions of wgs84.h on the map core's vector types, the swaps between the Z-up
// Earth-centred frame and its Y-up form (x, z, -y), and local frames at a point of the Earth:
// the transform that moves a point to the origin in the Y-up frame, the local tangent plane
// (x east, y up, z south) and the rotation of a label's frame.
//
// The core functions of the same names take the same Wgs84Point, so unqualified calls with one
// are ambiguous: name this namespace (or core) in the call.
//
// Pure functions, safe on any thread.

#include "geometry/lumen/tmat.h"
#include "geometry/lumen/tquaternion.h"
#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/wgs84.h"

namespace maps_util::coordinates::three_dim::KVTx_lumen {

using Vec3 = ::KVTx_lumen::math::TVec3<double>;
using Mat44 = ::KVTx_lumen::math::TMat44<double>;
using Quat = ::KVTx_lumen::math::TQuaternion<double>;
using core::Wgs84Point;

void Wgs84ToEcefAndSurfaceNormal(const Wgs84Point& point, Vec3& position, Vec3& normal);
Vec3 Wgs84ToEcef(const Wgs84Point& point);
Vec3 EcefNormalForPoint(const Wgs84Point& point);
Vec3 EcefNormalForPoint(const Vec3& position);
Wgs84Point EcefToWgs84(const Vec3& position);
Vec3 S2ToEcef(const Vec3& direction, double altitude, Vec3* normal);

// (x, y, z) to (x, z, -y), and back: (x, y, z) to (x, -z, y).
inline Vec3 ZUpToYUp(const Vec3& v) {
  return {v.x, v.z, -v.y};
}
inline Vec3 YUpToZUp(const Vec3& v) {
  return {v.x, -v.z, v.y};
}

// -p: the translation that moves p to the origin.
Vec3 TranslationForNewOrigin(const Vec3& p);
// The rotation from the Earth-centred axes to east, north and up at p. At the poles, where
// east is undefined, fixed axes stand in: rows (0, 1, 0), (-1, 0, 0), (0, 0, 1) in the north
// and (0, 1, 0), (1, 0, 0), (0, 0, -1) in the south.
Quat RotationForNewOrigin(const Vec3& p);
// p moved to the origin, then the Y-up swap.
Mat44 GetLocalTransform(const Vec3& p);
Mat44 GetLocalTransform(const Wgs84Point& point);
// p moved to the origin, turned to east, north and up, then the Y-up swap: x east, y up, z
// south.
Mat44 GetLocalTangentPlaneTransform(const Vec3& p);
Mat44 GetLocalTangentPlaneTransform(const Wgs84Point& point);
// The rotation from a label's local Y-up frame at the point to the Earth-centred Z-up frame;
// normalised, or the identity when the product vanishes.
Quat ZUpEcefFromLabelFrame(const Wgs84Point& point);
// The rotation by +90 degrees about x, which maps (x, y, z) to (x, -z, y).
Quat YUpToZUpQuat();

}  // namespace maps_util::coordinates::three_dim::KVTx_lumen
