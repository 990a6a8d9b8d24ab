// The camera half of the gesture handler view: the keys of its layer written through the
// limits, the two engine cameras, screen and map conversions, rectangle fitting, keeping a
// coordinate in place across frame changes and camera reporting; and the adapter through which
// the gesture code drives all of it.

#include "mapview/KVTGestureCamera.h"
#include "mapview/KVTGestureHandlerView.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "sdk/parameters/KVTCoreClientParameters.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

using kvtcore::model::Point2D;
using kvtcore::vector::CameraPosition;
using platform::coregraphics::Point;
using platform::quartzcore::Transaction;

namespace kvt_gesture_handler_view_camera {

constexpr double kRadiansPerDegree = M_PI / 180.0;
constexpr double kDegreesPerRadian = 180.0 / M_PI;
// The field of view a fitted position gets: 30 degrees, as the engine stores it.
constexpr double kFitVerticalFOV = 0.5235988;
// World units around the equator.
constexpr double kWorldSize = 1073741824.0;

// Narrows to float, since the camera calls here take points as Vector2f.
kvtcore::math::Vector2f ToVector(Point p) {
  return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

// Used before projecting a point, so that NaN or infinity counts as no answer and is not handed to
// the camera.
bool IsFinite(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

// The geographic box of world corners given as 64-bit sums (they may lie past the
// antimeridian; the longitude span keeps that width).
KVTCoordinateRectangle CoordinateBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  // Holds y to the world's half-open range, -2^29 to 2^29 - 1, before the narrowing to 32 bits. A
  // box reaching past the top or bottom of the map thus ends at its edge.
  const auto clampY = [](int64_t y) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(y, -(int64_t{1} << 29), (int64_t{1} << 29) - 1));
  };
  // Smaller y is further south, so the lower corner gives the south edge and the upper one the
  // north edge.
  const double south = Point2D(0, clampY(y0)).latitude();
  const double north = Point2D(0, clampY(y1)).latitude();
  // The midpoint is taken in 64 bits, then reduced modulo 2^32. The world is 2^30 units wide,
  // which divides 2^32, so the reduction moves x by whole worlds only and the wrap still finds the
  // right place. With x0 = 500000000 and x1 = 600000000 the midpoint 550000000 lies past 2^29 =
  // 536870912 and wraps to -523741824.
  const int64_t cx = (x0 + x1) / 2;
  const double centreLongitude =
      Point2D(static_cast<int32_t>(static_cast<uint32_t>(cx)), 0).wrapXToWorldBounds().longitude();
  // The centre latitude is the mean of the two edge latitudes, not the latitude of the middle y.
  // The longitude span comes from the unwrapped difference: 100000000 units give about 33.5
  // degrees, even across the antimeridian.
  return {{(south + north) / 2, centreLongitude},
          {north - south, static_cast<double>(x1 - x0) * 360.0 / kWorldSize}};
}

}  // namespace kvt_gesture_handler_view_camera

namespace kghvc = kvt_gesture_handler_view_camera;

// --- The gesture code's view of the camera half ---

class KVTMapLayerGestureCamera final : public KVTGestureCamera {
 public:
  // Keeps a plain reference and owns nothing, so the view must outlive this adapter.
  explicit KVTMapLayerGestureCamera(KVTGestureHandlerView& view) : view_(view) {}

  double cameraLatitude() const override { return view_.cameraLatitude(); }
  double cameraLongitude() const override { return view_.cameraLongitude(); }
  double cameraBearing() const override { return view_.cameraBearing(); }
  float cameraZoomLevel() const override { return view_.cameraZoomLevel(); }
  double cameraViewingAngle() const override { return view_.cameraViewingAngle(); }
  void setCameraLatitude(double latitude) override { view_.setCameraLatitude(latitude); }
  void setCameraLongitude(double longitude) override { view_.setCameraLongitude(longitude); }
  void setCameraBearing(double bearing) override { view_.setCameraBearing(bearing); }
  void setCameraZoomLevel(float zoom) override { view_.setCameraZoomLevel(zoom); }
  // Lets a gesture tilt past the limit for the current zoom; clampToMaxViewingAngle is the call
  // that brings the angle back under it.
  void setCameraViewingAngleUnclamped(double angle) override {
    view_.setCameraViewingAngleUnclamped(angle);
  }
  double maxViewingAngle(double zoom) const override {
    return view_.constraints_.maxViewingAngle(zoom);
  }
  void clampToMaxViewingAngle() override { view_.clampToMaxViewingAngle(); }

