/*
 * Adapts the shared panorama view, camera layer and render layer to an owner that places markers,
 * zooms with a tap-drag and wants to know when tiles have settled. The camera layer stores tilt,
 * fov and zoom and derives pitch and vertical field of view from them; gestures write its zoom,
 * and copyToProto exports what is on screen. drawFrame polls the tile counts, refreshes the marker
 * icons and then hands over to the base view. Marker membership (markers_) is kept apart from what
 * is drawn (markerRenderInfos_), so an icon can be dropped and rebuilt without forgetting its
 * marker. Hide flags reach the engine through the render layer's display(), which asks the view
 * for the final opacities.
 */
#include "panorama/KVTJetloIVGLView.h"

#include "geo/imagery/viewer/render/api/icon_manager.h"
#include "geo/imagery/viewer/render/api/renderer.h"
#include "model/geometry/kvt_coordinate.h"
#include "panorama/services/icon_service.h"
#include "panorama/services/platform_context.h"
#include "panorama/services/tile_service.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/device.h"
#include "platform/uikit/gesture_long_press.h"
#include "platform/uikit/gesture_pinch.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/values/KVTUsageEvents.h"
#include "sdk/app/application_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace api = geo_imagery_viewer::api;
namespace qc = platform::quartzcore;
namespace ui = platform::uikit;
using kvtcore::pavora::CameraPosition;
using platform::quartzcore::LayerValue;
using State = platform::uikit::GestureRecognizerState;

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr float kRadiansToDegrees = 57.29578f;
// Below the camera's eye, so the marker stands on the ground.
constexpr double kMarkerBelowCameraMeters = 2.8;
// Consecutive checks without pending tiles before rendering counts as finished; the check that
// first sees none is one of them.
constexpr int32_t kTilesRenderedChecks = 3;
constexpr int32_t kMarkerAddedEvent = 2101;
constexpr int32_t kMarkerRemovedEvent = 2102;
// The tap-drag: sideways movement that cancels it, downward movement that starts it, and the
// points of drag per unit of zoom.
constexpr double kTapDragBlockPoints = 10;
constexpr double kTapDragStartPoints = 3;
// A drag of 40 points changes the zoom by 0.5.
constexpr float kTapDragPointsPerZoom = 80;

// Pixels per point of the main screen, for engine calls that take pixels.
double Screen() {
  return ui::Screen::mainScreen().scale();
}

