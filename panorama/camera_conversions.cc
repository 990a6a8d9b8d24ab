/*
 * Copies camera fields into a new platform message and compares two such messages by angle. The
 * pan divides the arc between two view directions by a field of view, while the zoom looks at the
 * fields of view alone. The functions share only constants, so calls need no order.
 */
#include "panorama/camera_conversions.h"

#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/paint_protocol/camera.schema.platform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kSame = 1e-5;

}  // namespace

ZRCRef<KVTx_ZJGEOMCamera> ZJGEOMCameraFromCpp(const maps_shared::geom::Camera& camera) {
  ZRCRef<KVTx_ZJGEOMCamera> out = KVTx_ZJGEOMCamera::create();
  // The result's submessages are touched only inside the inner checks, so a value the engine
  // camera lacks stays unset instead of becoming a stored zero.
  if (camera.has_rotation()) {
    const auto& r = camera.rotation();
    if (r.has_heading()) out->rotation()->setHeading(r.heading());
    if (r.has_tilt()) out->rotation()->setTilt(r.tilt());
    if (r.has_roll()) out->rotation()->setRoll(r.roll());
  }
  if (camera.has_location()) {
    const auto& l = camera.location();
    if (l.has_altitude()) out->location()->setAltitude(l.altitude());
    if (l.has_longitude()) out->location()->setLongitude(l.longitude());
    if (l.has_latitude()) out->location()->setLatitude(l.latitude());
  }
  if (camera.has_field_of_view_y()) out->setFieldOfViewY(camera.field_of_view_y());
  if (camera.has_screen_size()) {
    const auto& s = camera.screen_size();
    if (s.has_width()) out->screenSize()->setWidth(s.width());
    if (s.has_height()) out->screenSize()->setHeight(s.height());
  }
  return out;
}

double KVTPanChangeBetweenCameraPositions(const KVTx_ZJGEOMCamera& from,
                                          const KVTx_ZJGEOMCamera& to, int32_t viewWidth,
                                          int32_t viewHeight) {
  if (viewWidth < 1 || viewHeight < 1) return 0;
  constexpr double kTwoPi = 2 * std::numbers::pi;
  const double t1 = from.rotation()->tilt() * kDegreesToRadians;
  const double t2 = to.rotation()->tilt() * kDegreesToRadians;
  double delta = std::abs(from.rotation()->heading() * kDegreesToRadians -
                          to.rotation()->heading() * kDegreesToRadians);
  // fmod rather than a loop: a hostile heading of 1e30 would otherwise spin.
  if (delta > kTwoPi) delta = std::fmod(delta, kTwoPi);
  // Takes the shorter way round: headings 350 and 10 differ by 340 degrees, which becomes 20.
  if (delta >= std::numbers::pi) delta = kTwoPi - delta;
  if (std::abs(t1 - t2) <= kSame && delta <= kSame) return 0;
  // Tilt counts from the vertical, so this is the cosine of the arc between both directions. The
  // clamp keeps rounding past 1 from making acos return NaN.
  const double cosine = std::clamp(
      std::cos(t1) * std::cos(t2) + std::sin(t1) * std::sin(t2) * std::cos(delta), -1.0, 1.0);
  const double angle = std::acos(cosine);
  const double v = to.fieldOfViewY() * kDegreesToRadians;
  // Derives the horizontal field from the aspect ratio: 100 by 200 pixels at 60 degrees gives
  // about 32, so the width becomes the limit.
  const double h = 2 * std::atan(static_cast<double>(viewWidth) / viewHeight * std::tan(v / 2));
  const double f = std::min(v, h);
  // Without a usable field a real turn counts as full; an unmoved camera has already returned 0.
  if (!(f > 0)) return 1;
  return std::min(angle / f, 1.0);
}

double KVTZoomChangeBetweenCameraPositions(const KVTx_ZJGEOMCamera& from,
                                           const KVTx_ZJGEOMCamera& to) {
  const double a = from.fieldOfViewY();
  const double b = to.fieldOfViewY();
  if (!(a > 0) || !(b > 0)) return 0;
  // The smaller ratio makes the measure symmetric, so zooming in and out by the same factor give
  // the same result.
  const double r = std::min(a / b, b / a);
  return 1 - r * r;
}