  // Converts with a camera copy placed at the layer's current position, so keys written earlier in
  // the same gesture step already count. The way back, screenPointOfWorldPoint, uses viewCamera_
  // at the position last stored in it.
  Point2D mapPointFromWindowCoords(Point point, bool* valid) const override {
    return view_.mapPointFromWindowCoords(point, valid);
  }
  std::optional<Point> screenPointOfWorldPoint(Point2D point) const override {
    return view_.createScreenPointFromLatitude(point.latitude(), point.longitude());
  }
  double worldUnitsPerPoint() const override { return view_.worldUnitsPerPoint(); }
  double viewHeight() const override { return view_.frame().size.height; }

  void performUpdates(const std::function<void()>& updates, bool animated) override {
    view_.mapLayer().performUpdates(updates, animated);
  }
  // Duration, timing and completion belong to the transaction opened here. They are set before the
  // updates run because implicit animations take their settings from the current transaction as
  // the keys change.
  void performAnimatedUpdates(double duration, const std::function<void()>& updates,
                              std::function<void()> completion) override {
    Transaction::begin();
    Transaction::setAnimationDuration(duration);
    Transaction::setAnimationTimingFunction(
        platform::quartzcore::MediaTimingFunction::functionWithName(
            platform::quartzcore::kMediaTimingFunctionEaseOut));
    Transaction::setCompletionBlock(std::move(completion));
    updates();
    Transaction::commit();
  }

  // The camera freezes where it is shown: each removed animation leaves its presented value
  // as the model value. A zoom step's plain zoom animation keeps running so that taps in quick
  // succession add up.
  bool freezeCameraAnimations() override {
    // Returns true only if a latitude or longitude animation was stopped, that is, if the target
    // itself was moving. Stopping just a bearing or tilt animation returns false.
    KVTVectorMapLayer& layer = view_.mapLayer();
    if (!layer.hasAnimations()) return false;
    // The presented state is fetched once, before the first removal, so the frozen values of all
    // keys come from the same moment.
    const std::shared_ptr<platform::quartzcore::Layer> presented = layer.presentationLayer();
    bool movedTarget = false;
    // Runs as an update that is not animated, so that writing the frozen values does not start new
    // animations towards them.
    layer.performUpdates(
        [&] {
          for (std::string_view key : KVTVectorMapLayer::animatableCameraGestureKeys()) {
            const auto animation = layer.animationForKey(key);
            if (animation == nullptr) continue;
            const platform::quartzcore::Animation& kind = *animation;
            // typeid compares the exact dynamic type, so a zoom animation of a class derived from
            // BasicAnimation is not spared and freezes like the other keys.
            if (key == "cameraZoomLevel" &&
                typeid(kind) == typeid(platform::quartzcore::BasicAnimation)) {
              continue;
            }
            // The value goes straight to the layer and skips the view's setters, so the limits do
            // not shift the camera from where it was last shown.
            const auto value = presented->valueForKey(key);
            layer.removeAnimationForKey(key);
            layer.setValueForKey(key, value);
            if (key == "cameraLatitude" || key == "cameraLongitude") movedTarget = true;
          }
        },
        false);
    return movedTarget;
  }
  void removeAllAnimations() override { view_.mapLayer().removeAllAnimations(); }

 private:
  KVTGestureHandlerView& view_;
};

std::unique_ptr<KVTGestureCamera> KVTMakeMapLayerGestureCamera(KVTGestureHandlerView& view) {
  return std::make_unique<KVTMapLayerGestureCamera>(view);
}

// --- Limits and keys ---

void KVTGestureHandlerView::setKey(std::string_view key, double value) {
  mapLayer_->setNumber(key, value);
}

// The layer's keys are the one store of the camera. These getters read its model values, which
// during an animation are already the end values; presentationCameraPosition gives what is on
// screen.
double KVTGestureHandlerView::cameraLatitude() const {
  return mapLayer_->number("cameraLatitude");
}
double KVTGestureHandlerView::cameraLongitude() const {
  return mapLayer_->number("cameraLongitude");
}
double KVTGestureHandlerView::cameraBearing() const {
  return mapLayer_->number("cameraBearing");
}
// The layer keeps numbers as doubles while zoom is handled as float, so the value is narrowed on
// each read.
float KVTGestureHandlerView::cameraZoomLevel() const {
  return static_cast<float>(mapLayer_->number("cameraZoomLevel"));
}
double KVTGestureHandlerView::cameraViewingAngle() const {
  return mapLayer_->number("cameraViewingAngle");
}

