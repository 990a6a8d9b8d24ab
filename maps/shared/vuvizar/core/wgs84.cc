#include "maps/shared/vuvizar/core/wgs84.h"

#include <algorithm>
#include <cmath>

namespace maps_util::coordinates::three_dim::core {
namespace {

constexpr double kA = kSemiMajorAxis;
constexpr double kB = kSemiMinorAxis;
// The first eccentricity squared as the forward formulas use it, and 1 - e^2.
constexpr double kE2 = 0.00669437999014;
constexpr double kOneMinusE2 = 0.99330562000986;
// The inverse's height term uses the full-precision value.
constexpr double kE2Inverse = 0.006694379990141124;
// Bowring's constants e'^2 * b and e^2 * a.
constexpr double kEp2B = 42841.311513312336;
constexpr double kE2A = 42697.67270717874;
constexpr double kMinNormalLength = 2.220446049250313e-16;  // 2^-52

// The position at `altitude` with horizontal direction (cx, cy) scaled by the prime-vertical
// radius n and vertical component sz, and its normal. The normal is the exact difference
// between the positions at altitude + 1 and at altitude: one fused multiply-add per component
// keeps it free of the cancellation a plain subtraction of two large values would suffer.
void PositionAndNormal(double n, double cx, double cy, double sz, double altitude,
                       Vector3d& position, Vector3d* normal) {
  const double horizontal = n + altitude;
  const double vertical = n * kOneMinusE2 + altitude;
  position = {horizontal * cx, horizontal * cy, vertical * sz};
  if (normal == nullptr) return;
  const Vector3d d{std::fma(horizontal + 1, cx, -(cx * horizontal)),
                   std::fma(horizontal + 1, cy, -(cy * horizontal)),
                   std::fma(vertical + 1, sz, -(sz * vertical))};
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (length < kMinNormalLength) {
    position = {};
    *normal = {};
    return;
  }
  *normal = {d.x / length, d.y / length, d.z / length};
}

}  // namespace

void Wgs84ToEcefAndSurfaceNormal(const Wgs84Point& point, Vector3d& position, Vector3d& normal) {
  const double sin_lat = std::sin(point.latitude);
  const double cos_lat = std::cos(point.latitude);
  const double n = kA / std::sqrt(1 - kE2 * sin_lat * sin_lat);
  PositionAndNormal(n, cos_lat * std::cos(point.longitude), cos_lat * std::sin(point.longitude),
                    sin_lat, point.altitude, position, &normal);
}

Vector3d Wgs84ToEcef(const Wgs84Point& point) {
  Vector3d position, normal;
  Wgs84ToEcefAndSurfaceNormal(point, position, normal);
  return position;
}

Vector3d EcefNormalForPoint(const Wgs84Point& point) {
  Vector3d position, normal;
  Wgs84ToEcefAndSurfaceNormal(point, position, normal);
  return normal;
}

Vector3d EcefNormalForPoint(const Vector3d& position) {
  return EcefNormalForPoint(EcefToWgs84(position));
}

Wgs84Point EcefToWgs84(const Vector3d& position) {
  const double x = position.x, y = position.y, z = position.z;
  const double p = std::max(std::sqrt(x * x + y * y), 1e-300);
  const double t = z * kA / (p * kB);
  const double scale = std::sqrt(t * t + 1);
  const double sin_theta = t / scale;
  const double cos_theta = 1 / scale;
  const double latitude = std::atan((z + kEp2B * (sin_theta * sin_theta * sin_theta)) /
                                    (p - kE2A * (cos_theta * cos_theta * cos_theta)));
  const double sin_lat = std::sin(latitude);
  const double altitude =
      p / std::cos(latitude) - kA / std::sqrt(1 - kE2Inverse * sin_lat * sin_lat);
  return {latitude, std::atan2(y, x), altitude};
}

Vector3d S2ToEcef(const Vector3d& direction, double altitude, Vector3d* normal) {
  const double c =
      std::max(std::sqrt(direction.x * direction.x + direction.y * direction.y), 1e-30);
  const double n = kA / std::sqrt(1 - kE2 * direction.z * direction.z);
  Vector3d position;
  PositionAndNormal(n, direction.x / c * c, direction.y / c * c, direction.z, altitude, position,
                    normal);
  return position;
}

}  // namespace maps_util::coordinates::three_dim::core