// Maps an angle into [0, 360). The inner fmod keeps the sign of v, so a turn is added before the
// second: -30 becomes 330, and 725 becomes 5, then 365, then 5 again.
double Wrap360(double v) {
  if (v >= 0 && v < 360) return v;
  return std::fmod(std::fmod(v, 360) + 360, 360);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Camera layer

const std::set<std::string, std::less<>>& KVTJetloIVCameraLayerPropertyKeys() {
  // Allocated once and never freed, so the returned reference stays valid even while other statics
  // are destroyed at exit. The transparent comparator lets a string_view be looked up without
  // building a string.
  static const auto* keys = new std::set<std::string, std::less<>>{
      "latitude", "longitude", "altitude",    "heading",      "pitch", "tilt",
      "roll",     "fovY",      "screenWidth", "screenHeight", "fov",   "zoom"};
  return *keys;
}

std::shared_ptr<KVTJetloIVCameraLayer>
KVTJetloIVCameraLayer::initWithCamera(maps_shared::geom::Camera* camera,
                                      std::weak_ptr<IVCameraLayerDelegate> delegate) {
  auto layer = std::make_shared<KVTJetloIVCameraLayer>();
  layer->attachCamera(camera, std::move(delegate));
  return layer;
}

std::shared_ptr<qc::Layer> KVTJetloIVCameraLayer::makeLayerOfSameClass() const {
  return std::make_shared<KVTJetloIVCameraLayer>();
}

const std::set<std::string, std::less<>>& KVTJetloIVCameraLayer::animatedPropertyKeys() const {
  return KVTJetloIVCameraLayerPropertyKeys();
}

// Builds the engine's camera position from the stored values, turning degrees into radians. Stored
// tilt is 90 at the horizon while the engine's pitch is 0 there, hence the shift: a tilt of 120
// gives a pitch of 30 degrees. The qualified base call reads stored values and bypasses the
// derived keys of valueForKey.
CameraPosition KVTJetloIVCameraLayer::position() const {
  const auto number = [this](std::string_view key) {
    return IVCameraLayer::valueForKey(key).toNumber();
  };
  const float pitch = static_cast<float>((number("tilt") - 90) * kDegreesToRadians);
  CameraPosition p(static_cast<float>(number("fov") * kDegreesToRadians),
                   static_cast<float>(number("heading") * kDegreesToRadians), pitch,
                   static_cast<float>(number("zoom")));
  // The vertical field of view depends on the screen's proportions, so it has to be updated before
  // VerticalFovForZoom is read by the callers.
  p.UpdateVerticalFov(static_cast<float>(number("screenWidth")),
                      static_cast<float>(number("screenHeight")));
  return p;
}

LayerValue KVTJetloIVCameraLayer::defaultValueForKey(std::string_view key) const {
  // The public camera's defaults, until the panorama view sets its own.
  if (key == "fov") return LayerValue::number(90);
  if (key == "zoom") return LayerValue::number(1);
  return IVCameraLayer::defaultValueForKey(key);
}

// fovY and pitch are computed on each read from the stored values, so they follow fov, zoom, tilt
// and screen size without being kept in step by hand.
LayerValue KVTJetloIVCameraLayer::valueForKey(std::string_view key) const {
  if (key == "fovY") return LayerValue::number(position().VerticalFovForZoom() * kRadiansToDegrees);
  if (key == "pitch") return LayerValue::number(IVCameraLayer::valueForKey("tilt").toNumber() - 90);
  return IVCameraLayer::valueForKey(key);
}

void KVTJetloIVCameraLayer::setValueForKey(std::string_view key, const LayerValue& value) {
  // Pitch has no storage of its own: writing -10 stores a tilt of 80, and reading pitch back gives
  // -10 again.
  if (key == "pitch") {
    IVCameraLayer::setValueForKey("tilt", LayerValue::number(value.toNumber() + 90));
    return;
  }
  IVCameraLayer::setValueForKey(key, value);
}

// Normalizes the end points of a basic animation before the base layer runs it, so interpolation
// stays in range and headings turn the short way. The passed animation object itself is modified
// for the four paths handled below; other paths go through with their values untouched.
void KVTJetloIVCameraLayer::addAnimation(const std::shared_ptr<qc::Animation>& animation,
                                         std::string_view key) {
  auto basic = std::dynamic_pointer_cast<qc::BasicAnimation>(animation);
  // Other animation kinds, and an animation with neither a key nor an end value, are passed on as
  // they are.
  if (basic == nullptr || (key.empty() && !basic->toValue())) {
    IVCameraLayer::addAnimation(animation, key);
    return;
  }
  const std::string& path = basic->keyPath();
  // A missing end is filled in with the layer's current model value, since both ends are needed to
  // clamp them or to choose the direction of a turn.
  double to = basic->toValue() ? basic->toValue()->toNumber() : valueForKey(path).toNumber();
  double from = basic->fromValue() ? basic->fromValue()->toNumber() : valueForKey(path).toNumber();
  bool changed = true;
  if (path == "fov") {
    from = std::clamp(from, 1.0, 160.0);
    to = std::clamp(to, 1.0, 160.0);
  } else if (path == "zoom") {
    // The casts give std::clamp three arguments of one type, as the zoom limits are floats.
    from = std::clamp(static_cast<float>(from), CameraPosition::kMinZoom, CameraPosition::kMaxZoom);
    to = std::clamp(static_cast<float>(to), CameraPosition::kMinZoom, CameraPosition::kMaxZoom);
  } else if (path == "heading") {
    // Both ends must be wrapped first, or the test for the short way would compare different
    // turns. From 350 to 10 the difference is 340, so from becomes -10 and the camera turns 20
    // degrees; from 10 to 350, to becomes -10 instead. An end may therefore be negative.
    from = Wrap360(from);
    to = Wrap360(to);
    // The short way round: the larger end comes down a turn.
    if (std::abs(from - to) > 180) (from > to ? from : to) -= 360;
  } else if (path == "tilt") {
    from = std::clamp(from, 0.0, 180.0);
    to = std::clamp(to, 0.0, 180.0);
  } else {
    changed = false;
  }
  if (changed) {
    basic->setFromValue(LayerValue::number(from));
    basic->setToValue(LayerValue::number(to));
  }
  IVCameraLayer::addAnimation(basic, key);
}

// Writes the camera as it is shown, so that frames drawn during an animation follow the
// intermediate values and not the final ones. Falls back to this layer when the displayed one is
// of another class. A null camera is ignored.
void KVTJetloIVCameraLayer::copyToProto(maps_shared::geom::Camera* camera) {
  if (camera == nullptr) return;
  // Holds the displayed layer for the whole method, because the raw pointer taken from it below is
  // used to the end.
  const std::shared_ptr<qc::Layer> shown = iv_currentlyDisplayedLayer(*this);
  const auto* layer = dynamic_cast<const KVTJetloIVCameraLayer*>(shown.get());
  if (layer == nullptr) layer = this;
  const CameraPosition p = layer->position();
  const auto number = [layer](std::string_view key) {
    return layer->IVCameraLayer::valueForKey(key).toNumber();
  };
  maps_shared::geom::Rotation* rotation = camera->mutable_rotation();
  rotation->set_heading(p.yaw() * kRadiansToDegrees);
  // Undoes the shift made in position(): pitch 0 is tilt 90.
  rotation->set_tilt(p.pitch() * kRadiansToDegrees + 90);
  rotation->set_roll(static_cast<float>(number("roll")));
  maps_shared::geom::Location* location = camera->mutable_location();
  location->set_altitude(number("altitude"));
  location->set_longitude(number("longitude"));
  location->set_latitude(number("latitude"));
  // The proto takes the vertical angle with zoom already applied; zoom itself is not written.
  camera->set_field_of_view_y(p.VerticalFovForZoom() * kRadiansToDegrees);
  camera->mutable_screen_size()->set_width(static_cast<int32_t>(number("screenWidth")));
  camera->mutable_screen_size()->set_height(static_cast<int32_t>(number("screenHeight")));
}

// ---------------------------------------------------------------------------------------------
// View

std::shared_ptr<KVTJetloIVGLView> KVTJetloIVGLView::initWithFrame(
    const Rect& frame, const PhotoId& photoID,
    std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext>* context,
    const std::shared_ptr<const IVGLViewOptions>& options) {
  return make<KVTJetloIVGLView>(frame, photoID, context, options);
}

KVTJetloIVGLView::~KVTJetloIVGLView() {
  // The observer is removed before the markers go, so no later notification is delivered for this
  // view.
  if (pendingLoadToken_) {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(*pendingLoadToken_);
  }
  clearMarkers();
}

std::shared_ptr<IVCameraLayer> KVTJetloIVGLView::camerLayerWithCamera(Camera* camera) {
  return KVTJetloIVCameraLayer::initWithCamera(camera,
                                               std::weak_ptr<IVCameraLayerDelegate>(self()));
}

std::shared_ptr<IVRenderLayer>
KVTJetloIVGLView::renderLayerWithRenderer(api::Renderer* renderer, api::RenderOptions* options) {
  return KVTJetloIVRenderLayer::initWithRenderer(renderer, options);
}

// The cast is unchecked and relies on camerLayerWithCamera having created the camera layer; a
// change of class there must be matched here.
KVTJetloIVCameraLayer& KVTJetloIVGLView::camera() const {
  return static_cast<KVTJetloIVCameraLayer&>(*cameraLayer());
}

// Connects the view to the icon services, the render layer, the tap-drag recognizer and the tile
// notification. The callbacks hold the view weakly, so neither the recognizer nor the notification
// center keeps it alive, and they do nothing once it is gone.
void KVTJetloIVGLView::setUp() {
  engineIconManager_ = iconManager();
  markers_.clear();
  if (iosPlatformContext() != nullptr) {
    // Stays null when the context's icon service is of another class; renderInfoForMarker then
    // draws no markers.
    iconService_ = dynamic_cast<KVTJetloIconService*>(iosPlatformContext()->GetIconService());
  }
  std::weak_ptr<KVTJetloIVGLView> weakSelf = std::static_pointer_cast<KVTJetloIVGLView>(self());
  // The hook made this view's render layer of the bridge's class.
  static_cast<KVTJetloIVRenderLayer&>(*renderLayer()).setRenderLayerDelegate(weakSelf);
  tapDragGestureRecognizer_ = std::make_shared<ui::LongPressGestureRecognizer>();
  tapDragGestureRecognizer_->addTarget([weakSelf](ui::GestureRecognizer& recognizer) {
    if (auto view = weakSelf.lock()) view->onTapDragGesture(recognizer);
  });
  // One tap has to come before the press, which sets this gesture apart from a plain long press.
  tapDragGestureRecognizer_->setNumberOfTapsRequired(1);
  const auto screen = ui::Screen::mainScreen().bounds();
  // Allows movement as long as the larger screen side, so that dragging does not make the press
  // fail. layoutSubviews narrows this to the view's own size.
  tapDragGestureRecognizer_->setAllowableMovement(std::max(screen.width, screen.height));
  tapDragGestureRecognizer_->setMinimumPressDuration(static_cast<double>(0.1f));
  tapDragGestureRecognizer_->setDelegate(std::weak_ptr<ui::GestureRecognizerDelegate>(self()));
  addGestureRecognizer(tapDragGestureRecognizer_);
  pendingLoadToken_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTJetloPendingLoadNotification, nullptr,
      [weakSelf](const platform::foundation::Notification& notification) {
        if (auto view = weakSelf.lock()) view->handlePendingLoad(notification);
      });
}

