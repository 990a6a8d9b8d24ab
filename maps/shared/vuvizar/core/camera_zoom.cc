#include "maps/shared/vuvizar/core/camera_zoom.h"

#include <cmath>

namespace maps_shared_client_camera {

namespace {

double Log2MercatorScale(double latitude_degrees) {
  return std::log2(536870912.0 / std::cos(latitude_degrees * 0.017453292519943295));
}

}  // namespace

float CameraZoomToS2TileZoom(float zoom) {
  return zoom - 1;
}

float S2TileZoomToCameraZoom(float zoom) {
  return zoom + 1;
}

float GetEquivalentEcefZoomFromMercator(float zoom, double latitude_degrees) {
  return static_cast<float>(Log2MercatorScale(latitude_degrees) + zoom - 31) + 1;
}

float GetEquivalentMercatorZoomFromEcef(float zoom, double latitude_degrees) {
  return static_cast<float>((zoom + 31.0f) - Log2MercatorScale(latitude_degrees)) - 1;
}

}  // namespace maps_shared_client_camera
