/*
 * Brings camera values into range and converts them to the engine's camera position. Every factory
 * and setter here normalizes its input before storing it, so the conversion and the copies work on
 * values already in range. Latitude, zoom and viewing angle are clamped, while longitude and
 * bearing wrap around. The mutable and immutable classes turn into each other by building a new
 * object from the four stored values.
 */
#include "sdk/api/values/KVTCameraPositionImpl.h"

#include "model/geometry/point2d.h"
#include "renderer/vector/camera_position.h"

#include <algorithm>
#include <cmath>

namespace kvt_camera_position_impl {

// Pi / 180.
constexpr double kRadiansPerDegree = 0.017453292519943295;
// 30 degrees, as the engine keeps it in single precision.
constexpr double kVerticalFieldOfView = 0.5235987901687622;

// Comparisons rather than std::clamp, so that NaN passes through untouched.
template <typename T>
T ClampKeepingNaN(T value, T low, T high) {
  if (value > high) return high;
  if (value < low) return low;
  return value;
}

// Angles go from degrees to radians, so a bearing of 90 becomes about 1.5708. The engine takes the
// viewing angle before the bearing, the reverse of initWithTarget; both are doubles, so a swap
// would still compile.
kvtcore::vector::CameraPosition EnginePosition(const KVTCameraValues& values) {
  return kvtcore::vector::CameraPosition(
      kvtcore::model::Point2D::MakeWithCLCoordinate(values.target), values.zoom,
      values.viewingAngle * kRadiansPerDegree, values.bearing * kRadiansPerDegree, 0, 0,
      kVerticalFieldOfView, 0, 0);
}

}  // namespace kvt_camera_position_impl

using kvt_camera_position_impl::ClampKeepingNaN;

// Clamped, not wrapped: 95 becomes 90, and the longitude is not moved to the other side of the
// globe.
double KVTCameraValues::NormalizedLatitude(double latitude) {
  return ClampKeepingNaN(latitude, -90.0, 90.0);
}

double KVTCameraValues::NormalizedLongitude(double longitude) {
  // Not below 180 is asked as !(x < 180), so that NaN takes the wrapping path and stays NaN.
  if (longitude < -180 || !(longitude < 180)) {
    // fmod keeps the sign of its first operand, so 360 is added and the remainder taken again. 190
    // gives 370, 10, 370, 10 and then -170; -190 gives -10, -10, 350, 350 and then 170. Exactly
    // 180 becomes -180, so the range is -180 up to but not including 180. An infinite longitude
    // becomes NaN.
    return std::fmod(std::fmod(longitude + 180, 360) + 360, 360) - 180;
  }
  return longitude;
}

// The result lies from 0 up to but not including 360: -90 becomes 270, 450 becomes 90 and 360
// becomes 0. A bearing already in range is returned untouched, which avoids rounding.
double KVTCameraValues::NormalizedBearing(double bearing) {
  if (bearing < 0 || !(bearing < 360)) return std::fmod(std::fmod(bearing, 360) + 360, 360);
  return bearing;
}

float KVTCameraValues::NormalizedZoom(float zoom) {
  return ClampKeepingNaN(zoom, kKVTMinZoomLevel, kKVTMaxZoomLevel);
}

// Stops at the ends instead of wrapping, so 100 becomes 90.
double KVTCameraValues::NormalizedViewingAngle(double viewingAngle) {
  return ClampKeepingNaN(viewingAngle, 0.0, 90.0);
}

KVTCameraValues KVTCameraValues::Normalized(platform::corelocation::LocationCoordinate2D target,
                                            float zoom, double bearing, double viewingAngle) {
  return {{NormalizedLatitude(target.latitude), NormalizedLongitude(target.longitude)},
          NormalizedZoom(zoom),
          NormalizedBearing(bearing),
          NormalizedViewingAngle(viewingAngle)};
}

std::shared_ptr<KVTCameraPositionImpl> KVTCameraPositionImpl::initWithTarget(Coordinate target,
                                                                             float zoom,
                                                                             double bearing,
                                                                             double viewingAngle) {
  return std::make_shared<KVTCameraPositionImpl>(
      Private{}, KVTCameraValues::Normalized(target, zoom, bearing, viewingAngle));
}

// Returns this same object, so it must already be owned by a shared_ptr.
std::shared_ptr<KVTCameraPosition> KVTCameraPositionImpl::copy() const {
  return std::static_pointer_cast<KVTCameraPosition>(
      std::const_pointer_cast<platform::foundation::Object>(shared_from_this()));
}

// Makes a separate object, so setters called on it do not reach this one. Normalizing again
// changes nothing, as the values are already in range.
std::shared_ptr<KVTMutableCameraPosition> KVTCameraPositionImpl::mutableCopy() const {
  return KVTMutableCameraPositionImpl::initWithTarget(values_.target, values_.zoom, values_.bearing,
                                                      values_.viewingAngle);
}

kvtcore::vector::CameraPosition KVTCameraPositionImpl::cameraPosition() const {
  return kvt_camera_position_impl::EnginePosition(values_);
}

std::shared_ptr<KVTMutableCameraPositionImpl>
KVTMutableCameraPositionImpl::initWithTarget(Coordinate target, float zoom, double bearing,
                                             double viewingAngle) {
  return std::make_shared<KVTMutableCameraPositionImpl>(
      Private{}, KVTCameraValues::Normalized(target, zoom, bearing, viewingAngle));
}

// Replaces both coordinates together and leaves zoom, bearing and viewing angle alone: (95, 190)
// is stored as (90, -170).
void KVTMutableCameraPositionImpl::setTarget(Coordinate target) {
  values_.target = {KVTCameraValues::NormalizedLatitude(target.latitude),
                    KVTCameraValues::NormalizedLongitude(target.longitude)};
}
void KVTMutableCameraPositionImpl::setZoom(float zoom) {
  values_.zoom = KVTCameraValues::NormalizedZoom(zoom);
}
void KVTMutableCameraPositionImpl::setBearing(double bearing) {
  values_.bearing = KVTCameraValues::NormalizedBearing(bearing);
}
void KVTMutableCameraPositionImpl::setViewingAngle(double viewingAngle) {
  values_.viewingAngle = KVTCameraValues::NormalizedViewingAngle(viewingAngle);
}

// Builds a new object instead of sharing this one, because later setter calls here would otherwise
// show through the copy.
std::shared_ptr<KVTCameraPosition> KVTMutableCameraPositionImpl::copy() const {
  return KVTCameraPositionImpl::initWithTarget(values_.target, values_.zoom, values_.bearing,
                                               values_.viewingAngle);
}

std::shared_ptr<KVTMutableCameraPosition> KVTMutableCameraPositionImpl::mutableCopy() const {
  return initWithTarget(values_.target, values_.zoom, values_.bearing, values_.viewingAngle);
}

// Computed from the values at the time of the call, so a result obtained before a setter ran does
// not follow the change.
kvtcore::vector::CameraPosition KVTMutableCameraPositionImpl::cameraPosition() const {
  return kvt_camera_position_impl::EnginePosition(values_);
}