void KVTGestureHandlerView::setCameraLatitude(double latitude) {
  setKey("cameraLatitude", constraints_.sanitizedCameraLatitude(latitude));
}
void KVTGestureHandlerView::setCameraLongitude(double longitude) {
  setKey("cameraLongitude", constraints_.sanitizedCameraLongitude(longitude));
}
void KVTGestureHandlerView::setCameraBearing(double bearing) {
  setKey("cameraBearing", constraints_.sanitizedCameraBearing(bearing));
}
// The largest allowed tilt depends on the zoom, so the tilt is checked again after the new zoom is
// written. Zooming can therefore lower the viewing angle too.
void KVTGestureHandlerView::setCameraZoomLevel(float zoom) {
  setKey("cameraZoomLevel", constraints_.sanitizedCameraZoom(zoom));
  clampToMaxViewingAngle();
}
// The limit is taken at the zoom now in the layer. A caller changing both must set the zoom first,
// or the angle is held to the limit of the old zoom.
void KVTGestureHandlerView::setCameraViewingAngle(double angle) {
  setKey("cameraViewingAngle", constraints_.sanitizedCameraViewingAngle(angle, cameraZoomLevel()));
}

// The keys below are written as given (the renderer's clamp still applies); a value that is not
// finite is dropped, so no NaN reaches the layer.
void KVTGestureHandlerView::setCameraViewingAngleUnclamped(double angle) {
  if (std::isfinite(angle)) setKey("cameraViewingAngle", angle);
}
void KVTGestureHandlerView::setCameraCenterOffsetRatioX(float ratio) {
  if (std::isfinite(ratio)) setKey("cameraCenterOffsetRatioX", ratio);
}
void KVTGestureHandlerView::setCameraLookAhead(float lookAhead) {
  if (std::isfinite(lookAhead)) setKey("cameraLookAhead", lookAhead);
}
void KVTGestureHandlerView::setCameraVerticalFOVAngle(double degrees) {
  if (std::isfinite(degrees)) setKey("cameraVerticalFOVAngle", degrees);
}
void KVTGestureHandlerView::setCameraTargetAltitude(double altitude) {
  if (std::isfinite(altitude)) setKey("cameraTargetAltitude", altitude);
}
void KVTGestureHandlerView::setCameraTargetAltitudeStrength(float strength) {
  if (std::isfinite(strength)) setKey("cameraTargetAltitudeStrength", strength);
}

void KVTGestureHandlerView::setMinZoom(float zoom) {
  constraints_.setMinZoom(zoom);
  limitCameraZoomLevel();
}
void KVTGestureHandlerView::setMaxZoom(float zoom) {
  constraints_.setMaxZoom(zoom);
  limitCameraZoomLevel();
}
// Writes the current zoom back through its setter, which applies limits that have just changed
// and, through it, the tilt limit.
void KVTGestureHandlerView::limitCameraZoomLevel() {
  setCameraZoomLevel(cameraZoomLevel());
}

// The current target is written back through the setters so that it meets the new restriction at
// once rather than at the next camera move.
void KVTGestureHandlerView::setCameraAreaRestriction(const KVTCameraAreaRestriction& area) {
  constraints_.setCameraAreaRestriction(area);
  setCameraLongitude(cameraLongitude());
  setCameraLatitude(cameraLatitude());
}

void KVTGestureHandlerView::setAllowVeryDeepTilt(bool allow) {
  constraints_.setAllowVeryDeepTilt(allow);
  clampToMaxViewingAngle();
}
// Hands the constraints their own present choice again, then applies the maximum that results to
// the current tilt.
void KVTGestureHandlerView::updateTiltThresholds() {
  constraints_.setAllowVeryDeepTilt(constraints_.allowVeryDeepTilt());
  clampToMaxViewingAngle();
}
// Only ever lowers the angle; a tilt at or below the maximum is left alone and no key is written.
void KVTGestureHandlerView::clampToMaxViewingAngle() {
  const double maximum = constraints_.maxViewingAngle(cameraZoomLevel());
  if (cameraViewingAngle() > maximum) setKey("cameraViewingAngle", maximum);
}

// --- User position ---

