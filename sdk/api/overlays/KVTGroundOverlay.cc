/*
 * Keeps bounds, anchor and position of a map image consistent with each other by working in
 * integer world coordinates. Factories go through init() and then the setters, so the position
 * comes out of the bounds rather than being set apart. Changing the bounds or the anchor
 * recomputes the position through pointUnderAnchor(), while setPosition() goes the other way and
 * shifts the bounds. Setters check for the main thread, store their value and finish in
 * updateOnMap(), except where an unchanged position or anchor returns early.
 */
#include "sdk/api/overlays/KVTGroundOverlay.h"

#include "Vector/markup/KVTIconDrawStyle.h"
#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2d.h"
#include "model/geometry/scalar_math.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/uikit/image.h"
#include "renderer/utils/view_utils.h"
#include "sdk/api/overlays/KVTMapViewOverlay.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/errors/main_thread.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvt_ground_overlay {

using kvtcore::model::Point2D;

constexpr double kDegreesToRadians = 0.017453292519943295;
// The equator's length in metres as the pixel scale of zoom levels counts it.
constexpr double kEquatorMeters = 40030236.42389422;

// Truncates towards zero into the range of world arithmetic; NaN is 0.
int64_t TruncWorld(double v) {
  // Tested first because std::clamp hands NaN straight back, and converting NaN to an integer is
  // undefined. The limit of 4e18 lies inside the int64_t range, so the cast below it is defined
  // for infinities too.
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(std::trunc(v), -4e18, 4e18));
}

Point2D WrappedPoint(int64_t x, int64_t y) {
  // Both stay within int32 for points inside the world square; saturate beyond.
  const auto clamp32 = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return Point2D(clamp32(x), clamp32(y)).wrapXToWorldBounds();
}

bool SameCoordinate(platform::corelocation::LocationCoordinate2D a,
                    platform::corelocation::LocationCoordinate2D b) {
  return a.latitude == b.latitude && a.longitude == b.longitude;
}

kvtcore::model::Rectangle2D WorldRectangle(const KVTCoordinateBounds* bounds) {
  // Without bounds the rectangle collapses to world point (0, 0), so pointUnderAnchor() gives that
  // point's coordinate for any finite anchor.
  if (bounds == nullptr) return kvtcore::model::Rectangle2D(0, 0, 0, 0);
  return bounds->rectangle().unwrapped();
}

}  // namespace kvt_ground_overlay

constinit const platform::foundation::ObjectClass KVTGroundOverlay::kClass{"KVTGroundOverlay",
                                                                           &KVTOverlay::kClass};

std::shared_ptr<KVTGroundOverlay> KVTGroundOverlay::init() {
  KVTRequireMainThread();
  return std::make_shared<KVTGroundOverlay>(Private{});
}

std::shared_ptr<KVTGroundOverlay>
KVTGroundOverlay::groundOverlayWithBounds(const std::shared_ptr<KVTCoordinateBounds>& bounds,
                                          ImagePtr icon) {
  KVTRequireMainThread();
  auto overlay = init();
  overlay->setBounds(bounds);
  overlay->setIcon(std::move(icon));
  return overlay;
}

std::shared_ptr<KVTGroundOverlay>
KVTGroundOverlay::groundOverlayWithPosition(Coordinate position, ImagePtr icon, double zoomLevel) {
  KVTRequireMainThread();
  using namespace kvt_ground_overlay;
  // At zoom 0 on the equator this is 256 / 40030236, about 6.4e-6 pixels per metre. One zoom level
  // more doubles it, and so does latitude 60, where the cosine is 0.5.
  const double pixels_per_meter =
      std::exp2(zoomLevel) * 256 /
      (std::cos(position.latitude * kDegreesToRadians) * kEquatorMeters);
  const Point2D center = Point2D::MakeWithCLCoordinate(position);
  const double units_per_meter = Point2D::worldUnitsPerMeterAtLatitude(center.latitude());
  // A missing icon counts as size zero, which makes both half extents 0 and shrinks the bounds to
  // the position itself.
  const platform::coregraphics::Size size = icon ? icon->size() : platform::coregraphics::Size{};
  // Half the extent, since it is laid off on both sides of the centre. An image 100 points wide at
  // 2 pixels per metre covers 50 metres, so hx is the world units of 25 metres.
  const int64_t hx = TruncWorld(size.width / pixels_per_meter * units_per_meter * 0.5);
  const int64_t hy = TruncWorld(size.height / pixels_per_meter * units_per_meter * 0.5);
  // The sums are made in 64 bits because a centre near the edge of the world plus a half extent
  // can leave the int32 range.
  const Point2D south_west = WrappedPoint(int64_t{center.x()} - hx, int64_t{center.y()} - hy);
  const Point2D north_east = WrappedPoint(int64_t{center.x()} + hx, int64_t{center.y()} + hy);
  auto overlay = init();
  overlay->setBounds(
      KVTCoordinateBounds::initWithSouthWest(south_west.clCoordinate(), north_east.clCoordinate()));
  overlay->setIcon(std::move(icon));
  return overlay;
}

