/*
 * Brings camera values into range along two paths. sanitizedCameraPosition applies the host's zoom
 * limits, the tilt curve and the area restriction through one sanitiser per component;
 * clampedRendererPosition applies wider limits and ignores the host's zoom range and the area.
 * Both settle the zoom first, because the tilt limit depends on it. The sanitisers work in degrees
 * while CameraPosition holds its angles in radians, so both paths convert on the way in and out.
 */
#include "mapview/KVTCameraConstraints.h"

#include "renderer/utils/screen_zoom_level.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvt_camera_constraints {

constexpr double kDegreesPerRadian = 180.0 / M_PI;
constexpr double kRadiansPerDegree = M_PI / 180.0;

// Runs ahead of the wraps and clamps below, because std::fmod and std::clamp would hand a NaN
// straight through.
double FiniteOr(double value, double fallback) {
  return std::isfinite(value) ? value : fallback;
}

}  // namespace kvt_camera_constraints

using kvtcore::vector::CameraPosition;
namespace kcc = kvt_camera_constraints;

double KVTMaxViewingAngle(double zoom, double nearTilt, double midTilt, double farTilt) {
  if (!(zoom > 10)) return farTilt;  // NaN as well: the most restrictive tilt
  // The factor 0.25 is one over the four zoom levels of this segment, and 0.5 below is one over
  // two. With 65, 45 and 30, zoom 12 gives 30 + 15 * 2 * 0.25 = 37.5 and zoom 15 gives 45 + 20 * 1
  // * 0.5 = 55.
  if (zoom <= 14) return farTilt + (midTilt - farTilt) * (zoom - 10) * 0.25;
  if (zoom <= 16) return midTilt + (nearTilt - midTilt) * (zoom - 14) * 0.5;
  return nearTilt;
}

double KVTMaxViewingAngle(double zoom) {
  return KVTMaxViewingAngle(zoom, 65, 45, 30);
}

double KVTWrapDegrees360(double degrees) {
  if (degrees >= 0 && degrees < 360) return degrees;
  // std::fmod keeps the sign of its dividend, hence the shift by 360 and the second fmod: -30
  // stays -30, becomes 330 and remains 330, while 725 goes 5, 365, 5.
  return std::fmod(std::fmod(degrees, 360) + 360, 360);
}

double KVTWrapDegrees180(double degrees) {
  if (degrees >= -180 && degrees < 180) return degrees;
  // The same folding on a range shifted by 180: 190 becomes 370, then 10, and ends as -170.
  // Exactly 180 comes out as -180, since the upper end is excluded.
  return std::fmod(std::fmod(degrees + 180, 360) + 360, 360) - 180;
}

KVTCameraAreaRestriction KVTCameraAreaRestriction::invalid() {
  // Infinity is the marker that isValid tests for, so a restriction at 0, 0 with zero spans still
  // counts as a real one.
  constexpr double kInvalid = std::numeric_limits<double>::infinity();
  return {kInvalid, kInvalid, kInvalid, kInvalid};
}

bool KVTCameraAreaRestriction::isValid() const {
  return std::isfinite(centerLatitude) && std::isfinite(centerLongitude) &&
         std::isfinite(latitudeSpan) && std::isfinite(longitudeSpan);
}

KVTCameraConstraints::KVTCameraConstraints() {
  setAllowVeryDeepTilt(false);
}

void KVTCameraConstraints::setAllowVeryDeepTilt(bool allow) {
  allowVeryDeepTilt_ = allow;
  // Near and mid tilt become equal with very deep tilt, so the limit is flat from zoom 14 on. The
  // far value stays 30 in both modes, so zoom 12 then allows 57.5 degrees.
  maxNearTilt_ = allow ? 85 : 65;
  maxMidTilt_ = allow ? 85 : 45;
  maxFarTilt_ = 30;
}

double KVTCameraConstraints::maxViewingAngle(double zoom) const {
  return KVTMaxViewingAngle(zoom, maxNearTilt_, maxMidTilt_, maxFarTilt_);
}

float KVTCameraConstraints::screenMinZoom() {
  return static_cast<float>(kvtcore::map::MinZoomLevelForScreenDimensions());
}

float KVTCameraConstraints::sanitizedCameraZoom(float zoom) const {
  // The setters don't compare the two host limits, so a minimum above the maximum is cut down to
  // it here: 10 and 8 give 8 for both.
  const float lower = std::max({std::min(minZoom_, maxZoom_), minZoomForCamera_, screenMinZoom()});
  const float upper = std::min(maxZoom_, kDefaultMaxZoom);
  // NaN needs its own test: it compares false with everything, and std::min would return it as its
  // first argument.
  if (std::isnan(zoom) || zoom < lower) return lower;
  return std::min(zoom, upper);
}

double KVTCameraConstraints::sanitizedCameraViewingAngle(double angle, float zoom) const {
  if (std::isnan(angle) || angle < 0) return 0;
  return std::min(angle, maxViewingAngle(zoom));
}

double KVTCameraConstraints::sanitizedCameraBearing(double bearing) const {
  return KVTWrapDegrees360(kcc::FiniteOr(bearing, 0));
}