void KVTGestureHandlerView::setUserLatitude(double latitude) {
  if (std::isfinite(latitude)) setKey("userLatitude", latitude);
}
void KVTGestureHandlerView::setUserLongitude(double longitude) {
  if (std::isfinite(longitude)) setKey("userLongitude", longitude);
}
void KVTGestureHandlerView::setUserAltitude(double altitude) {
  if (std::isfinite(altitude)) setKey("userAltitude", altitude);
}
void KVTGestureHandlerView::setUserAccuracy(double accuracy) {
  if (std::isfinite(accuracy)) setKey("userAccuracy", accuracy);
}
// The field keeps the value as given, even NaN, while the layer keeps its last finite bearing. The
// two can therefore differ, and the same holds for the bearing accuracy below.
void KVTGestureHandlerView::setUserBearing(double bearing) {
  userBearing_ = bearing;
  if (std::isfinite(bearing)) setKey("userBearing", bearing);
}
void KVTGestureHandlerView::setUserBearingAccuracy(double accuracy) {
  userBearingAccuracy_ = accuracy;
  if (std::isfinite(accuracy)) setKey("userBearingAccuracy", accuracy);
}
void KVTGestureHandlerView::setUserBearingCalibrated(bool calibrated) {
  userBearingCalibrated_ = calibrated;
  setKey("userBearingCalibrated", calibrated ? 1 : 0);
}

// Gives the user position as shown in the middle of an animation. Without a presentation layer it
// falls back to the model values.
KVTCoordinate KVTGestureHandlerView::animatingUserPosition() {
  std::shared_ptr<platform::quartzcore::Layer> presented = mapLayer_->presentationLayer();
  const platform::quartzcore::Layer& source =
      presented != nullptr ? *presented : static_cast<platform::quartzcore::Layer&>(*mapLayer_);
  return {source.valueForKey("userLatitude").toNumber(),
          source.valueForKey("userLongitude").toNumber()};
}

// Writes no layer key itself: the whole update goes to the delegate, and without one it has no
// effect.
void KVTGestureHandlerView::setUserPosition(const Point2D& position, double accuracy,
                                            double altitude, double bearing, double bearingAccuracy,
                                            bool bearingCalibrated) {
  if (auto d = delegate()) {
    d->gestureHandlerViewSetUserPosition(*this, position, accuracy, altitude, bearing,
                                         bearingAccuracy, bearingCalibrated);
  }
}

// --- Cameras ---

void KVTGestureHandlerView::setupCamerasWithPosition(
    const CameraPosition& position,
    kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> target,
    std::vector<kvtcore::renderer::KVTPassID> passes) {
  // A null target leaves any cameras from an earlier call in place.
  if (target == nullptr) return;
  // Both cameras start at the same position on the same target. This one gets the render passes
  // and is handed to the layer for drawing; viewCamera_ gets none and serves conversions and
  // measurements. Each reference adopts the new object, so no extra count is taken.
  behaviorCamera_ = CameraRef(new kvtcore::vector::Camera(target, position, std::move(passes)),
                              kvtcore::KVTx_base::kAdoptReference);
  viewCamera_ = CameraRef(
      new kvtcore::vector::Camera(target, position, std::vector<kvtcore::renderer::KVTPassID>{}),
      kvtcore::KVTx_base::kAdoptReference);
  // The scale may have been set before the cameras existed, when setTileScale could only store it,
  // so it is applied here.
  behaviorCamera_->set_tile_scale(static_cast<float>(tileScale_));
  viewCamera_->set_tile_scale(static_cast<float>(tileScale_));
  mapLayer_->setRenderCamera(behaviorCamera_);
}

// Callers get their own camera and can move it without disturbing viewCamera_. The result is null
// until the cameras are set up.
KVTGestureHandlerView::CameraRef KVTGestureHandlerView::viewCameraCopy() const {
  if (viewCamera_ == nullptr) return nullptr;
  return CameraRef(new kvtcore::vector::Camera(*viewCamera_), kvtcore::KVTx_base::kAdoptReference);
}

// Null only when there is no view camera, so code that has already checked viewCamera_ may use the
// result directly.
KVTGestureHandlerView::CameraRef
KVTGestureHandlerView::cameraAt(const CameraPosition& position) const {
  CameraRef camera = viewCameraCopy();
  if (camera != nullptr) camera->SetCameraPosition(position);
  return camera;
}

