/*
 * Converts between screen points and map coordinates through the camera a projection holds. Two
 * free functions do the conversions, and the two matching look-up methods report a usage event
 * before calling them. visibleRegion calls the free functions directly, so its four conversions
 * report nothing. A projection without a camera remains usable and answers with a zero, false or
 * invalid result.
 */
#include "sdk/api/values/KVTProjection.h"

#include "model/geometry/kvt_point2d.h"
#include "renderer/meters_and_degrees.h"
#include "renderer/vector/camera.h"
#include "sdk/api/values/KVTUsageEvents.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/logging/map_instance_event_logger.h"

constinit const platform::foundation::ObjectClass KVTProjection::kClass{
    "KVTProjection", &platform::foundation::Object::kClass};

namespace kvt_projection {

// Usage events of the host's look-ups.
constexpr int32_t kCoordinateForPointEvent = 1601;
constexpr int32_t kPointForCoordinateEvent = 1603;

}  // namespace kvt_projection

using Coordinate = platform::corelocation::LocationCoordinate2D;
using Point = platform::coregraphics::Point;

platform::coregraphics::Point KVTPointForCoordinate(Coordinate coordinate,
                                                    const KVTEngineCameraRef& camera) {
  if (camera == nullptr) return {};
  const kvtcore::math::Vector2f point = camera->GetScreenCoordinatesPt(
      KVTPoint2DMakeWithLatLong(coordinate.latitude, coordinate.longitude));
  return {point.x, point.y};
}

// The conversion can fail even with a camera: when the point meets no ground plane, the result is
// the invalid coordinate, which callers have to check for.
Coordinate KVTCoordinateForPoint(Point point, const KVTEngineCameraRef& camera) {
  if (camera == nullptr) return kLocationCoordinate2DInvalid;
  bool hit = false;
  const kvtcore::model::Point2D ground = camera->GetGroundPlaneCoordinatesPt(
      {static_cast<float>(point.x), static_cast<float>(point.y)}, &hit);
  return hit ? ground.clCoordinate() : kLocationCoordinate2DInvalid;
}

std::shared_ptr<KVTProjection>
KVTProjection::initWithCamera(KVTEngineCameraRef camera, const platform::uikit::EdgeInsets& padding,
                              std::weak_ptr<KVTMapInstanceEventLogger> logger) {
  return std::make_shared<KVTProjection>(Private{}, std::move(camera), padding, std::move(logger));
}

// Without a camera or a logger, the look-ups return their fallback values and their events go to
// the active services.
std::shared_ptr<KVTProjection> KVTProjection::init() {
  return initWithCamera(nullptr, {}, {});
}

KVTProjection::KVTProjection(Private, KVTEngineCameraRef camera,
                             const platform::uikit::EdgeInsets& padding,
                             std::weak_ptr<KVTMapInstanceEventLogger> logger)
    : camera_(std::move(camera)), padding_(padding), logger_(std::move(logger)) {}

KVTProjection::~KVTProjection() = default;

KVTEngineCameraRef KVTProjection::camera() const {
  return camera_;
}

Point KVTProjection::pointForCoordinate(Coordinate coordinate) const {
  reportEvent(kvt_projection::kPointForCoordinateEvent);
  return KVTPointForCoordinate(coordinate, camera_);
}

Coordinate KVTProjection::coordinateForPoint(Point point) const {
  reportEvent(kvt_projection::kCoordinateForPointEvent);
  return KVTCoordinateForPoint(point, camera_);
}

// Converts metres to world units at the coordinate's latitude, then to pixels, then to points. For
// example 50 units at 0.1 units per pixel are 500 pixels, or 250 points at a render scale of 2.
// The pixel size is taken at the camera's target distance, so the coordinate's own distance from
// the camera plays no part, nor does its longitude.
double KVTProjection::pointsForMeters(double meters, Coordinate coordinate) const {
  if (camera_ == nullptr) return 0;
  const float units = static_cast<float>(KVTWorldUnitsPerMeter(coordinate.latitude) * meters);
  const float unitsPerPixel = camera_->GetModelSize(1, camera_->target_distance());
  return units / unitsPerPixel / camera_->render_scale();
}

bool KVTProjection::containsCoordinate(Coordinate coordinate) const {
  if (camera_ == nullptr || !KVTLocationCoordinate2DIsValid(coordinate)) return false;
  bool visible = false;
  const kvtcore::math::Vector2f point =
      camera_->GetScreenCoordinatesPt(KVTPoint2DMakeWithCLCoordinate(coordinate), &visible);
  // The right and bottom edges are excluded: in a view 400 points wide, x = 399.5 is inside and
  // 400 is not. The padding is not applied here, so a coordinate beneath it still counts as
  // contained.
  return visible && point.x >= 0 && point.x < camera_->render_width_pt() && point.y >= 0 &&
         point.y < camera_->render_height_pt();
}

KVTVisibleRegion KVTProjection::visibleRegion() const {
  if (camera_ == nullptr) {
    return {kLocationCoordinate2DInvalid, kLocationCoordinate2DInvalid,
            kLocationCoordinate2DInvalid, kLocationCoordinate2DInvalid};
  }
  const double width = camera_->render_width_pt();
  const double height = camera_->render_height_pt();
  const double left = padding_.left;
  const double right = width - padding_.right;
  const double top = padding_.top;
  const double bottom = height - padding_.bottom;
  // The corners run bottom left, bottom right, top left, top right, each moved inwards by the
  // padding: a height of 800 with 100 at the bottom puts the lower corners at 700. Each corner is
  // converted on its own, so in one region some may be invalid while others are not.
  return {KVTCoordinateForPoint({left, bottom}, camera_),
          KVTCoordinateForPoint({right, bottom}, camera_),
          KVTCoordinateForPoint({left, top}, camera_),
          KVTCoordinateForPoint({right, top}, camera_)};
}

void KVTProjection::reportEvent(int32_t eventType) const {
  // Locking keeps the logger alive during the call. An event goes either to it or, once it is gone
  // or if none was given, to the active services, not to both.
  if (auto logger = logger_.lock()) {
    logger->reportMapInstanceEvent(eventType);
    return;
  }
  KVTReportUsageEventToActiveServices(eventType);
}