double KVTCameraConstraints::sanitizedCameraLatitude(double latitude) const {
  double result = std::clamp(kcc::FiniteOr(latitude, 0), -90.0, 90.0);
  if (area_.isValid()) {
    // A centre of 10 with a span of 4 allows 8 to 12, so 13 becomes 12.
    const double half = area_.latitudeSpan / 2;
    // A negative span would make the range empty; max keeps clamp's precondition.
    result = std::clamp(result, area_.centerLatitude - half,
                        std::max(area_.centerLatitude - half, area_.centerLatitude + half));
  }
  return result;
}

double KVTCameraConstraints::sanitizedCameraLongitude(double longitude) const {
  const double x = KVTWrapDegrees180(kcc::FiniteOr(longitude, 0));
  if (!area_.isValid()) return x;
  // The bounds are deliberately not wrapped: a centre of 180 with a span of 20 gives 170 to 190, a
  // plain interval across the antimeridian.
  const double lo = area_.centerLongitude - area_.longitudeSpan / 2;
  const double hi = area_.centerLongitude + area_.longitudeSpan / 2;
  // x is tried one turn either way, as -175 lies in 170 to 190 only as 185. The answer is still x,
  // which is already in the wrapped range.
  for (const double candidate : {x, x + 360, x - 360}) {
    if (candidate >= lo && candidate <= hi) return x;
  }
  double best = 360;
  double result = x;
  const auto consider = [&](double distance, double bound) {
    // The strict comparison keeps the first bound found on a tie. For 170 to 190, x = 0 is 170
    // below the lower bound, and as 360 it is 170 above the upper one, so 170 stays.
    if (distance < best) {
      best = distance;
      result = bound;
    }
  };
  for (const double candidate : {x, x + 360, x - 360}) {
    if (candidate < lo) consider(lo - candidate, lo);
    if (candidate > hi) consider(candidate - hi, hi);
  }
  // The chosen bound may itself lie outside the wrapped range: 190 is returned as -170.
  return KVTWrapDegrees180(result);
}

CameraPosition KVTCameraConstraints::sanitizedCameraPosition(const CameraPosition& position) const {
  // The tilt limit is looked up at the corrected zoom, not the requested one: a request for zoom
  // 25 and 80 degrees gives 21 and, with the default thresholds, 65.
  const float zoom = sanitizedCameraZoom(position.zoom);
  const double tilt =
      sanitizedCameraViewingAngle(position.viewing_angle * kcc::kDegreesPerRadian, zoom);
  const double bearing = sanitizedCameraBearing(position.bearing * kcc::kDegreesPerRadian);
  const auto target = kvtcore::model::Point2D::MakeWithLatLong(
      sanitizedCameraLatitude(position.target.latitude()),
      sanitizedCameraLongitude(position.target.longitude()));
  return CameraPosition(target, zoom, tilt * kcc::kRadiansPerDegree,
                        bearing * kcc::kRadiansPerDegree, position.center_offset_ratio_x,
                        position.look_ahead, position.vertical_fov, position.target_altitude,
                        position.target_altitude_strength);
}

CameraPosition KVTCameraConstraints::clampedRendererPosition(const CameraPosition& position) const {
  CameraPosition result = position;
  const double longitude = KVTWrapDegrees180(kcc::FiniteOr(position.target.longitude(), 0));
  const double latitude = std::clamp(kcc::FiniteOr(position.target.latitude(), 0), -90.0, 90.0);
  result.target = kvtcore::model::Point2D::MakeWithLatLong(latitude, longitude);
  if (std::isnan(result.zoom) || result.zoom < minZoomForCamera_) result.zoom = minZoomForCamera_;
  // The cap follows the floor, so the engine's maximum wins over a larger minZoomForCamera_. Both
  // come before the tilt limit, which reads result.zoom.
  result.zoom = std::min(result.zoom, kDefaultMaxZoom);
  // At zoom 12 the limit is 37.5 + 10 = 47.5 degrees, and from zoom 16 on it reaches 75. Very deep
  // tilt uses one limit at every zoom.
  const double maxTiltDegrees = allowVeryDeepTilt_
                                    ? kVeryDeepRendererTilt
                                    : std::min(KVTMaxViewingAngle(result.zoom) + kOverTiltRoom,
                                               kMaxRendererTiltWithoutDeepTilt);
  const double tiltDegrees = kcc::FiniteOr(position.viewing_angle * kcc::kDegreesPerRadian, 0);
  result.viewing_angle =
      std::clamp(tiltDegrees, kMinRendererTilt, maxTiltDegrees) * kcc::kRadiansPerDegree;
  // Only made finite, not wrapped: a bearing beyond a full turn passes through as it is.
  result.bearing = kcc::FiniteOr(position.bearing, 0);
  result.center_offset_ratio_x = static_cast<float>(kcc::FiniteOr(result.center_offset_ratio_x, 0));
  result.look_ahead = static_cast<float>(kcc::FiniteOr(result.look_ahead, 0));
  result.target_altitude = kcc::FiniteOr(result.target_altitude, 0);
  if (!std::isfinite(result.vertical_fov)) result.vertical_fov = CameraPosition().vertical_fov;
  // Only NaN needs replacing here, as the clamp already brings an infinite strength to 0 or 1.
  result.target_altitude_strength = std::isnan(result.target_altitude_strength)
                                        ? 0.0f
                                        : std::clamp(result.target_altitude_strength, 0.0f, 1.0f);
  return result;
}
