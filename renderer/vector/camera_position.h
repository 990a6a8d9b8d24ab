#pragma once

// kvtcore::vector::CameraPosition: where the map camera is: the ground target (world units), the
// zoom, the tilt from the vertical (viewing angle) and the bearing clockwise from north (both
// radians), the horizontal offset of the target on screen as a ratio, the look-ahead (a
// fraction of half the field of view by which the look-at point moves forward), the vertical
// field of view (radians) and the target altitude with its strength.
//
// The constructor and every copy with one field replaced clamp the zoom to [2, 21] and the
// field of view to [10, 170] degrees (a NaN stays NaN); a copy of the platform record is taken
// as it is. InvalidCameraPosition() marks "no position": zoom 21, field of view 170 degrees,
// every other number +infinity at target (0, 0).
//
// A plain, copyable value; safe to share between threads when not written.

#include "model/geometry/point2d.h"

#include <string>

struct KVTVectorMapCameraPosition;

namespace kvtcore::vector {

struct CameraPosition {
  model::Point2D target;
  float zoom = 20;
  double viewing_angle = 0;
  double bearing = 0;
  float center_offset_ratio_x = 0;
  float look_ahead = 0;
  double vertical_fov = 0.5235987901687622;  // 30 degrees, rounded to single precision
  double target_altitude = 0;
  float target_altitude_strength = 0;

  static constexpr float kMinZoom = 2;
  static constexpr float kMaxZoom = 21;
  static constexpr double kMinVerticalFov = 0.17453292519943295;  // 10 degrees
  static constexpr double kMaxVerticalFov = 2.9670597283903604;   // 170 degrees

  // The default position: target (0, 0), zoom 20, a 30-degree field of view, all else 0.
  CameraPosition() = default;
  CameraPosition(const model::Point2D& target, float zoom, double viewing_angle, double bearing,
                 float center_offset_ratio_x, float look_ahead, double vertical_fov,
                 double target_altitude, float target_altitude_strength);
  // Member by member, without clamping.
  explicit CameraPosition(const KVTVectorMapCameraPosition& platform_position);

  static const CameraPosition& InvalidCameraPosition();
  // Anything but the marker.
  bool IsValid() const { return *this != InvalidCameraPosition(); }

  CameraPosition PositionWithTarget(const model::Point2D& p) const;
  CameraPosition PositionWithZoom(float z) const;
  CameraPosition PositionWithViewingAngle(double a) const;
  CameraPosition PositionWithBearing(double b) const;
  CameraPosition PositionWithCenterOffsetRatioX(float r) const;
  CameraPosition PositionWithLookAhead(float l) const;
  CameraPosition PositionWithVerticalFOV(double f) const;
  CameraPosition PositionWithTargetAltitude(double h) const;
  CameraPosition PositionWithTargetAltitudeStrength(float s) const;

  // "CameraPosition Target:<lat>, <lng> Zoom:... " with three decimals, angles in radians.
  std::string StringValue() const;

  // Every field equal as numbers: a NaN field makes positions unequal, the marker's
  // infinities compare equal.
  friend bool operator==(const CameraPosition& a, const CameraPosition& b);

 private:
  // A copy with one field replaced, clamped as the constructor clamps.
  template <typename T>
  CameraPosition With(T CameraPosition::* field, T value) const;
};

}  // namespace kvtcore::vector
