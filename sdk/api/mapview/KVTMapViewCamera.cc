// The camera half of KVTMapView: requests set the camera layer's keys, the drawn camera comes
// back through the camera bridge, and the camera state machine turns both into the delegate's
// will-move, did-change and idle callbacks.

#include "mapview/KVTCameraConstraints.h"
#include "model/geometry/kvt_point2d.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/device.h"
#include "renderer/render_target.h"
#include "renderer/utils/messages/camera_messages.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_protocol/camera.schema.platform.h"
#include "sdk/api/mapview/KVTMapLayer.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/mapview/map_view_keys.h"
#include "sdk/api/values/KVTCameraUpdate.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTProjection.h"
#include "sdk/errors/main_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kvt_map_view {

using platform::quartzcore::LayerValue;
using platform::quartzcore::Transaction;

// Takes camera requests as values on the map layer's animatable keys and keeps camera_ as the last
// camera known to the view. setCamera stores its camera at once, while the animating requests
// write keys and leave camera_ to updateWithCamera as drawn cameras arrive. Full cameras and
// camera updates made while the view has no size are parked, and layoutSubviews replays them.
// cameraState_ is 0 at idle, 1 in a move without a gesture and 2 in a gesture, and the delegate
// hears of a move or of idle when it changes. cameraMovementCounter_ holds idle back while a
// movement is still running.
constexpr int64_t kWorldSize = int64_t{1} << 30;
// Zoom 0 shows the world on 256 points: 2^22 world units per point.
constexpr double kUnitsPerPointAtZoom0 = 4194304.0;

bool IsValidCoordinate(platform::corelocation::LocationCoordinate2D c) {
  return KVTLocationCoordinate2DIsValid(c);
}

}  // namespace kvt_map_view

using namespace kvt_map_view;

// The cast is unchecked and relies on the view's backing layer being a KVTMapLayer.
KVTMapLayer& KVTMapView::cameraLayer() const {
  return static_cast<KVTMapLayer&>(*layer());
}

// Written as a negated "greater than", so a side that is zero, negative or NaN makes the bounds
// empty.
bool KVTMapView::boundsAreEmpty() const {
  const Rect b = bounds();
  return !(b.size.width > 0) || !(b.size.height > 0);
}

// ----- Storing and reporting

void KVTMapView::internalSetCamera(const CameraRef& camera) {
  // Observers may add or remove observers while they are told.
  const auto observers = cameraObservers_;
  // The loop runs over the snapshot, so an observer added during the calls first hears of the next
  // change, and one removed during them is still told now if it is alive.
  for (const auto& weak : observers) {
    if (auto observer = weak.lock()) observer->mapViewCameraWillChange(*this);
  }
  // Stored between the two loops: observers read the old camera while told of the coming change
  // and the new one afterwards. A null camera clears the stored one.
  camera_ = camera != nullptr ? camera->copy() : nullptr;
  for (const auto& weak : observers) {
    if (auto observer = weak.lock()) observer->mapViewCameraDidChange(*this);
  }
}

// Chooses the event from the transaction the caller is in: enabled actions and a duration above
// zero count as animated. setCamera disables actions first, so its requests are logged as not
// animated.
void KVTMapView::reportCameraEvent() {
  const bool animated = !Transaction::disableActions() && Transaction::animationDuration() > 0;
  reportMapInstanceEvent(animated ? kEventCameraAnimated : kEventCameraNotAnimated);
  if (auto companion = navigationCompanion_.lock()) companion->cameraPositionWasSetProgrammatically();
}

// Returns true on a real change, which callers use as a gate so that the delegate is told once per
// transition. A program move that turns into a gesture goes from 1 to 2 and passes the gate again;
// a second gesture step from 2 to 2 does not.
bool KVTMapView::updateToCameraState(int8_t state) {
  if (cameraState_ == state) return false;
  cameraState_ = state;
  return true;
}

void KVTMapView::raiseWillMove(bool gesture) {
  if (forward_ == nullptr) return;
  forward_->call(&KVTMapViewDelegate::mapViewWillMove, KVTMapViewDelegate::Method::kMapViewWillMove, *this,
                 gesture);
}