KVTGroundOverlay::Coordinate KVTGroundOverlay::pointUnderAnchor() const {
  using namespace kvt_ground_overlay;
  // Interpolates linearly between the rectangle's corners: anchor (0.5, 0.5) gives the middle, (0,
  // 0) the north-west corner and (1, 1) the south-east one. Anchors outside the unit square
  // extrapolate beyond the bounds.
  const kvtcore::model::Rectangle2D rect = WorldRectangle(bounds_.get());
  const Point2D low = rect.min_point(), high = rect.max_point();
  // World y grows northwards, so the image's top edge (anchor y 0) is the northern one.
  const int64_t x = int64_t{low.x()} + TruncWorld(anchor_.x * (int64_t{high.x()} - low.x()));
  const int64_t y = int64_t{low.y()} + TruncWorld((1 - anchor_.y) * (int64_t{high.y()} - low.y()));
  return WrappedPoint(x, y).clCoordinate();
}

void KVTGroundOverlay::setPosition(Coordinate position) {
  KVTRequireMainThread();
  if (kvt_ground_overlay::SameCoordinate(position, position_)) return;
  // Both corners move by the same number of degrees. Going from latitude 10 to 12 turns corners at
  // 5 and 15 into 7 and 17. Without bounds there is nothing to shift and the position is just
  // stored.
  if (bounds_ != nullptr) {
    const double d_latitude = position.latitude - position_.latitude;
    const double d_longitude = position.longitude - position_.longitude;
    const Coordinate sw = bounds_->southWest(), ne = bounds_->northEast();
    bounds_ = KVTCoordinateBounds::initWithSouthWest(
        {sw.latitude + d_latitude, KVTWrapLongitude(sw.longitude + d_longitude)},
        {ne.latitude + d_latitude, KVTWrapLongitude(ne.longitude + d_longitude)});
  }
  // Stored exactly as given, not derived again from the shifted bounds, so position() returns the
  // caller's value without rounding to world units.
  position_ = position;
  updateOnMap();
}

void KVTGroundOverlay::setAnchor(platform::coregraphics::Point anchor) {
  KVTRequireMainThread();
  if (anchor.x == anchor_.x && anchor.y == anchor_.y) return;
  anchor_ = anchor;
  position_ = pointUnderAnchor();
  updateOnMap();
}

void KVTGroundOverlay::setBounds(const std::shared_ptr<KVTCoordinateBounds>& bounds) {
  KVTRequireMainThread();
  bounds_ = bounds;
  position_ = pointUnderAnchor();
  updateOnMap();
}

void KVTGroundOverlay::setBearing(double bearing) {
  KVTRequireMainThread();
  // One reduction rather than steps of 360: a huge bearing would take forever to step down.
  bearing_ = std::isfinite(bearing) ? KVTWrapHeading(bearing) : 0;
  // Keeps the range half open even if the reduction rounds up: in double arithmetic -1e-20 + 360
  // is exactly 360.
  if (bearing_ >= 360) bearing_ = 0;
  updateOnMap();
}

void KVTGroundOverlay::setIcon(ImagePtr icon) {
  KVTRequireMainThread();
  icon_ = std::move(icon);
  updateOnMap();
}

void KVTGroundOverlay::setOpacity(float opacity) {
  KVTRequireMainThread();
  opacity_ = opacity;
  updateOnMap();
}

std::shared_ptr<const KVTIconDrawStyle> KVTGroundOverlay::style() const {
  return KVTIconDrawStyle::styleWithIcon(
      icon_, anchor_, bearing_ * kvt_ground_overlay::kDegreesToRadians, opacity_);
}

void KVTGroundOverlay::setAccessibilityTraits(uint64_t /*traits*/) {
  KVTRequireMainThread();
  throw KVTException(kInvalidArgumentException,
                     "-[KVTGroundOverlay setAccessibilityTraits:]: unrecognized selector sent to "
                     "instance");
}

platform::coregraphics::Rect KVTGroundOverlay::accessibilityFrame() const {
  auto container = accessibilityContainer();
  if (container == nullptr) return {};
  // The pivot is computed afresh from bounds and anchor, in the same world units as the rectangle
  // being turned, instead of using the stored position.
  const kvtcore::model::Point2D center =
      kvtcore::model::Point2D::MakeWithCLCoordinate(pointUnderAnchor());
  const auto corners = kvtcore::utils::kvtutils::Rectangle2DRotate(
      kvt_ground_overlay::WorldRectangle(bounds_.get()), center,
      -bearing_ * kvt_ground_overlay::kDegreesToRadians);
  return container->accessibilityFrameForPoints({corners.begin(), corners.end()});
}

std::shared_ptr<KVTOverlay> KVTGroundOverlay::copy() const {
  auto copy = init();
  copyOverlayPropertiesTo(*copy);
  // The copy has no bounds yet, so this only stores the position. Setting the bounds last derives
  // it again from the real bounds and the anchor copied before. The copy gets its own bounds
  // object but shares the icon.
  copy->setPosition(position_);
  copy->setAnchor(anchor_);
  copy->setIcon(icon_);
  copy->setOpacity(opacity_);
  copy->setBearing(bearing_);
  copy->setBounds(
      bounds_ ? KVTCoordinateBounds::initWithSouthWest(bounds_->southWest(), bounds_->northEast())
              : nullptr);
  return copy;
}