void KVTJetloIVGLView::layoutSubviews() {
  IVGLView::layoutSubviews();
  if (tapDragGestureRecognizer_) {
    const Rect f = frame();
    tapDragGestureRecognizer_->setAllowableMovement(std::max(f.size.width, f.size.height));
  }
}

// Looked up on first use and then cached. While the context is missing or of another class the
// result is null, and the next call tries again.
KVTJetloTileService* KVTJetloIVGLView::tileService() {
  if (tileService_ == nullptr) {
    if (auto* context = dynamic_cast<KVTJetloPlatformContext*>(iosPlatformContext())) {
      tileService_ = context->tileService();
    }
  }
  return tileService_;
}

void KVTJetloIVGLView::handlePendingLoad(const platform::foundation::Notification&) {
  checkTileEvents();
}

void KVTJetloIVGLView::checkTileEvents() {
  KVTJetloTileService* tiles = tileService();
  if (tiles == nullptr) return;
  checkTileEventsWithCounts(tiles->GetPendingRootTileRequestCount(),
                            tiles->GetPendingRequestCount());
}

// Turns pending tile counts into one start and one finish report per burst of loading. With counts
// (1, 0) the start is reported; the following checks with (0, 0) take the counter from 3 to 2, 1
// and 0, and the last reports the finish. A request arriving in between cancels the countdown
// without a second start report. The state advances even without a delegate.
void KVTJetloIVGLView::checkTileEventsWithCounts(int32_t root, int32_t nonRoot) {
  std::shared_ptr<KVTJetloIVGLViewDelegate> delegate = jetloDelegate_.lock();
  if (root > 0 || nonRoot > 0) {
    canRaiseDidFinishRenderingEvent_ = false;
    if (!isRenderingTiles_) {
      isRenderingTiles_ = true;
      if (delegate) delegate->jetloIVGLViewDidStartRendering(*this);
    }
  }
  // Draining begins when the last pending tile of any kind is answered. Only non-root requests
  // used to start it, so a render that only ever asked for the root tile never finished.
  const bool pending = root > 0 || nonRoot > 0;
  // The flag records whether requests of either kind were pending at the last check, root tiles
  // included. The countdown is armed on the change from pending to idle, not on each idle check,
  // which would keep resetting it.
  if (pending != hadPendingNonRootTileRequests_) {
    if (!pending) {
      canRaiseDidFinishRenderingEvent_ = true;
      tilesRenderedFrameCount_ = kTilesRenderedChecks;
    }
    hadPendingNonRootTileRequests_ = pending;
  }
  if (isRenderingTiles_ && !pending && canRaiseDidFinishRenderingEvent_) {
    if (--tilesRenderedFrameCount_ <= 0) {
      // The state is settled before the delegate is told, so a handler that leads to another check
      // does not get a second finish report.
      canRaiseDidFinishRenderingEvent_ = false;
      isRenderingTiles_ = false;
      if (delegate) delegate->jetloIVGLViewDidFinishRendering(*this);
    }
  }
}