// ----- Requests

void KVTMapView::setCamera(const CameraRef& camera) {
  KVTRequireMainThread();
  if (camera == nullptr || map_ == nullptr) return;
  // With no size the camera waits for layoutSubviews. Parking is refused until fullyInitialized_
  // is set, and the request then goes straight through to the layer.
  if (boundsAreEmpty() && setPostLayoutCameraPosition(camera, false)) return;
  Transaction::begin();
  // Disabled actions make the key writes take effect without an implicit animation. The begin and
  // commit pair confines the setting to this request, so a transaction opened by the caller keeps
  // its own.
  Transaction::setDisableActions(true);
  animateToCameraPosition(camera);
  Transaction::commit();
  // Stored without waiting for a drawn frame, so camera() answers with the new value at once. When
  // the same camera comes back from drawing, updateWithCamera sees it as equal and raises no
  // change callback.
  internalSetCamera(camera);
  if (settings_ != nullptr) settings_->didMoveToCameraPosition(camera_);
  map_->gestureHandlerView()->layerDidUpdateCameraPosition();
}

void KVTMapView::animateToCameraPosition(const CameraRef& camera) {
  KVTRequireMainThread();
  if (camera == nullptr || map_ == nullptr) return;
  // Parks direct calls. A call from setCamera has already been through the same test and arrives
  // here because there is a size or because parking was refused.
  if (boundsAreEmpty() && setPostLayoutCameraPosition(camera, true)) return;
  auto& layer = cameraLayer();
  layer.setValueForKey(kCameraZoomLevel, LayerValue::number(camera->zoom()));
  layer.setValueForKey(kCameraBearing, LayerValue::number(camera->bearing()));
  layer.setValueForKey(kCameraViewingAngle, LayerValue::number(camera->viewingAngle()));
  // An invalid target leaves latitude and longitude at their present values while zoom, bearing
  // and angle still apply. The pair is written together or not at all.
  if (IsValidCoordinate(camera->target())) {
    layer.setValueForKey(kCameraLatitude, LayerValue::number(camera->target().latitude));
    layer.setValueForKey(kCameraLongitude, LayerValue::number(camera->target().longitude));
  }
  reportCameraEvent();
}

// Sets the target alone, leaving the zoom, bearing and angle keys as they are. Unlike a full
// camera, a single-value request is not parked for layout; it goes to the layer even while the
// bounds are empty.
void KVTMapView::animateToLocation(Coordinate location) {
  KVTRequireMainThread();
  if (map_ != nullptr && IsValidCoordinate(location)) {
    cameraLayer().setValueForKey(kCameraLatitude, LayerValue::number(location.latitude));
    cameraLayer().setValueForKey(kCameraLongitude, LayerValue::number(location.longitude));
  }
  reportCameraEvent();
}

void KVTMapView::animateToZoom(float zoom) {
  KVTRequireMainThread();
  if (map_ != nullptr) cameraLayer().setValueForKey(kCameraZoomLevel, LayerValue::number(zoom));
  reportCameraEvent();
}

void KVTMapView::animateToBearing(double bearing) {
  KVTRequireMainThread();
  if (map_ != nullptr) cameraLayer().setValueForKey(kCameraBearing, LayerValue::number(bearing));
  reportCameraEvent();
}

void KVTMapView::animateToViewingAngle(double viewingAngle) {
  KVTRequireMainThread();
  if (map_ != nullptr) {
    cameraLayer().setValueForKey(kCameraViewingAngle, LayerValue::number(viewingAngle));
  }
  reportCameraEvent();
}

void KVTMapView::animateWithCameraUpdate(const std::shared_ptr<KVTCameraUpdate>& update) {
  KVTRequireMainThread();
  if (update == nullptr) return;
  // The update itself is parked, not the camera it gives, because applyToCamera is handed the view
  // and must see it with its final size.
  if (boundsAreEmpty() && setPostLayoutCameraUpdate(update, true)) return;
  // The update starts from camera_, the last stored camera, and not from where a running animation
  // will end. Two relative updates made before a new camera is stored therefore both start from
  // the same one. A null result is dropped by animateToCameraPosition.
  animateToCameraPosition(update->applyToCamera(camera_, this));
}

