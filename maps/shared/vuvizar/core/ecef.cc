#include "maps/shared/vuvizar/core/ecef.h"

#include "maps/shared/vuvizar/core/ecef_frames.h"

namespace vuvizar::ecef {
namespace {

namespace three_dim = maps_util::coordinates::three_dim::KVTx_lumen;
using Vec3 = KVTx_lumen::math::TVec3<double>;

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;

}  // namespace

std::pair<Vec3, Vec3> LatLngToEcefZUp(const LatLngDegrees& lat_lng, double altitude) {
  Vec3 position, normal;
  three_dim::Wgs84ToEcefAndSurfaceNormal(
      {lat_lng.latitude * kDegreesToRadians, lat_lng.longitude * kDegreesToRadians, altitude},
      position, normal);
  return {position, normal};
}

std::pair<Vec3, Vec3> LatLngToEcefYUp(const LatLngDegrees& lat_lng, double altitude) {
  const auto [position, normal] = LatLngToEcefZUp(lat_lng, altitude);
  return {three_dim::ZUpToYUp(position), three_dim::ZUpToYUp(normal)};
}

LatLngDegrees EcefZUpToLatLng(const Vec3& position) {
  const maps_util::coordinates::three_dim::core::Wgs84Point point =
      three_dim::EcefToWgs84(position);
  return {point.latitude * kRadiansToDegrees, point.longitude * kRadiansToDegrees};
}

LatLngDegrees EcefYUpToLatLng(const Vec3& position) {
  return EcefZUpToLatLng(three_dim::YUpToZUp(position));
}

}  // namespace vuvizar::ecef