void KVTJetloIVGLView::drawFrame() {
  // Comes before the early returns: the countdown must go on when there is nothing to draw, or the
  // finish would never be reported for a view at rest.
  checkTileEvents();
  if (KVTIsApplicationInBackground() || !needsDrawFrame()) return;
  if (isScreenBlank_) {
    drawBlankFrame();
    return;
  }
  // Icons are placed before the base view draws, so this frame already shows them at their new
  // distance.
  updateMarkersIfNecessary();
  IVGLView::drawFrame();
}

void KVTJetloIVGLView::setBlankScreen(bool blank) {
  if (blank == isScreenBlank_) return;
  isScreenBlank_ = blank;
  // The flag is read in drawFrame, which skips ticks without a pending frame, so a frame has to be
  // requested for the change to show.
  scheduleFrame();
}

// Brings the view in line with the panorama view the marker now names. A marker naming the owner
// is added, or redrawn if already known; a known marker naming no view is removed. In other cases
// nothing happens. Usage events are sent when membership changes, not on a mere update.
void KVTJetloIVGLView::addOrUpdateMarker(const std::shared_ptr<KVTMarker>& marker) {
  if (marker == nullptr) return;
  const std::shared_ptr<KVTPanoramaView> named = marker->panoramaView();
  const bool known = markers_.contains(marker);
  const bool mine = named != nullptr && named.get() == owner_ && owner_ != nullptr;
  if (!mine && !(named == nullptr && known)) return;
  // Dropping the drawn icon is what applies an update: with no render record, the next drawn frame
  // builds the icon again from the marker's current position and image, even if the camera has not
  // moved.
  removeMarkerFromRendering(marker.get());
  if (mine) {
    if (!known) {
      markers_.insert(marker);
      KVTReportUsageEventToActiveServices(kMarkerAddedEvent);
    }
  } else {
    markers_.erase(marker);
    KVTReportUsageEventToActiveServices(kMarkerRemovedEvent);
  }
  scheduleFrame();
}