void KVTMapView::moveCamera(const std::shared_ptr<KVTCameraUpdate>& update) {
  KVTRequireMainThread();
  if (update == nullptr) return;
  if (boundsAreEmpty() && setPostLayoutCameraUpdate(update, false)) return;
  setCamera(update->applyToCamera(camera_, this));
}

// ----- Deferral until layout

bool KVTMapView::setPostLayoutCameraUpdate(std::shared_ptr<KVTCameraUpdate> update, bool animated) {
  KVTRequireMainThread();
  // False tells the caller to apply the request now, since it was not kept.
  if (!fullyInitialized_) return false;
  postLayoutCameraUpdate_ = std::move(update);
  // Only one request can wait, so storing one kind drops the other. A position followed by an
  // update leaves the update alone, together with its own animated flag.
  postLayoutCameraPosition_ = nullptr;
  animatePostLayoutCameraUpdate_ = animated;
  return true;
}

bool KVTMapView::setPostLayoutCameraPosition(CameraRef camera, bool animated) {
  KVTRequireMainThread();
  if (!fullyInitialized_) return false;
  postLayoutCameraPosition_ = std::move(camera);
  postLayoutCameraUpdate_ = nullptr;
  animatePostLayoutCameraUpdate_ = animated;
  return true;
}

// During an animation this is the last camera delivered by drawing, not the destination. It can be
// null before any camera is stored.
KVTMapView::CameraRef KVTMapView::camera() const {
  KVTRequireMainThread();
  return camera_;
}

// A pass with empty bounds leaves the parked request waiting for a later one.
void KVTMapView::layoutSubviews() {
  if (!boundsAreEmpty()) {
    // Read now and captured by value, because a new request may overwrite the member before the
    // queued block runs.
    const bool animated = animatePostLayoutCameraUpdate_;
    std::weak_ptr<KVTMapView> weak = self();
    // The exchange empties the slot before the request is replayed, so the next layout pass does
    // not replay it a second time.
    if (auto update = std::exchange(postLayoutCameraUpdate_, nullptr)) {
      // The update reads the laid-out geometry, which settles only after this pass.
      platform::foundation::RunLoop::main()->perform([weak, update, animated] {
        auto view = weak.lock();
        if (view == nullptr) return;
        if (animated) {
          view->animateWithCameraUpdate(update);
        } else {
          view->moveCamera(update);
        }
      });
    } else if (auto camera = std::exchange(postLayoutCameraPosition_, nullptr)) {
      // A position needs no geometry to be worked out. Without animation it is set within this
      // pass, where the bounds are known not to be empty, so setCamera does not park it again.
      if (animated) {
        platform::foundation::RunLoop::main()->perform([weak, camera] {
          if (auto view = weak.lock()) view->animateToCameraPosition(camera);
        });
      } else {
        setCamera(camera);
      }
    }
  }
  setPadding(padding_);
  if (auto companion = navigationCompanion_.lock()) companion->layoutMapViewSubviews();
  View::layoutSubviews();
}

// ----- Fitting and limits

float KVTMapView::zoomLevelForRect(const kvtcore::model::Point2D& min,
                                   const kvtcore::model::Point2D& max, Size mapSize) {
  // Widened to 64 bits before subtracting, since the difference of two 32-bit coordinates can
  // overflow 32 bits.
  const double extentX = static_cast<double>(int64_t{max.x()} - min.x());
  const double extentY = static_cast<double>(int64_t{max.y()} - min.y());
  // The zoom at which the extent just fills the side. A width of 256 points and an extent of 2^28
  // units give 256 * 2^22 / 2^28 = 4, so zoom 2. An axis with no extent gives the highest zoom and
  // so does not limit the other one.
  const double zx =
      extentX > 0 ? std::log2(mapSize.width * kUnitsPerPointAtZoom0 / extentX) : kKVTMaxZoomLevel;
  const double zy =
      extentY > 0 ? std::log2(mapSize.height * kUnitsPerPointAtZoom0 / extentY) : kKVTMaxZoomLevel;
  // The smaller zoom is the one at which both axes fit.
  const double zoom = std::min(zx, zy);
  // The negated test also catches NaN and minus infinity. A map side of 0 with a positive extent
  // gives log2(0), which is minus infinity, and ends at the lowest zoom.
  if (!(zoom >= kKVTMinZoomLevel)) return kKVTMinZoomLevel;
  return static_cast<float>(std::min<double>(zoom, kKVTMaxZoomLevel));
}

