/*
 * Converts between degrees and Earth-centred points by spherical trigonometry, and reaches
 * Mercator pixels by going through degrees in both directions.
 */
#include "maps/shared/vuvizar/core/globe.h"

#include <cmath>

namespace vuvizar::globe {
namespace {

using Vec3 = KVTx_lumen::math::TVec3<double>;

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kRadiusSquared = 4.05897684201e13;

}  // namespace

Vec3 FromLatLong(const LatLngDegrees& lat_lng) {
  const double lat = lat_lng.latitude * kDegreesToRadians;
  const double lng = lat_lng.longitude * kDegreesToRadians;
  return {kRadius * std::cos(lat) * std::cos(lng), kRadius * std::cos(lat) * std::sin(lng),
          kRadius * std::sin(lat)};
}

Vec3 FromMercatorPixel(const KVTx_lumen::math::TVec2<int>& pixel) {
  return FromLatLong(mercator::ToLatLong(pixel));
}

// atan2 needs no division, so a point on the polar axis gives 90 or -90 degrees, and the zero
// vector gives latitude 0.
LatLngDegrees ToLatLong(const Vec3& v) {
  return {std::atan2(v.z, std::sqrt(v.x * v.x + v.y * v.y)) * kRadiansToDegrees,
          std::atan2(v.y, v.x) * kRadiansToDegrees};
}

KVTx_lumen::math::TVec2<int> ToMercatorPixel(const Vec3& v) {
  return mercator::FromLatLng(ToLatLong(v), /*normalize_longitude=*/true);
}

// Compares squared lengths to avoid square roots. From an eye at 2R the squared tangent length is
// 3R^2: the nearest surface point, at R^2, is not beyond the horizon, the farthest, at 9R^2, is.
// An eye inside the globe makes the left side negative, so every point counts as beyond.
bool IsBeyondHorizon(const Vec3& point, const Vec3& eye) {
  const Vec3 to_point = eye - point;
  return KVTx_lumen::math::Dot(eye, eye) - kRadiusSquared <
         KVTx_lumen::math::Dot(to_point, to_point);
}

}  // namespace vuvizar::globe