void KVTJetloIVGLView::updateMarkersIfNecessary() {
  for (const auto& marker : markers_) updateMarkerIfNecessary(marker);
}

// Keeps one marker's icon in step with the camera. Beyond the maximum distance the icon is removed
// but the marker stays in markers_, so it comes back when the camera returns within range.
void KVTJetloIVGLView::updateMarkerIfNecessary(const std::shared_ptr<KVTMarker>& marker) {
  const auto& location = currentCamera()->location();
  const auto position = marker->position();
  const double d2 = KVTCoordinatesFastDistanceSquared({location.latitude(), location.longitude()},
                                                      {position.latitude, position.longitude});
  const auto it = markerRenderInfos_.find(marker.get());
  // NaN (one coordinate invalid) draws nothing either.
  if (!(d2 <= kMarkerMaxDistanceMeters * kMarkerMaxDistanceMeters)) {
    removeMarkerFromRendering(marker.get());
    return;
  }
  const double d = std::sqrt(d2);
  // The icon's scale and altitude are fixed when it is made, so a changed distance means
  // rebuilding it. The tolerance is so small that in practice only an equal distance keeps the
  // icon.
  if (it != markerRenderInfos_.end() &&
      std::abs(it->second.cameraDistance - d) < std::numeric_limits<double>::epsilon()) {
    return;
  }
  removeMarkerFromRendering(marker.get());
  renderInfoForMarker(marker, d);
}

// Creates the engine icon and records it. Each early return leaves no record, so a marker whose
// image or icon was not available is tried again on the next drawn frame.
void KVTJetloIVGLView::renderInfoForMarker(const std::shared_ptr<KVTMarker>& marker,
                                           double distance) {
  if (engineIconManager_ == nullptr || iconService_ == nullptr) return;
  std::shared_ptr<platform::uikit::Image> image = marker->icon();
  if (image == nullptr) image = KVTMarker::markerImageWithColor(nullptr);
  std::shared_ptr<KVTJetloIconServiceHolder> holder = iconService_->LoadIcon(std::move(image));
  if (holder == nullptr) return;
  const auto position = marker->position();
  const double altitude = currentCamera()->location().altitude() - kMarkerBelowCameraMeters;
  api::IconHandle handle =
      engineIconManager_->AddIcon(position.latitude, position.longitude, altitude, holder->key());
  if (handle == nullptr) return;
  api::IconOptions options;
  // Full size up to 19 meters, then shrinking with distance: at 39 meters 20 / 40 gives 0.5. The
  // added 1 also keeps the divisor above zero when the camera stands on the marker.
  options.set_scale(static_cast<float>(std::min(20.0 / (distance + 1), 1.0)));
  options.set_anchor_offset_x(0.5f);
  options.set_anchor_offset_y(0.0f);
  engineIconManager_->UpdateIcon(handle, options);
  // The holder is stored beside the handle so that it lives as long as the record of the icon
  // drawn with its key.
  markerRenderInfos_[marker.get()] = {std::move(holder), handle, marker, distance};
}