KVTMapView::CameraRef
KVTMapView::cameraForBounds(const std::shared_ptr<KVTCoordinateBounds>& bounds,
                            const EdgeInsets& insets) const {
  return cameraForBounds(bounds, insets, maxZoom());
}

KVTMapView::CameraRef
KVTMapView::cameraForBounds(const std::shared_ptr<KVTCoordinateBounds>& bounds,
                            const EdgeInsets& insets, float maxZoomLevel) const {
  if (bounds == nullptr || !bounds->isValid()) return nullptr;
  const auto rect = bounds->clampLatitudeCopy()->rectangle().unwrapped();
  const auto min = rect.min_point();
  const auto max = rect.max_point();
  // An inverted rectangle gives no camera. A single point has both differences at 0 and passes;
  // zoomLevelForRect then answers with the highest zoom, which is capped below.
  if (int64_t{max.x()} - min.x() < 0 || int64_t{max.y()} - min.y() < 0) return nullptr;

  const Rect view = this->bounds();
  // Insets and padding both take room from the view. A width of 320 with insets of 20 and 20 and a
  // left padding of 10 leaves 270. When they exceed the view the side becomes 0, which leads to
  // the lowest zoom.
  const Size available{std::max(0.0, view.size.width - (insets.left + padding_.left) -
                                         (insets.right + padding_.right)),
                       std::max(0.0, view.size.height - (insets.top + padding_.top) -
                                         (insets.bottom + padding_.bottom))};
  float zoom = zoomLevelForRect(min, max, available);
  const float lowest = minZoom();
  // Raising the zoom to the view's minimum can leave part of the bounds outside the available
  // area.
  zoom = zoom < lowest ? lowest : std::min(zoom, maxZoomLevel);

  // The sum is taken in 64 bits to avoid overflow. An unwrapped rectangle may run past the edge of
  // the world, so the centre's x is wrapped back into it.
  const KVTPoint2D centre =
      KVTPoint2DWrapX(KVTPoint2D{static_cast<int32_t>((int64_t{min.x()} + max.x()) / 2),
                                 static_cast<int32_t>((int64_t{min.y()} + max.y()) / 2)});
  // The insets leave the visible area off the view's centre; padding needs no shift because
  // the renderer already centres the camera in the padded area.
  const float scale = std::exp2(22.0f - zoom);
  // Clamped before the cast because converting a float outside the integer's range is undefined.
  // The limit of 2^30 also means that half a shift is at most 2^29, which leaves room in 32 bits
  // for a centre inside the world.
  const auto shift = [](float value) {
    const float limit = static_cast<float>(kWorldSize);
    return static_cast<int64_t>(std::clamp(value, -limit, limit));
  };
  // The visible area's centre moves by half the difference of opposite insets. At zoom 12 the
  // scale is 2^10 = 1024 units per point, so a right inset of 100 gives dx = 102400. The target
  // moves 51200 units, or 50 points, to the right, and the bounds appear 50 points left of the
  // view's centre.
  const int64_t dx = shift(scale * static_cast<float>(insets.right - insets.left));
  const int64_t dy = shift(scale * static_cast<float>(insets.top - insets.bottom));
  const KVTPoint2D target{static_cast<int32_t>(centre.x + dx / 2),
                          static_cast<int32_t>(centre.y + dy / 2)};
  return KVTCameraPosition::cameraWithTarget(KVTPoint2DToCLCoordinate(target), zoom);
}