void KVTGestureHandlerView::setTileScale(double scale) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // scales.
  if (!(scale > 0) || !std::isfinite(scale)) return;
  tileScale_ = scale;
  if (behaviorCamera_ != nullptr) behaviorCamera_->set_tile_scale(static_cast<float>(scale));
  if (viewCamera_ != nullptr) viewCamera_->set_tile_scale(static_cast<float>(scale));
}

bool KVTGestureHandlerView::sharedCameraEnabled() const {
  return clientParameters_ != nullptr && clientParameters_->enableSharedCamera()->isEnabled();
}

void KVTGestureHandlerView::viewRenderTargetChangedSize() {
  if (viewCamera_ == nullptr) return;
  const float w = viewCamera_->render_width_pt();
  const float h = viewCamera_->render_height_pt();
  // Rejects empty sizes, which would make the ratio below 0/0.
  if (!(w > 0) || !(h > 0)) return;
  // Shorter side over longer side does not change with rotation: 390 by 844 and 844 by 390 both
  // give about 0.462. Turning the device therefore does not recompute the minimum zoom.
  const float aspect = std::min(w, h) / std::max(w, h);
  if (aspect != lastAspectRatio_) {
    lastAspectRatio_ = aspect;
    // The far threshold bounds the tilt at the least zoom, whatever the deep-tilt choice.
    static const double kFarTiltRadians =
        KVTMaxViewingAngle(0, 65, 45, 30) * kghvc::kRadiansPerDegree;
    // The new minimum is stored first and the current zoom is then pushed through it, which may
    // zoom the camera in.
    CameraRef probe = cameraAt(viewCamera_->GetCameraPosition());
    constraints_.setMinZoomForCamera(probe->CalculateMinZoom(kFarTiltRadians));
    limitCameraZoomLevel();
  }
  // Done for every valid size, not only when the ratio changed, since a resize with equal
  // proportions still affects both cameras.
  if (behaviorCamera_ != nullptr) behaviorCamera_->mutable_state()->mutate_state();
  viewCamera_->mutable_state()->mutate_state();
}

void KVTGestureHandlerView::didChangeRenderTargetSize() {
  viewRenderTargetChangedSize();
}

// World units covered by one screen point at the target's distance: the size of one pixel times
// the render scale. Zero means unknown, either because there is no camera yet or because the
// result is not finite, so callers must not divide by it unchecked.
double KVTGestureHandlerView::worldUnitsPerPoint() const {
  if (viewCamera_ == nullptr) return 0;
  const double s =
      viewCamera_->GetModelSize(1, viewCamera_->target_distance()) * viewCamera_->render_scale();
  return std::isfinite(s) ? s : 0;
}

// --- Positions ---

CameraPosition KVTGestureHandlerView::cameraPosition() const {
  return mapLayer_->cameraPosition();
}

// With a provider the layer itself answers. Otherwise the presentation copy is read, and the cast
// gives null if there is no copy or it is of another class, which falls back to the model
// position.
CameraPosition KVTGestureHandlerView::presentationCameraPosition() {
  if (hasCameraPositionProvider()) return mapLayer_->presentationCameraPosition();
  auto presented = std::dynamic_pointer_cast<KVTVectorMapLayer>(mapLayer_->presentationLayer());
  return presented != nullptr ? presented->cameraPosition() : mapLayer_->cameraPosition();
}

// Before the cameras exist the result has an invalid centre and a zero span. The box is unwrapped,
// so a view across the antimeridian still has its minimum x below its maximum.
KVTCoordinateRectangle KVTGestureHandlerView::viewport() const {
  if (viewCamera_ == nullptr) return {kKVTCoordinateInvalid, {0, 0}};
  const kvtcore::model::Rectangle2D box =
      viewCamera_->GetFrustumProjection().UnwrappedBoundingBox();
  return kghvc::CoordinateBox(box.min_point().x(), box.min_point().y(), box.max_point().x(),
                              box.max_point().y());
}

KVTCoordinateRectangle KVTGestureHandlerView::animatingViewport() {
  if (viewCamera_ == nullptr) return viewport();
  // viewport() measures viewCamera_, so the camera is moved to the presented position for one call
  // and then set to the layer's model position. Without that second step, later conversions would
  // use a point in the middle of the animation.
  viewCamera_->SetCameraPosition(presentationCameraPosition());
  const KVTCoordinateRectangle result = viewport();
  viewCamera_->SetCameraPosition(cameraPosition());
  return result;
}

