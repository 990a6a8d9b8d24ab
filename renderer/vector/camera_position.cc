/*
 * Builds, copies, compares and prints camera positions while holding zoom and vertical field of
 * view to their ranges. Values enter through a constructor that clamps those two or through one
 * that takes a platform record unchanged, so a record can carry a zoom above 21 until the first
 * modified copy is made. The PositionWith... methods all go through With(), which leaves its
 * source untouched. Equality carries the validity check, which compares a position with one shared
 * marker.
 */
#include "renderer/vector/camera_position.h"

#include "model/geometry/string_printf.h"
#include "renderer/vector/vector_map_camera_position.h"

#include <limits>

namespace kvtcore::vector {

namespace {

// The upper bound first, then the lower, so that NaN passes through.
template <typename T>
T Clamp(T v, T low, T high) {
  if (v > high) v = high;
  if (v < low) v = low;
  return v;
}

}  // namespace

// T is deduced from the member pointer and from the value, so the two types must agree exactly:
// float for zoom, double for bearing.
template <typename T>
CameraPosition CameraPosition::With(T CameraPosition::* field, T value) const {
  CameraPosition copy = *this;
  copy.*field = value;
  // Both bounded fields are clamped whichever field was replaced, so changing only the bearing of
  // a record with zoom 25 also brings the zoom down to 21.
  copy.zoom = Clamp(copy.zoom, kMinZoom, kMaxZoom);
  copy.vertical_fov = Clamp(copy.vertical_fov, kMinVerticalFov, kMaxVerticalFov);
  return copy;
}

CameraPosition::CameraPosition(const model::Point2D& target, float zoom, double viewing_angle,
                               double bearing, float center_offset_ratio_x, float look_ahead,
                               double vertical_fov, double target_altitude,
                               float target_altitude_strength)
    : target(target), zoom(Clamp(zoom, kMinZoom, kMaxZoom)), viewing_angle(viewing_angle),
      bearing(bearing), center_offset_ratio_x(center_offset_ratio_x), look_ahead(look_ahead),
      vertical_fov(Clamp(vertical_fov, kMinVerticalFov, kMaxVerticalFov)),
      target_altitude(target_altitude), target_altitude_strength(target_altitude_strength) {}

CameraPosition::CameraPosition(const KVTVectorMapCameraPosition& p)
    : target(p.target), zoom(p.zoom), viewing_angle(p.viewingAngle), bearing(p.bearing),
      center_offset_ratio_x(p.centerOffsetRatioX), look_ahead(p.lookAhead),
      vertical_fov(p.verticalFOV), target_altitude(p.targetAltitude),
      target_altitude_strength(p.targetAltitudeStrength) {}

const CameraPosition& CameraPosition::InvalidCameraPosition() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr float kInfF = std::numeric_limits<float>::infinity();
  // Zoom and field of view sit on their upper bounds, so the constructor's clamp keeps them. The
  // object is built once, on the first call, and the returned reference stays valid afterwards.
  static const CameraPosition kInvalid(model::Point2D(0, 0), kMaxZoom, kInf, kInf, kInfF, kInfF,
                                       kMaxVerticalFov, kInf, kInfF);
  return kInvalid;
}

CameraPosition CameraPosition::PositionWithTarget(const model::Point2D& p) const {
  return With(&CameraPosition::target, p);
}

CameraPosition CameraPosition::PositionWithZoom(float z) const {
  return With(&CameraPosition::zoom, z);
}

CameraPosition CameraPosition::PositionWithViewingAngle(double a) const {
  return With(&CameraPosition::viewing_angle, a);
}

CameraPosition CameraPosition::PositionWithBearing(double b) const {
  return With(&CameraPosition::bearing, b);
}

CameraPosition CameraPosition::PositionWithCenterOffsetRatioX(float r) const {
  return With(&CameraPosition::center_offset_ratio_x, r);
}

CameraPosition CameraPosition::PositionWithLookAhead(float l) const {
  return With(&CameraPosition::look_ahead, l);
}

CameraPosition CameraPosition::PositionWithVerticalFOV(double f) const {
  return With(&CameraPosition::vertical_fov, f);
}

CameraPosition CameraPosition::PositionWithTargetAltitude(double h) const {
  return With(&CameraPosition::target_altitude, h);
}

CameraPosition CameraPosition::PositionWithTargetAltitudeStrength(float s) const {
  return With(&CameraPosition::target_altitude_strength, s);
}

std::string CameraPosition::StringValue() const {
  // The target is printed as latitude and longitude, not world units. Three decimals hide small
  // differences, so equal strings do not prove equal positions.
  return utils::kvtutils::StringPrintf(
      "CameraPosition Target:%0.3f, %0.3f Zoom:%0.3f ViewingAngle:%0.3f Bearing:%0.3f "
      "CenterOffsetRatioX:%0.3f Lookahead:%0.3f VerticalFov:%0.3f TargetAltitude:%0.3f "
      "TargetAltitudeStrength:%0.3f",
      target.latitude(), target.longitude(), zoom, viewing_angle, bearing, center_offset_ratio_x,
      look_ahead, vertical_fov, target_altitude, target_altitude_strength);
}

// The comparison has no tolerance and does not wrap angles: bearings 0 and 2 pi differ. A position
// holding a NaN also differs from the marker, so IsValid() returns true for it.
bool operator==(const CameraPosition& a, const CameraPosition& b) {
  return a.zoom == b.zoom && a.center_offset_ratio_x == b.center_offset_ratio_x &&
         a.look_ahead == b.look_ahead && a.target == b.target &&
         a.viewing_angle == b.viewing_angle && a.bearing == b.bearing &&
         a.vertical_fov == b.vertical_fov && a.target_altitude == b.target_altitude &&
         a.target_altitude_strength == b.target_altitude_strength;
}

}  // namespace kvtcore::vector