float KVTMapView::minZoom() const {
  KVTRequireMainThread();
  return map_ != nullptr ? map_->gestureHandlerView()->minZoom() : kKVTMinZoomLevel;
}

float KVTMapView::maxZoom() const {
  KVTRequireMainThread();
  return map_ != nullptr ? map_->gestureHandlerView()->maxZoom() : kKVTMaxZoomLevel;
}

void KVTMapView::setMinZoom(float minZoom, float maxZoom) {
  KVTRequireMainThread();
  // A NaN passes every comparison below and would then come back from each zoom clamp.
  if (!std::isfinite(minZoom) || !std::isfinite(maxZoom)) {
    throw KVTException("NSRangeException", "minZoom and maxZoom must be finite");
  }
  // Equal limits are accepted and pin the zoom. Both checks come before the event and the setters,
  // so a refused call leaves the old limits in place.
  if (minZoom > maxZoom) {
    throw KVTException("NSRangeException", "minZoom was greater than maxZoom");
  }
  reportMapInstanceEvent(kEventSetMinMaxZoom);
  map_->gestureHandlerView()->setMinZoom(minZoom);
  map_->gestureHandlerView()->setMaxZoom(maxZoom);
}

void KVTMapView::setCameraTargetBounds(std::shared_ptr<KVTCoordinateBounds> bounds) {
  cameraTargetBounds_ = std::move(bounds);
  reportMapInstanceEvent(kEventCameraTargetBounds);
  // Sent unchanged when the bounds are null, in place of a restricting area.
  KVTCameraAreaRestriction area = KVTCameraAreaRestriction::invalid();
  if (cameraTargetBounds_ != nullptr) {
    const auto southWest = cameraTargetBounds_->southWest();
    const auto northEast = cameraTargetBounds_->northEast();
    const auto centre = cameraTargetBounds_->center();
    // Negative when the east edge has the smaller longitude. From 170 to -170 the difference is
    // -340, and adding 360 gives the true span of 20 degrees.
    double longitudeSpan = northEast.longitude - southWest.longitude;
    // Bounds across the antimeridian.
    if (longitudeSpan < 0) longitudeSpan += 360;
    area = {centre.latitude, centre.longitude, northEast.latitude - southWest.latitude,
            longitudeSpan};
  }
  map_->gestureHandlerView()->setCameraAreaRestriction(area);
}

// ----- Projections

std::shared_ptr<KVTProjection> KVTMapView::projectionWithVectorCamera(
    kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) const {
  // The projection takes a non-const logger, hence the const cast. shared_from_this needs the view
  // to be owned by a shared_ptr.
  auto self = std::const_pointer_cast<KVTMapView>(
      std::static_pointer_cast<const KVTMapView>(shared_from_this()));
  return KVTProjection::initWithCamera(std::move(camera), padding_,
                                       std::static_pointer_cast<KVTMapInstanceEventLogger>(self));
}

// Describes the stored camera_, not the state the engine's camera happened to have: the copy gets
// the view's present size and camera_'s position before use. Without a map the projection is still
// created, with a null camera.
std::shared_ptr<KVTProjection> KVTMapView::projection() const {
  const_cast<KVTMapView*>(this)->reportMapInstanceEvent(kEventProjection);
  auto camera = map_ != nullptr ? map_->gestureHandlerView()->viewCameraCopy() : nullptr;
  if (camera != nullptr && camera_ != nullptr) {
    const double scale = platform::uikit::Screen::mainScreen().scale();
    const Rect view = bounds();
    // The render target is sized in pixels while bounds are in points; 375 points at a scale of 3
    // give 1125.
    camera->render_target()->SetSize(static_cast<int32_t>(view.size.width * scale),
                                     static_cast<int32_t>(view.size.height * scale));
    auto position = camera_->cameraPosition();
    auto& layer = map_->gestureHandlerView()->mapLayer();
    auto presented = layer.presentationLayer();
    // Look-ahead is read from the layer's key and not from camera_. The presentation layer holds
    // the value on screen during an animation; the model layer serves when there is none.
    position.look_ahead = static_cast<float>(
        (presented != nullptr ? *presented : static_cast<platform::quartzcore::Layer&>(layer))
            .valueForKey(kCameraLookAhead)
            .toNumber());
    camera->SetCameraPosition(position);
  }
  return projectionWithVectorCamera(std::move(camera));
}