// On failure the returned point is just the default one, so callers should pass valid and check
// it. A null valid is allowed.
Point2D KVTGestureHandlerView::mapPointFromWindowCoords(Point point, bool* valid) const {
  bool ok = false;
  Point2D ground;
  if (viewCamera_ != nullptr && kghvc::IsFinite(point)) {
    ground = cameraAt(cameraPosition())->GetGroundPlaneCoordinatesPt(kghvc::ToVector(point), &ok);
  }
  if (valid != nullptr) *valid = ok;
  return ground;
}

std::optional<Point> KVTGestureHandlerView::createScreenPointFromLatitude(double latitude,
                                                                          double longitude) const {
  // Empty before setup, for coordinates that are not finite and, below, for a point the camera
  // reports as not visible.
  if (viewCamera_ == nullptr || !std::isfinite(latitude) || !std::isfinite(longitude)) return {};
  bool visible = false;
  const kvtcore::math::Vector2f p =
      viewCamera_->GetScreenCoordinatesPt(Point2D::MakeWithLatLong(latitude, longitude), &visible);
  if (!visible) return {};
  return Point{p.x, p.y};
}

std::optional<CameraPosition>
KVTGestureHandlerView::cameraPositionForRect(const Point2D& min, const Point2D& max,
                                             const Rect& viewRect) const {
  if (viewCamera_ == nullptr || !(viewRect.size.width > 0) || !(viewRect.size.height > 0)) {
    return {};
  }
  const float scale = viewCamera_->tile_scale();
  // Each axis gives the zoom at which its extent fits; the smaller one shows more of the world, so
  // both extents fit. The differences are taken in 64 bits because two 32-bit coordinates can lie
  // further apart than an int32_t holds.
  const float zoom = std::min(kvtcore::vector::Camera::GetZoomToFitModelSize(
                                  static_cast<float>(int64_t{max.x()} - min.x()),
                                  static_cast<float>(viewRect.size.width), scale),
                              kvtcore::vector::Camera::GetZoomToFitModelSize(
                                  static_cast<float>(int64_t{max.y()} - min.y()),
                                  static_cast<float>(viewRect.size.height), scale));
  // The sum needs 64 bits as well: 1600000000 + 1400000000 exceeds the int32_t maximum of
  // 2147483647, though the midpoint 1500000000 fits.
  const Point2D target(static_cast<int32_t>((int64_t{min.x()} + max.x()) / 2),
                       static_cast<int32_t>((int64_t{min.y()} + max.y()) / 2));
  CameraPosition position(target, zoom, 0, 0, 0, 0, kghvc::kFitVerticalFOV, 0, 0);
  const Rect b = bounds();
  // Offset in points from the centre of viewRect to the centre of the view. For bounds of 400 by
  // 800 and a viewRect of 400 by 600 at the origin, dx is 0 and dy is 400 - 300 = 100.
  const double dx = (b.origin.x + b.size.width / 2) - (viewRect.origin.x + viewRect.size.width / 2);
  const double dy =
      (b.origin.y + b.size.height / 2) - (viewRect.origin.y + viewRect.size.height / 2);
  if (dx != 0 || dy != 0) {
    // Shift the target so the rectangle shows centred in the view rectangle, not the view.
    CameraRef probe = cameraAt(position);
    const double u = probe->GetModelSize(1, probe->target_distance()) * probe->render_scale();
    if (std::isfinite(u)) {
      // Screen y grows downwards while world y grows north, hence the minus. With dy = 100 the
      // target moves south by 100 points' worth of world units, so the rectangle shows 100 points
      // above the view's centre.
      position.target = Point2D(static_cast<int32_t>(target.x() + static_cast<int32_t>(dx * u)),
                                static_cast<int32_t>(target.y() + static_cast<int32_t>(-dy * u)));
    }
  }
  return position;
}

