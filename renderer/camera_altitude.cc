/*
 * Converts zoom to altitude and back by one formula and its inverse. Each direction has a variant
 * limiting zoom on one side only: the ceiling going to altitude, the floor coming back.
 */
#include "renderer/camera_altitude.h"

#include "renderer/meters_and_degrees.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

double KVTAltitudeMetersFromCameraZoomLevel(double screen_height, float zoom, double latitude,
                                            double field_of_view) {
  const float world_points = 256.0f * std::pow(2.0f, zoom);
  // The first quotient is the angle one point spans at the equator; the half screen height and the
  // cotangent turn it into a distance in earth radii. At 60 degrees of latitude the cosine halves
  // the altitude.
  return kTwoPi / world_points * (1 / std::tan(field_of_view / 2)) * screen_height * 0.5 *
         kKVTCoordinateEarthMeanRadiusMeters * std::cos(latitude);
}

double KVTAltitudeMetersFromRNVCameraZoomLevel(double screen_height, float zoom, double latitude,
                                               double field_of_view) {
  return KVTAltitudeMetersFromCameraZoomLevel(screen_height, std::min(zoom, kKVTCameraZoomLevelMax),
                                              latitude, field_of_view);
}

float KVTCameraZoomLevelFromAltitudeMeters(double screen_height, double altitude, double latitude,
                                           double field_of_view) {
  const float zoom = static_cast<float>(
      std::log2((1 / std::tan(field_of_view / 2)) * (screen_height / 2) * kTwoPi /
                (256 * altitude / (std::cos(latitude) * kKVTCoordinateEarthMeanRadiusMeters))));
  // NaN fails this comparison and so becomes 0; large zooms pass without an upper limit.
  return zoom > 0 ? zoom : 0.0f;
}

float KVTRNVCameraZoomLevelFromAltitudeMeters(double screen_height, double altitude,
                                              double latitude, double field_of_view) {
  return std::max(
      KVTCameraZoomLevelFromAltitudeMeters(screen_height, altitude, latitude, field_of_view),
      kKVTCameraZoomLevelMin);
}