// Answers for a camera that need not be shown, by changing a copy of the engine's camera, so the
// map does not move. The copy's render target keeps the size it came with.
std::shared_ptr<KVTProjection> KVTMapView::projectionForCamera(const CameraRef& camera) const {
  if (camera == nullptr || map_ == nullptr) return nullptr;
  auto engine = map_->gestureHandlerView()->viewCameraCopy();
  if (engine == nullptr) return nullptr;
  engine->SetCameraPosition(camera->cameraPosition());
  return projectionWithVectorCamera(std::move(engine));
}

// Targets are compared as whole world units, so differences too small to reach another unit count
// as equal. One unit is 360 / 2^30, about 3.4e-7 degrees of longitude.
bool KVTMapView::areEqualForRenderingPosition(const KVTCameraPosition& a,
                                              const KVTCameraPosition& b) {
  const KVTPoint2D pa = KVTPoint2DMakeWithCLCoordinate(a.target());
  const KVTPoint2D pb = KVTPoint2DMakeWithCLCoordinate(b.target());
  constexpr double kEpsilon = 1e-12;
  return pa.x == pb.x && pa.y == pb.y && std::abs(double{a.zoom()} - b.zoom()) < kEpsilon &&
         std::abs(a.bearing() - b.bearing()) < kEpsilon &&
         std::abs(a.viewingAngle() - b.viewingAngle()) < kEpsilon;
}

// ----- Pans from an external display

