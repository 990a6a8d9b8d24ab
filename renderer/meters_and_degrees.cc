/*
 * Converts metres to degrees by spherical arithmetic, and leaves world units and rounding to the
 * geometry helpers.
 */
#include "renderer/meters_and_degrees.h"

#include "model/geometry/kvt_point2d.h"
#include "model/geometry/scalar_math.h"

#include <cmath>

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kDegreesToRadians = 0.017453292519943295;

}  // namespace

double KVTWorldUnitsPerMeter(double latitude) {
  return KVTPoint2DWorldUnitsPerMeter(latitude);
}

KVTCoordinate KVTDegreesPerMeter(double latitude) {
  if (std::abs(latitude) >= 90) return kKVTCoordinateInvalid;
  const double degrees = (1 / kKVTCoordinateEarthMeanRadiusMeters) * kRadiansToDegrees;
  // Meridians converge by the cosine: at 60 degrees a metre spans about 0.000009 of latitude but
  // 0.000018 of longitude.
  return {degrees, degrees / std::cos(latitude * kDegreesToRadians)};
}

int32_t KVTDegreesToE6(double degrees) {
  return KVTInt32Round(degrees * 1e6);
}

int32_t KVTDegreesToE7(double degrees) {
  // 180 degrees becomes 1800000000, which still fits 32 bits.
  return KVTInt32Round(degrees * 1e7);
}