// Finds the camera target that keeps the ground at the centre of the old frame under the centre of
// the new one. It returns the invalid coordinate if the input is not finite, the new size is out
// of range or either centre misses the ground.
KVTCoordinate KVTGestureHandlerView::repositionCoordinate(KVTCoordinate coordinate,
                                                          const Rect& newFrame,
                                                          const Rect& oldFrame) const {
  if (viewCamera_ == nullptr || !std::isfinite(coordinate.latitude) ||
      !std::isfinite(coordinate.longitude)) {
    return kKVTCoordinateInvalid;
  }
  CameraRef a = cameraAt(viewCamera_->GetCameraPosition().PositionWithTarget(
      Point2D::MakeWithLatLong(coordinate.latitude, coordinate.longitude)));
  bool ok = false;
  const Point2D g1 = a->GetGroundPlaneCoordinatesPt(
      kghvc::ToVector({oldFrame.size.width / 2, oldFrame.size.height / 2}), &ok);
  if (!ok) return kKVTCoordinateInvalid;
  CameraRef b(new kvtcore::vector::Camera(*a), kvtcore::KVTx_base::kAdoptReference);
  // Frames are in points and the render target in pixels, hence uiScale_. The negated test also
  // rejects NaN, and the lower bound of 1 keeps the truncated size from becoming zero.
  const double w = newFrame.size.width * uiScale_, h = newFrame.size.height * uiScale_;
  if (!(w >= 1 && h >= 1 && w <= 16384 && h <= 16384)) return kKVTCoordinateInvalid;
  b->render_target()->SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  const Point2D g2 = b->GetGroundPlaneCoordinatesPt(
      kghvc::ToVector({newFrame.size.width / 2, newFrame.size.height / 2}), &ok);
  if (!ok) return kKVTCoordinateInvalid;
  const Point2D t = b->GetCameraPosition().target;
  // Adds the ground shift g1 - g2 to the target: with t.x = 1000, g1.x = 1200 and g2.x = 1150 the
  // new x is 1050. Unsigned arithmetic lets x wrap past the 32-bit limits without undefined
  // behaviour, and wrapping then brings it into the world; y does not wrap, so it is summed in 64
  // bits and clamped.
  const Point2D moved(
      static_cast<int32_t>(static_cast<uint32_t>(t.x()) +
                           (static_cast<uint32_t>(g1.x()) - static_cast<uint32_t>(g2.x()))),
      static_cast<int32_t>(int64_t{t.y()} + g1.y() - g2.y()));
  const Point2D wrapped = moved.wrapXAndClampYToWorldBounds();
  return {wrapped.latitude(), wrapped.longitude()};
}

// --- Reporting ---

void KVTGestureHandlerView::layerDidUpdateCameraPosition() {
  const CameraPosition p = cameraPosition();
  if (!(p == oldCameraPosition_)) {
    // Updated before the delegate is told, so that conversions made inside its callback already
    // use the new position.
    if (viewCamera_ != nullptr) viewCamera_->SetCameraPosition(p);
    viewCameraHasRealPosition_ = true;
    if (auto d = delegate()) {
      d->gestureHandlerViewDidMoveFromCameraPosition(*this, oldCameraPosition_, p,
                                                     cameraChangeReason_);
    }
    // Stored after the callback, so during it oldCameraPosition_ still names the position being
    // left.
    oldCameraPosition_ = p;
  }
  // A reason covers one layer update only. It is cleared even if the position did not change, so
  // it cannot stick to a later move.
  cameraChangeReason_ = 0;
}

void KVTGestureHandlerView::cameraControllerWillMoveToCameraPosition(const CameraPosition& position,
                                                                     bool animated) {
  // Silent while a change reason is pending or when the camera would not move. The reason is
  // therefore known to be 0 when the delegate is called with that number.
  if (cameraChangeReason_ != 0 || position == oldCameraPosition_) return;
  if (auto d = delegate()) {
    d->gestureHandlerViewWillMoveFromCameraPosition(*this, oldCameraPosition_, position, 0,
                                                    animated);
  }
}

// The zoom comes before the viewing angle because the angle's limit is taken at the layer's
// current zoom. Angles arrive in radians and the keys hold degrees, so 0.5235988 is written as 30.
void KVTGestureHandlerView::cameraControllerRequestsCameraPosition(const CameraPosition& p) {
  setCameraLatitude(p.target.latitude());
  setCameraLongitude(p.target.longitude());
  setCameraZoomLevel(p.zoom);
  setCameraBearing(p.bearing * kghvc::kDegreesPerRadian);
  setCameraViewingAngle(p.viewing_angle * kghvc::kDegreesPerRadian);
  setCameraCenterOffsetRatioX(p.center_offset_ratio_x);
  setCameraLookAhead(p.look_ahead);
  setCameraVerticalFOVAngle(p.vertical_fov * kghvc::kDegreesPerRadian);
  setCameraTargetAltitude(p.target_altitude);
  setCameraTargetAltitudeStrength(p.target_altitude_strength);
}