// Does nothing for a marker that is not drawn. The engine's icon is deleted before the record,
// which holds its handle, is erased.
void KVTJetloIVGLView::removeMarkerFromRendering(const KVTMarker* marker) {
  const auto it = markerRenderInfos_.find(marker);
  if (it == markerRenderInfos_.end()) return;
  if (engineIconManager_ && it->second.iconHandle) {
    engineIconManager_->DeleteIcon(it->second.iconHandle);
  }
  markerRenderInfos_.erase(it);
}

void KVTJetloIVGLView::clearMarkers() {
  for (auto& [marker, info] : markerRenderInfos_) {
    if (engineIconManager_ && info.iconHandle) engineIconManager_->DeleteIcon(info.iconHandle);
  }
  markerRenderInfos_.clear();
  markers_.clear();
}

// Offers the tap to the markers first and passes it to the base view if no tappable marker was
// hit. Without a delegate the markers are not tested at all.
void KVTJetloIVGLView::onTapPoint(Point point) {
  std::shared_ptr<KVTJetloIVGLViewDelegate> delegate = jetloDelegate_.lock();
  if (delegate && engineIconManager_) {
    // The view works in points and the pick in pixels: on a screen of scale 3, a tap at (100, 50)
    // is passed as (300, 150), and the 10 points as 30.
    const double s = Screen();
    const api::IconHandle picked =
        engineIconManager_->Pick(*currentCamera(), static_cast<float>(point.x * s),
                                 static_cast<float>(point.y * s), static_cast<float>(10 * s));
    for (const auto& [key, info] : markerRenderInfos_) {
      if (picked == nullptr || info.iconHandle != picked) continue;
      if (info.marker->isTappable()) {
        delegate->jetloIVGLViewDidTapMarker(*this, info.marker);
        // Ends the loop at once, as the delegate's handler may have added or removed markers and
        // so changed the map being walked.
        return;
      }
      break;
    }
  }
  IVGLView::onTapPoint(point);
}

// Reads the layer on screen, not the model, so a gesture that begins during a zoom animation
// continues from the zoom the user sees.
float KVTJetloIVGLView::startZoom() const {
  return static_cast<float>(iv_currentlyDisplayedLayer(camera())->valueForKey("zoom").toNumber());
}

void KVTJetloIVGLView::onPinchGesture(ui::GestureRecognizer& recognizer) {
  if (pauseInteraction()) return;
  auto* pinch = dynamic_cast<ui::PinchGestureRecognizer*>(&recognizer);
  if (pinch == nullptr) return;
  scheduleFrame();
  const State state = recognizer.state();
  if (state == State::kBegan) {
    // Must be read before the animations are removed: afterwards the displayed zoom is the model
    // value, not the one the user saw.
    gestureStartZoom_ = startZoom();
    removeOrientationAnimations();
    setInPinchGesture(true);
    setHadPinchDuringPan(true);
  } else if (state == State::kChanged) {
    qc::Transaction::begin();
    // Without this the layer could animate each zoom change and lag behind the fingers.
    qc::Transaction::setDisableActions(true);
    // The scale is relative to the start of the pinch, so it multiplies the zoom saved then:
    // starting at 2, a scale of 1.5 gives 3.
    camera().setZoom(static_cast<float>(pinch->scale()) * gestureStartZoom_);
    qc::Transaction::commit();
  } else if (state == State::kEnded || state == State::kCancelled) {
    // If a look-around drag is still going on, the mark stays set so that the drag can tell a
    // pinch took place during it.
    if (!inLookAroundGesture()) setHadPinchDuringPan(false);
    setInPinchGesture(false);
  }
}

