#include "maps/shared/vuvizar/core/ecef_frames.h"

#include <cmath>

namespace maps_util::coordinates::three_dim::KVTx_lumen {
namespace {

using ::KVTx_lumen::math::Cross;
using ::KVTx_lumen::math::Normalize;
using ::KVTx_lumen::math::TMat33;

Vec3 FromCore(const core::Vector3d& v) {
  return {v.x, v.y, v.z};
}
core::Vector3d ToCore(const Vec3& v) {
  return {v.x, v.y, v.z};
}

// The matrix of ZUpToYUp: columns (1, 0, 0), (0, 0, -1), (0, 1, 0).
Mat44 ZUpToYUpMatrix() {
  Mat44 a;
  a(1, 1) = 0;
  a(2, 1) = -1;
  a(1, 2) = 1;
  a(2, 2) = 0;
  return a;
}

// |n.z| beyond this is a pole: east = z x n no longer has a usable length.
constexpr double kPoleBound = 0.9999999999999998;

}  // namespace

void Wgs84ToEcefAndSurfaceNormal(const Wgs84Point& point, Vec3& position, Vec3& normal) {
  core::Vector3d p, n;
  core::Wgs84ToEcefAndSurfaceNormal(point, p, n);
  position = FromCore(p);
  normal = FromCore(n);
}

Vec3 Wgs84ToEcef(const Wgs84Point& point) {
  return FromCore(core::Wgs84ToEcef(point));
}

Vec3 EcefNormalForPoint(const Wgs84Point& point) {
  return FromCore(core::EcefNormalForPoint(point));
}

Vec3 EcefNormalForPoint(const Vec3& position) {
  return FromCore(core::EcefNormalForPoint(ToCore(position)));
}

Wgs84Point EcefToWgs84(const Vec3& position) {
  return core::EcefToWgs84(ToCore(position));
}

Vec3 S2ToEcef(const Vec3& direction, double altitude, Vec3* normal) {
  core::Vector3d n;
  const Vec3 position =
      FromCore(core::S2ToEcef(ToCore(direction), altitude, normal != nullptr ? &n : nullptr));
  if (normal != nullptr) *normal = FromCore(n);
  return position;
}

Vec3 TranslationForNewOrigin(const Vec3& p) {
  return -p;
}

Quat RotationForNewOrigin(const Vec3& p) {
  const Vec3 n = EcefNormalForPoint(p);
  TMat33<double> rows;
  if (n.z > kPoleBound) {
    rows(0, 0) = 0, rows(0, 1) = 1, rows(0, 2) = 0;
    rows(1, 0) = -1, rows(1, 1) = 0, rows(1, 2) = 0;
    rows(2, 0) = 0, rows(2, 1) = 0, rows(2, 2) = 1;
  } else if (n.z < -kPoleBound) {
    rows(0, 0) = 0, rows(0, 1) = 1, rows(0, 2) = 0;
    rows(1, 0) = 1, rows(1, 1) = 0, rows(1, 2) = 0;
    rows(2, 0) = 0, rows(2, 1) = 0, rows(2, 2) = -1;
  } else {
    // (0, 0, 1) x n.
    const Vec3 east = Normalize(Vec3{-n.y, n.x, 0});
    const Vec3 north = Normalize(Cross(n, east));
    const Vec3 axes[3] = {east, north, n};
    for (int r = 0; r < 3; ++r) {
      rows(r, 0) = axes[r].x;
      rows(r, 1) = axes[r].y;
      rows(r, 2) = axes[r].z;
    }
  }
  return ::KVTx_lumen::math::QuaternionFromRotationMatrix(rows);
}

Mat44 GetLocalTransform(const Vec3& p) {
  return ZUpToYUpMatrix() * ::KVTx_lumen::math::Translation(TranslationForNewOrigin(p));
}

Mat44 GetLocalTransform(const Wgs84Point& point) {
  return GetLocalTransform(KVTx_lumen::Wgs84ToEcef(point));
}

Mat44 GetLocalTangentPlaneTransform(const Vec3& p) {
  const Mat44 rotation =
      ::KVTx_lumen::math::Extend(::KVTx_lumen::math::RotationMatrix(RotationForNewOrigin(p)));
  return ZUpToYUpMatrix() * rotation * ::KVTx_lumen::math::Translation(TranslationForNewOrigin(p));
}

Mat44 GetLocalTangentPlaneTransform(const Wgs84Point& point) {
  return GetLocalTangentPlaneTransform(KVTx_lumen::Wgs84ToEcef(point));
}

Quat YUpToZUpQuat() {
  return Quat::fromAxisAngle({1, 0, 0}, -1.5707963267948966).Inverse();
}

Quat ZUpEcefFromLabelFrame(const Wgs84Point& point) {
  const Quat q = RotationForNewOrigin(KVTx_lumen::Wgs84ToEcef(point));
  const Quat r = q.Inverse() * YUpToZUpQuat();
  const double length = std::sqrt(r.Norm2());
  if (length == 0) return Quat{0, 0, 0, 1};
  return {r.x / length, r.y / length, r.z / length, r.w / length};
}

}  // namespace maps_util::coordinates::three_dim::KVTx_lumen
