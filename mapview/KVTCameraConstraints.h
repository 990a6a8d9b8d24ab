#pragma once

// The limits every camera write of the map view passes: the zoom range (the host's minimum and
// maximum, the minimum the view's aspect ratio allows, the screen's global minimum), the tilt
// allowed at each zoom, the latitude range and an optional area restriction. The gesture
// handler view owns one and runs each camera key through it before storing it in its layer;
// the camera layer clamps what it hands to the renderer with `clampedRendererPosition`.
//
// Bad input: a NaN or infinite latitude, longitude, bearing or angle sanitises to 0 and a NaN
// zoom to the lower zoom bound, so no non-finite camera key ever reaches the layer. A NaN or
// infinite component of an area restriction makes the restriction invalid (no restriction).
//
// Thread safety: a plain value; the owner (the main thread) reads and writes it.

#include "renderer/vector/camera_position.h"

#include <cmath>

// The maximum tilt in degrees at a zoom, piecewise linear between the far value (up to zoom
// 10), the mid value (zoom 14) and the near value (from zoom 16 on).
double KVTMaxViewingAngle(double zoom, double nearTilt, double midTilt, double farTilt);
// The same with near 65, mid 45 and far 30.
double KVTMaxViewingAngle(double zoom);

// A coordinate rectangle in degrees: centre latitude and longitude, latitude and longitude
// span. Any component that is not finite makes it the invalid rectangle: no restriction.
struct KVTCameraAreaRestriction {
  double centerLatitude = 0;
  double centerLongitude = 0;
  double latitudeSpan = 0;
  double longitudeSpan = 0;

  static KVTCameraAreaRestriction invalid();
  bool isValid() const;
};

class KVTCameraConstraints {
 public:
  // 2 and 21, the widest the engine draws.
  static constexpr float kDefaultMinZoom = 2.0f;
  static constexpr float kDefaultMaxZoom = 21.0f;
  // The renderer's tilt range is wider than a camera key's: the over-tilt rubber band of the
  // gestures may pull 10 degrees past the maximum and 15 below the ground-parallel view.
  static constexpr double kOverTiltRoom = 10;
  static constexpr double kMinRendererTilt = -15;
  static constexpr double kVeryDeepRendererTilt = 85;
  static constexpr double kMaxRendererTiltWithoutDeepTilt = 75;

  KVTCameraConstraints();

  float minZoom() const { return minZoom_; }
  float maxZoom() const { return maxZoom_; }
  // Non-finite limits are refused: the limit stays as it was.
  void setMinZoom(float zoom) {
    if (std::isfinite(zoom)) minZoom_ = zoom;
  }
  void setMaxZoom(float zoom) {
    if (std::isfinite(zoom)) maxZoom_ = zoom;
  }
  // The least zoom at which the view's aspect ratio still fills the screen at full tilt.
  float minZoomForCamera() const { return minZoomForCamera_; }
  void setMinZoomForCamera(float zoom) {
    if (std::isfinite(zoom)) minZoomForCamera_ = zoom;
  }
  // The engine's process-wide least zoom for the screen's dimensions, read at every use (the
  // first map view stores it; 1 until then).
  static float screenMinZoom();

  bool allowVeryDeepTilt() const { return allowVeryDeepTilt_; }
  // Also re-derives the tilt thresholds; the owner clamps its current tilt afterwards.
  void setAllowVeryDeepTilt(bool allow);
  double maxNearTilt() const { return maxNearTilt_; }
  double maxMidTilt() const { return maxMidTilt_; }
  double maxFarTilt() const { return maxFarTilt_; }
  // The maximum tilt at `zoom` under the current thresholds.
  double maxViewingAngle(double zoom) const;

  const KVTCameraAreaRestriction& cameraAreaRestriction() const { return area_; }
  void setCameraAreaRestriction(const KVTCameraAreaRestriction& area) { area_ = area; }

  // The zoom within [lower, upper]; when the bounds cross, the lower one wins.
  float sanitizedCameraZoom(float zoom) const;
  // 0 for a negative angle, else at most the maximum tilt at `zoom`.
  double sanitizedCameraViewingAngle(double angle, float zoom) const;
  // Into [0, 360).
  double sanitizedCameraBearing(double bearing) const;
  // Into [-90, 90] and into the area restriction's latitude range.
  double sanitizedCameraLatitude(double latitude) const;
  // Into [-180, 180), then onto the nearer bound of the restriction's longitude range when
  // outside it (the range may cross the antimeridian; ties keep the lower bound).
  double sanitizedCameraLongitude(double longitude) const;
  // Latitude, longitude, bearing, zoom and tilt sanitised; the other components kept.
  kvtcore::vector::CameraPosition
  sanitizedCameraPosition(const kvtcore::vector::CameraPosition& position) const;

  // What the camera layer hands to the renderer: longitude wrapped, zoom at least
  // `minZoomForCamera`, tilt within [-15, t_max] degrees (85 with very deep tilt, else the
  // maximum at the zoom plus the over-tilt room, at most 75), target altitude strength within
  // [0, 1]. Non-finite components become finite (0, the lower zoom bound, or the range ends).
  kvtcore::vector::CameraPosition
  clampedRendererPosition(const kvtcore::vector::CameraPosition& position) const;

 private:
  float minZoom_ = kDefaultMinZoom;
  float maxZoom_ = kDefaultMaxZoom;
  float minZoomForCamera_ = kDefaultMinZoom;
  bool allowVeryDeepTilt_ = false;
  double maxNearTilt_ = 65;
  double maxMidTilt_ = 45;
  double maxFarTilt_ = 30;
  KVTCameraAreaRestriction area_ = KVTCameraAreaRestriction::invalid();
};

// Angle helpers shared by the sanitisers and the camera layer's shortest-arc animations.
// Into [0, 360) (values already inside are returned unchanged).
double KVTWrapDegrees360(double degrees);
// Into [-180, 180) (values already inside are returned unchanged).
double KVTWrapDegrees180(double degrees);