// Zooms by dragging vertically after a tap. The gesture is undecided until the finger has moved
// more than 3 points up or down, which starts it, or more than 10 sideways, which blocks it until
// the next press. Once started, sideways movement no longer matters.
void KVTJetloIVGLView::onTapDragGesture(ui::GestureRecognizer& recognizer) {
  const Point p = recognizer.locationInView(this);
  const State state = recognizer.state();
  if (state == State::kBegan) {
    gestureStartZoom_ = startZoom();
    tapDragStartPoint_ = p;
    shouldBlockTapDrag_ = false;
    isInTapDragGesture_ = false;
    return;
  }
  if (state != State::kChanged) return;
  // Tested before the vertical movement, so an event that passes both limits blocks the gesture.
  if (!isInTapDragGesture_ && std::abs(p.x - tapDragStartPoint_.x) > kTapDragBlockPoints) {
    shouldBlockTapDrag_ = true;
  }
  if (!shouldBlockTapDrag_ && std::abs(p.y - tapDragStartPoint_.y) > kTapDragStartPoints) {
    isInTapDragGesture_ = true;
  }
  if (!isInTapDragGesture_) return;
  qc::Transaction::begin();
  qc::Transaction::setDisableActions(true);
  // Measured from the start point and start zoom, so errors do not add up between events. From
  // zoom 1, dragging 40 points down asks for 1.5 and 40 points up for 0.5.
  camera().setZoom(static_cast<float>(p.y - tapDragStartPoint_.y) / kTapDragPointsPerZoom +
                   gestureStartZoom_);
  qc::Transaction::commit();
  scheduleFrame();
}

void KVTJetloIVGLView::enableRecognizersWithGestures(uint64_t gestures) {
  IVGLView::enableRecognizersWithGestures(gestures);
  if (tapDragGestureRecognizer_)
    tapDragGestureRecognizer_->setEnabled((gestures & kGesturePinch) != 0);
}

void KVTJetloIVGLView::setGestures(uint64_t gestures) {
  IVGLView::setGestures(gestures);
  // The arrows' opacity depends on whether navigation gestures are on, and that is applied in the
  // render layer's display().
  renderLayer()->setNeedsDisplay();
}

// Here fov and zoom are animated too, and an animation left running would hide the zoom a gesture
// sets.
void KVTJetloIVGLView::removeOrientationAnimations() {
  IVGLView::removeOrientationAnimations();
  camera().removeAnimationForKey("fov");
  camera().removeAnimationForKey("zoom");
}

void KVTJetloIVGLView::finalizePanoTransition() {
  IVGLView::finalizePanoTransition();
  // Ends hiding of the arrows with each finished transition, whoever asked for it.
  setHidesNavArrows(false);
}

void KVTJetloIVGLView::setHidesNavArrows(bool hides) {
  hidesNavArrows_ = hides;
  renderLayer()->setNeedsDisplay();
}

void KVTJetloIVGLView::setHidesRoadLabels(bool hides) {
  hidesRoadLabels_ = hides;
  renderLayer()->setNeedsDisplay();
}

// Either passes the opacity through or forces it to 0; it never raises it. Arrows are hidden too
// when navigation gestures are off, since they could not be followed.
float KVTJetloIVGLView::clampedNavArrowOpacity(float opacity) const {
  return !navigationGestures() || hidesNavArrows_ ? 0.0f : opacity;
}

float KVTJetloIVGLView::clampedRoadLabelOpacity(float opacity) const {
  return hidesRoadLabels_ ? 0.0f : opacity;
}

// ---------------------------------------------------------------------------------------------
// Render layer

std::shared_ptr<KVTJetloIVRenderLayer>
KVTJetloIVRenderLayer::initWithRenderer(api::Renderer* renderer,
                                        api::RenderOptions* renderOptions) {
  auto layer = std::make_shared<KVTJetloIVRenderLayer>();
  // The options are also kept by the layer itself, because display() adjusts them after the base
  // class has run. They are passed as a plain pointer and must stay valid while the layer
  // displays.
  layer->attachRenderer(renderer, renderOptions, {});
  layer->renderOptions_ = renderOptions;
  return layer;
}

std::shared_ptr<qc::Layer> KVTJetloIVRenderLayer::makeLayerOfSameClass() const {
  return std::make_shared<KVTJetloIVRenderLayer>();
}

// Lets the base layer display first and then limits the opacities found in the options, so the
// view's hide flags have the last word. Without a view or options the base result stands.
void KVTJetloIVRenderLayer::display() {
  if (isShutdown()) return;
  IVRenderLayer::display();
  std::shared_ptr<KVTJetloIVGLView> view = renderLayerDelegate_.lock();
  if (view == nullptr || renderOptions_ == nullptr) return;
  renderOptions_->set_ui_nav_arrow_opacity(
      view->clampedNavArrowOpacity(renderOptions_->ui_nav_arrow_opacity()));
  renderOptions_->set_road_label_opacity(
      view->clampedRoadLabelOpacity(renderOptions_->road_label_opacity()));
  // The new opacities become visible with a drawn frame, so one is requested here.
  view->scheduleFrame();
}