void KVTMapView::didBeginCarPlayPanGesture() {
  KVTRequireMainThread();
  if (settings_ == nullptr || !settings_->scrollGestures()) return;
  const Rect b = map_->gestureHandlerView()->bounds();
  // The gesture reports movement but no touch point, so the pan is given a made-up finger that
  // starts at the centre of the view.
  carPlayPanLocation_ = {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  map_->gestureHandlerView()->beginPanAtLocation(carPlayPanLocation_);
}

void KVTMapView::didUpdateCarPlayPanGestureWithTranslation(
    platform::coregraphics::Point translation, platform::coregraphics::Point velocity) {
  KVTRequireMainThread();
  if (settings_ == nullptr || !settings_->scrollGestures()) return;
  // Each translation is added to the last location and so counts as the step since the previous
  // call. Two steps of 5 move the point by 10.
  carPlayPanLocation_.x += translation.x;
  carPlayPanLocation_.y += translation.y;
  map_->gestureHandlerView()->updatePanWithLocation(carPlayPanLocation_);
}

void KVTMapView::didEndCarPlayPanGestureWithVelocity(platform::coregraphics::Point velocity) {
  KVTRequireMainThread();
  if (settings_ == nullptr || !settings_->scrollGestures()) return;
  map_->gestureHandlerView()->endPanAtLocation(carPlayPanLocation_, velocity);
}

// ----- The drawn camera

void KVTMapView::updateWithCamera(std::optional<kvtcore::vector::CameraPosition> position) {
  if (!position.has_value()) return;
  auto camera = KVTCameraPosition::initWithCameraPosition(*position);
  // An equal camera is dropped, so repeated frames and a camera already stored by setCamera cause
  // no callbacks.
  if (camera == nullptr || (camera_ != nullptr && camera_->isEqual(camera.get()))) return;
  // Raised before the new camera is stored, so a delegate that reads camera() in will-move still
  // gets the old one.
  if (duringGesture_ && updateToCameraState(2)) raiseWillMove(true);
  internalSetCamera(camera);
  if (forward_ == nullptr) return;
  forward_->call(&KVTMapViewDelegate::mapViewDidChangeCameraPosition,
                 KVTMapViewDelegate::Method::kMapViewDidChangeCameraPosition, *this, camera_);
}

void KVTMapView::updateWithMatchingCamera() {
  // The order of the tests matters. While a movement is running the state is left alone, so a
  // later match can still announce idle; once idle, updateToCameraState returns false and the
  // callback is not repeated.
  if (cameraMovementCounter_ != 0 || !updateToCameraState(0) || forward_ == nullptr) return;
  forward_->call(&KVTMapViewDelegate::mapViewIdleAtCameraPosition,
                 KVTMapViewDelegate::Method::kMapViewIdleAtCameraPosition, *this,
                 camera_ != nullptr ? camera_->copy() : nullptr);
}

void KVTMapView::addBehavior(
    const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>& behavior) {
  if (map_ != nullptr) map_->addBehavior(behavior);
}

void KVTMapView::removeBehavior(
    const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>& behavior) {
  if (map_ != nullptr) map_->removeBehavior(behavior);
}

void KVTMapView::mapDidMoveFromCameraPosition(KVTMapRendering&, const CameraPosition& from,
                                              const CameraPosition& to, uint64_t reason) {
  const bool gesture = reason != 0;
  // A run of moves of one kind tells the delegate once, and a switch between program and gesture
  // tells it again. The new camera is not stored here; updateWithCamera does that.
  if (updateToCameraState(gesture ? 2 : 1)) raiseWillMove(gesture);
  if (auto companion = navigationCompanion_.lock()) companion->cameraDidMoveFrom(from, to, reason);
  if (settings_ != nullptr) {
    settings_->didMoveToCameraPosition(KVTCameraPosition::initWithCameraPosition(to));
  }
}

void KVTMapView::mapGesturesWillStart(KVTMapRendering&, int gestureType) {
  if (gestureType == 0) {
    // Starting a gesture is not yet a move. The flag makes updateWithCamera raise will-move with
    // the gesture mark once the camera really changes.
    duringGesture_ = true;
    if (auto companion = navigationCompanion_.lock()) companion->gestureWillStart();
    // A user moving the map makes the first load slower than it would be.
    markReadinessMeasurementsInterrupted();
  }
}

void KVTMapView::mapGesturesDidEnd(KVTMapRendering&, int gestureType) {
  if (gestureType != 0) return;
  duringGesture_ = false;
  if (auto companion = navigationCompanion_.lock()) companion->gestureDidEnd();
}

void KVTMapView::mapCameraMovementWillStart(KVTMapRendering&, int type, uint64_t) {
  // A zoom step is a gesture even when no touch is down any more.
  if (type == 3 && updateToCameraState(2)) raiseWillMove(true);
  // Movements may overlap, so they are counted rather than flagged; idle waits until the count is
  // back at 0.
  ++cameraMovementCounter_;
}

void KVTMapView::mapCameraMovementDidEnd(KVTMapRendering&, int, uint64_t) {
  // An end without a start is ignored. A negative count would not equal 0 and would keep
  // updateWithMatchingCamera from reporting idle.
  if (cameraMovementCounter_ <= 0) return;
  if (--cameraMovementCounter_ == 0 && entityProvider_ != nullptr) {
    entityProvider_->resetIdleState();
  }
}

// ----- Geometry camera messages

ZRCRef<KVTx_ZJGEOMCamera> KVTMapView::zjGEOMCamera() const {
  KVTRequireMainThread();
  return kvtcore::utils::ZJGEOMCameraFromCamera(
      map_ != nullptr ? map_->gestureHandlerView()->viewCamera() : nullptr);
}

void KVTMapView::updateCameraWithZJGEOMCamera(const KVTx_ZJGEOMCamera& camera, bool animated) {
  KVTRequireMainThread();
  const KVTx_ZJGEOMLocation* location = camera.location();
  // Without a location there is no target, so the message is ignored. From a usable message only
  // latitude, longitude and zoom are read.
  if (location == nullptr) return;
  auto update = KVTCameraUpdate::setCamera(KVTCameraPosition::cameraWithLatitude(
      location->latitude(), location->longitude(),
      kvtcore::utils::KVTCameraZoomLevelFromZJGEOMCamera(camera)));
  if (animated) {
    animateWithCameraUpdate(update);
  } else {
    moveCamera(update);
  }
}