// Stores the position before telling the delegate, so a call back into pendingCameraPosition sees
// the new one.
void KVTGestureHandlerView::setRenderCameraPosition(const CameraPosition& position) {
  setPendingCameraPosition(position);
  if (auto d = delegate()) d->gestureHandlerViewSetRenderCameraPosition(*this, position);
}

// Returns a copy made under the lock, so a reader on another thread cannot see a half-written
// position.
CameraPosition KVTGestureHandlerView::pendingCameraPosition() const {
  platform::foundation::MutexLock lock(pendingMutex_);
  return pendingCameraPosition_;
}

void KVTGestureHandlerView::setPendingCameraPosition(const CameraPosition& position) {
  platform::foundation::MutexLock lock(pendingMutex_);
  pendingCameraPosition_ = position;
}

// The delegate hears only of real changes, unlike setViewCenterOffset, which reports every call
// even if the offset is the same.
void KVTGestureHandlerView::setCameraFollowsUser(bool follows) {
  if (follows == cameraFollowsUser_) return;
  cameraFollowsUser_ = follows;
  if (auto d = delegate()) d->gestureHandlerViewSetCameraFollowsUser(*this, follows);
}

void KVTGestureHandlerView::setViewCenterOffset(Point offset) {
  viewCenterOffset_ = offset;
  if (auto d = delegate()) d->gestureHandlerViewSetViewCenterOffset(*this, offset);
}

// Returns false only when the user is followed and the pending camera is measurably close to the
// drawn one. Whenever the shift cannot be measured the frame is drawn.
bool KVTGestureHandlerView::shouldDrawFrameForAdaptiveFrameRate() {
  if (!cameraFollowsUser_) return true;
  const CameraPosition pending = pendingCameraPosition();
  if (!pending.IsValid() || behaviorCamera_ == nullptr ||
      !behaviorCamera_->GetCameraPosition().IsValid()) {
    return true;
  }
  bool ok = false;
  // Takes the ground under pixel (0, 0) of the drawing camera and projects it with the pending
  // one. As the point started at the origin, its new screen position is itself the distance moved.
  const Point2D g = behaviorCamera_->GetGroundPlaneCoordinatesPx({0, 0}, &ok);
  if (!ok) return true;
  CameraRef next = cameraAt(pending);
  if (next == nullptr) return true;
  bool visible = false;
  const kvtcore::math::Vector2f s = next->GetScreenCoordinatesPx(g, &visible);
  if (!visible) return true;
  // The followed camera moved less than half a percent of the larger render dimension.
  const double limit = std::max(next->render_width_px(), next->render_height_px()) / 2.0 / 100.0;
  // Compares squares to avoid a root. With a larger side of 2000 pixels the limit is 10: a shift
  // of (6, 7) gives 85, below 100, and the frame is skipped, while (8, 7) gives 113 and is drawn.
  return double{s.x} * s.x + double{s.y} * s.y > limit * limit;
}

// --- What the layer asks of its view ---

bool KVTGestureHandlerView::hasCameraPositionProvider() const {
  // The provider is held weakly, so one that has been destroyed counts as none.
  return !cameraPositionProvider_.expired();
}

std::optional<CameraPosition> KVTGestureHandlerView::providedCameraPosition() {
  // Locking keeps the provider alive through the call and covers its going away after
  // hasCameraPositionProvider returned true. Its position is passed through the limits before use.
  auto provider = cameraPositionProvider_.lock();
  if (provider == nullptr) return {};
  return constraints_.sanitizedCameraPosition(provider->currentCameraPosition());
}

std::shared_ptr<platform::quartzcore::AnimationDelegate>
KVTGestureHandlerView::cameraAnimationDelegate() {
  // Gives null when no shared_ptr owns the view, for example during its destruction. The shared
  // pointer comes typed as the base View; the downcast is valid because the object is this very
  // view.
  std::shared_ptr<platform::uikit::View> self = weak_from_this().lock();
  if (self == nullptr) return nullptr;
  return std::static_pointer_cast<KVTGestureHandlerView>(self);
}

void KVTGestureHandlerView::enablePerformanceModes(uint64_t modes) {
  if (auto d = delegate()) d->gestureHandlerViewEnablePerformanceModes(*this, modes);
}
