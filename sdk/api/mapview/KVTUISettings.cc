/*
 * Holds the host's choices for the map's gestures and on-map controls, and passes them on to the
 * map's gesture handler and to a settings view laid over the map. Gesture switches change a local
 * bit set first, which reaches the handler at once or, while the shadow mask is on, when that mask
 * is lifted. Updates on camera, map type, credits and indoor focus flow in from the map view and
 * are turned into calls on the settings view. Taps on the controls come back through the settings
 * view's delegate, are logged, and then act on the map view or its layer. Objects must be made
 * through the factory, because set-up ends with a step that needs a shared owner.
 */
#include "sdk/api/mapview/KVTUISettings.h"

#include "mapview/KVTBlockingGestureRecognizer.h"
#include "mapview/KVTMapRendering.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/control.h"
#include "sdk/api/mapview/KVTMapLayer.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/values/KVTIndoorBuilding.h"
#include "sdk/api/values/KVTUsageEvents.h"
#include "sdk/errors/main_thread.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/startup/KVTServices.h"

#include <utility>

namespace kvt_ui_settings {

// Usage events of the controls.
constexpr int32_t kCompassTapped = 1400;
constexpr int32_t kCompassOff = 1401;
constexpr int32_t kMyLocationButtonOff = 1402;
constexpr int32_t kCompassOn = 1404;
constexpr int32_t kMyLocationButtonOn = 1405;
constexpr int32_t kMyLocationButtonTapped = 1407;
constexpr int32_t kLogoTapped = 1408;
constexpr int32_t kIndoorPickerOn = 1802;
constexpr int32_t kIndoorPickerOff = 1803;

// A type other than these four, 3 for example, is handled in updateViewForMapTypeAndStyle like a
// normal map without a style: no light text, and credits as the host wants them.
constexpr uint32_t kMapTypeNormal = 1;
constexpr uint32_t kMapTypeSatellite = 2;
constexpr uint32_t kMapTypeHybrid = 4;
constexpr uint32_t kMapTypeNone = 5;

// The my-location button zooms in to street level (the deepest zoom less 6) from a view
// wider than a city.
constexpr float kMyLocationZoomThreshold = 10;
constexpr float kMyLocationZoom = kKVTMaxZoomLevel - 6;

constexpr double kRadiansPerDegree = 0.017453292519943295;

}  // namespace kvt_ui_settings

namespace kus = kvt_ui_settings;

std::shared_ptr<KVTUISettingsPaddingView>
KVTUISettingsPaddingView::initWithFrame(const platform::uikit::Rect& frame) {
  return std::make_shared<KVTUISettingsPaddingView>(frame);
}

// A hit on a subview is returned unchanged; only a hit on the padding view itself becomes null, so
// that the search for a target can go on to what lies beneath.
std::shared_ptr<platform::uikit::View>
KVTUISettingsPaddingView::hitTest(platform::uikit::Point point) {
  auto hit = View::hitTest(point);
  // The empty area belongs to the map under it.
  return hit.get() == this ? nullptr : hit;
}

std::shared_ptr<KVTUISettings>
KVTUISettings::initWithMapView(const std::shared_ptr<KVTMapView>& mapView,
                               std::shared_ptr<KVTMapRendering> map) {
  auto settings = std::make_shared<KVTUISettings>(Private{}, mapView, std::move(map));
  // This has to follow make_shared: shared_from_this works only once a shared_ptr owns the object,
  // so the constructor could not register it as a delegate.
  settings->finishInitialization();
  return settings;
}

KVTUISettings::KVTUISettings(Private, const std::shared_ptr<KVTMapView>& mapView,
                             std::shared_ptr<KVTMapRendering> map)
    : mapView_(mapView), map_(std::move(map)) {
  // The handler's whole bit set is copied, including any bits outside the public masks, because
  // later calls write localGestures_ back whole and would otherwise clear them.
  if (map_ != nullptr) localGestures_ = map_->gestureHandlerView()->gestures();
  settingsView_ = KVTUISettingsView::init();
  settingsView_->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                                     platform::uikit::kAutoresizingFlexibleHeight);
  paddingView_ = KVTUISettingsPaddingView::initWithFrame({});
  paddingView_->addSubview(settingsView_);
  if (mapView != nullptr) {
    // Type and style are only stored here; finishInitialization applies them to the view.
    mapType_ = mapView->mapType();
    styled_ = mapView->isUsingCustomStyle();
  }
}

KVTUISettings::~KVTUISettings() {
  if (blockingGestureRecognizer_ == nullptr) return;
  // The recognizer was added to the map view and has this object as its delegate, so it is taken
  // off there, provided the view still exists.
  if (auto view = mapView()) view->removeGestureRecognizer(blockingGestureRecognizer_);
}

void KVTUISettings::finishInitialization() {
  settingsView_->setDelegate(
      std::static_pointer_cast<KVTUISettingsViewDelegate>(shared_from_this()));
  updateGestureBlocking();
  // Called directly, since didUpdateMapType returns early when type and style equal the values the
  // constructor stored.
  updateViewForMapTypeAndStyle();
}

// ----- Gestures

uint32_t KVTUISettings::handlerGestures() const {
  return map_ != nullptr ? map_->gestureHandlerView()->gestures() : 0;
}

bool KVTUISettings::scrollGestures() const {
  KVTRequireMainThread();
  return (localGestures_ & kScrollGestureBits) != 0;
}
void KVTUISettings::setScrollGestures(bool enabled) {
  KVTRequireMainThread();
  setGestureBits(kScrollGestureBits, enabled);
}

bool KVTUISettings::zoomGestures() const {
  KVTRequireMainThread();
  // The whole mask must be set for zoom to read as on. Scroll, tilt and rotate read as on with a
  // single bit of theirs.
  return (localGestures_ & kZoomGestureBits) == kZoomGestureBits;
}
void KVTUISettings::setZoomGestures(bool enabled) {
  KVTRequireMainThread();
  setGestureBits(kZoomGestureBits, enabled);
}

bool KVTUISettings::tiltGestures() const {
  KVTRequireMainThread();
  return (localGestures_ & kTiltGestureBits) != 0;
}
void KVTUISettings::setTiltGestures(bool enabled) {
  KVTRequireMainThread();
  setGestureBits(kTiltGestureBits, enabled);
}

bool KVTUISettings::rotateGestures() const {
  KVTRequireMainThread();
  return (localGestures_ & kRotateGestureBits) != 0;
}
void KVTUISettings::setRotateGestures(bool enabled) {
  KVTRequireMainThread();
  setGestureBits(kRotateGestureBits, enabled);
}

void KVTUISettings::setAllGesturesEnabled(bool enabled) {
  KVTRequireMainThread();
  setGestureBits(kAllGestureBits, enabled);
}

// The getters read localGestures_, so a change shows there at once even during a drag. For
// example, setScrollGestures(false) under the shadow mask alters only the local bits;
// disableShadowGestureMask then writes them to the handler, and scrolling stays off.
void KVTUISettings::setGestureBits(uint32_t bits, bool enabled) {
  localGestures_ = enabled ? (localGestures_ | bits) : (localGestures_ & ~bits);
  // A drag in progress keeps the public gestures off; they come back when it ends.
  if (!useShadowGestureBits_ && map_ != nullptr)
    map_->gestureHandlerView()->setGestures(localGestures_);
  updateGestureBlocking();
}

bool KVTUISettings::allowScrollGesturesDuringRotateOrZoom() const {
  KVTRequireMainThread();
  return map_ != nullptr && map_->gestureHandlerView()->allowPanDuringRotateOrZoom();
}

void KVTUISettings::setAllowScrollGesturesDuringRotateOrZoom(bool allow) {
  KVTRequireMainThread();
  if (map_ != nullptr) map_->gestureHandlerView()->setAllowPanDuringRotateOrZoom(allow);
}

void KVTUISettings::setConsumesGesturesInView(bool consumes) {
  KVTRequireMainThread();
  consumesGesturesInView_ = consumes;
  updateGestureBlocking();
}

// Turns the public gestures off in the handler without touching localGestures_, so the host's
// getters keep their answers and disableShadowGestureMask has something to restore. Calls do not
// nest: a second enable does nothing, and one disable ends the mask.
void KVTUISettings::enableShadowGestureMask() {
  if (useShadowGestureBits_) return;
  useShadowGestureBits_ = true;
  if (map_ != nullptr)
    map_->gestureHandlerView()->setGestures(map_->gestureHandlerView()->gestures() &
                                            ~kAllGestureBits);
  updateGestureBlocking();
}

void KVTUISettings::disableShadowGestureMask() {
  if (!useShadowGestureBits_) return;
  useShadowGestureBits_ = false;
  if (map_ != nullptr) map_->gestureHandlerView()->setGestures(localGestures_);
  updateGestureBlocking();
}

// Adds or removes the blocking recognizer to match the current state. It must run after each
// change to consumesGesturesInView_, the shadow flag or the handler's bits, and repeated calls
// with nothing changed have no effect.
void KVTUISettings::updateGestureBlocking() {
  // The shadow flag counts by itself because the mask has cleared the handler's public bits.
  // Judged by those bits alone, the recognizer would be removed in the middle of a drag.
  const bool wanted = consumesGesturesInView_ &&
                      (useShadowGestureBits_ || (handlerGestures() & kAllGestureBits) != 0);
  auto view = mapView();
  if (wanted && blockingGestureRecognizer_ == nullptr && view != nullptr) {
    blockingGestureRecognizer_ = KVTBlockingGestureRecognizer::init();
    // With both flags off, the recognizer neither holds back the end of a touch nor cancels
    // touches already delivered to the view.
    blockingGestureRecognizer_->setDelaysTouchesEnded(false);
    blockingGestureRecognizer_->setCancelsTouchesInView(false);
    blockingGestureRecognizer_->setDelegate(
        std::static_pointer_cast<platform::uikit::GestureRecognizerDelegate>(shared_from_this()));
    view->addGestureRecognizer(blockingGestureRecognizer_);
  } else if (!wanted && blockingGestureRecognizer_ != nullptr) {
    if (view != nullptr) view->removeGestureRecognizer(blockingGestureRecognizer_);
    // The pointer is dropped even when the map view is gone, so a non-null pointer keeps meaning
    // that a recognizer is installed.
    blockingGestureRecognizer_.reset();
  }
}

bool KVTUISettings::gestureRecognizerShouldReceiveTouch(platform::uikit::GestureRecognizer&,
                                                        const platform::uikit::Touch& touch) {
  // A touch is left alone when it passes a scrolling scroll view on its way up to the map view
  // (the interface kit layer has none), and when it lands on a control, the on-map buttons
  // among them: their taps are recognised beside the map's, and would be swallowed here.
  for (auto view = touch.view(); view != nullptr; view = view->superview()) {
    // The walk starts at the touched view and climbs through its superviews, so a touch on a label
    // inside a button is caught when the loop reaches the button.
    if (dynamic_cast<const platform::uikit::Control*>(view.get()) != nullptr) return false;
  }
  return true;
}

// ----- Controls

void KVTUISettings::setCompassButton(bool enabled) {
  KVTRequireMainThread();
  // Compared with the field and not with the panel: while a companion shows the compass, the
  // panel's own switch is not updated and could give an outdated answer.
  if (enabled == compassButton_) return;
  compassButton_ = enabled;
  // A navigation companion shows its own compass in place of the panel's.
  auto view = mapView();
  if (auto companion = view != nullptr ? view->internalNavSDKDelegate() : nullptr) {
    companion->setNavigationCompassEnabled(enabled);
  } else {
    settingsView_->setCompassButton(enabled);
  }
  reportEvent(enabled ? kus::kCompassOn : kus::kCompassOff);
}

bool KVTUISettings::compassButtonHiddenWhenNorth() const {
  KVTRequireMainThread();
  return settingsView_->compassButtonHiddenWhenNorth();
}

void KVTUISettings::setCompassButtonHiddenWhenNorth(bool hidden) {
  KVTRequireMainThread();
  settingsView_->setCompassButtonHiddenWhenNorth(hidden);
}

bool KVTUISettings::myLocationButton() const {
  KVTRequireMainThread();
  return settingsView_->myLocationButton();
}

void KVTUISettings::setMyLocationButton(bool enabled) {
  KVTRequireMainThread();
  if (enabled == settingsView_->myLocationButton()) return;
  settingsView_->setMyLocationButton(enabled);
  reportEvent(enabled ? kus::kMyLocationButtonOn : kus::kMyLocationButtonOff);
}

bool KVTUISettings::indoorPicker() const {
  KVTRequireMainThread();
  return settingsView_->indoorPicker();
}

void KVTUISettings::setIndoorPicker(bool enabled) {
  KVTRequireMainThread();
  if (enabled == settingsView_->indoorPicker()) return;
  settingsView_->setIndoorPicker(enabled);
  if (!enabled) {
    reportEvent(kus::kIndoorPickerOff);
    return;
  }
  reportEvent(kus::kIndoorPickerOn);
  // Show the focused building's active level at once rather than at its next change.
  const auto state = indoorState();
  // lastBuilding_ is kept up to date while the picker is off too, which is what makes this
  // immediate display possible. With no focused building there is nothing to show yet.
  if (lastBuilding_ == nullptr || state == nullptr) return;
  const uint64_t index = lastBuilding_->levelIndexForIndoorID(
      state->activeLevelIDForBuildingID(lastBuilding_->indoorID()));
  // The active level may not belong to the building's list, and the index is used unchecked just
  // below. With three levels, 0 to 2 pass, while 3 and the not-found value leave the picker as it
  // is.
  if (index == kKVTIndoorLevelIndexNotFound || index >= lastBuilding_->levels().size()) return;
  settingsView_->updateFocusedBuilding(lastBuilding_, lastBuilding_->levels()[index], state);
}

void KVTUISettings::setOrbanoLogoButton(bool shown) {
  KVTRequireMainThread();
  orbanoLogoButton_ = shown;
  updateOrbanoLogoButton();
}

void KVTUISettings::setOrbanoLogoButtonInternal(bool shown) {
  orbanoLogoButtonInternal_ = shown;
  updateOrbanoLogoButton();
}

void KVTUISettings::updateOrbanoLogoButton() {
  // Both switches must be on. If the host asks for the logo but the internal switch is off, it
  // stays hidden, and it appears once the internal switch turns on, without the host asking again.
  settingsView_->setOrbanoLogoButton(orbanoLogoButton_ && orbanoLogoButtonInternal_);
}

void KVTUISettings::setCopyrightTextHidden(bool hidden) {
  KVTRequireMainThread();
  if (hidden == copyrightTextHidden_) return;
  copyrightTextHidden_ = hidden;
  // The field keeps the host's wish, while the view gets the effective state. On an empty map,
  // passing false is remembered but the text stays hidden until updateViewForMapTypeAndStyle runs
  // for another type.
  settingsView_->setCopyrightTextHidden(hidden || mapType_ == kus::kMapTypeNone);
}

platform::uikit::Rect KVTUISettings::safeViewport() const {
  return settingsView_->safeViewport();
}

// ----- Updates from the map view

void KVTUISettings::didMoveToCameraPosition(const std::shared_ptr<KVTCameraPosition>& camera) {
  if (camera == nullptr) return;
  // The camera gives degrees and the view takes radians: a bearing of 90 is passed as about 1.571.
  settingsView_->updateBearing(camera->bearing() * kus::kRadiansPerDegree);
}

void KVTUISettings::didUpdateMapType(uint32_t mapType, bool styled) {
  if (mapType == mapType_ && styled == styled_) return;
  mapType_ = mapType;
  styled_ = styled;
  updateViewForMapTypeAndStyle();
}

void KVTUISettings::updateViewForMapTypeAndStyle() {
  // Imagery and custom styles are dark under the text.
  settingsView_->setLightTextOnDarkBackground(mapType_ == kus::kMapTypeSatellite ||
                                              mapType_ == kus::kMapTypeHybrid ||
                                              (mapType_ == kus::kMapTypeNormal && styled_));
  if (mapType_ == kus::kMapTypeNone) {
    // An empty map credits nobody.
    settingsView_->updateVisibleCopyrights(std::nullopt, std::nullopt, -1);
    settingsView_->setCopyrightTextHidden(true);
  } else {
    settingsView_->setCopyrightTextHidden(copyrightTextHidden_);
  }
}

void KVTUISettings::didUpdateVisibleCopyrights(Strings copyrights, Strings imageryCopyrights,
                                               int32_t copyrightYear) {
  // Credits that arrive while the map is empty are dropped, or they would refill what
  // updateViewForMapTypeAndStyle has just cleared.
  if (mapType_ == kus::kMapTypeNone) return;
  settingsView_->updateVisibleCopyrights(std::move(copyrights), std::move(imageryCopyrights),
                                         copyrightYear);
}

void KVTUISettings::didUpdateFocusedBuilding(std::shared_ptr<KVTIndoorBuilding> building,
                                             std::shared_ptr<KVTIndoorLevel> activeLevel) {
  if (building != nullptr) {
    settingsView_->updateFocusedBuilding(building, std::move(activeLevel), indoorState());
  } else {
    settingsView_->clearIndoorPicker();
  }
  // Stored last because the building is moved from here. A null is stored as well, so that turning
  // the picker on later does not bring up a building that has lost focus.
  lastBuilding_ = std::move(building);
}

// ----- Taps

void KVTUISettings::didTapCompassButton() {
  reportEvent(kus::kCompassTapped);
  if (auto view = mapView()) view->didTapCompassButton();
}

void KVTUISettings::controlFramesDidChange() {
  if (map_ == nullptr || map_->labelsEntityProvider() == nullptr) return;
  std::vector<platform::uikit::Rect> frames = settingsView_->controlFrames();
  for (platform::uikit::Rect& frame : frames) {
    // The frames are in the settings view's coordinates, and the label provider gets them in those
    // of the map's host view.
    frame = settingsView_->convertRectToView(frame, map_->hostView());
  }
  map_->labelsEntityProvider()->setLabelExclusionFrames(frames);
}

void KVTUISettings::didTapMyLocationButton() {
  reportEvent(kus::kMyLocationButtonTapped);
  const auto view = mapView();
  if (view == nullptr) return;
  if (const auto& forward = view->forward()) {
    // A true result means the host has dealt with the tap, and the camera is left alone. The
    // location is asked for only after this, so a handled tap does not log a location query.
    if (forward->call(&KVTMapViewDelegate::didTapMyLocationButtonForMapView,
                      KVTMapViewDelegate::Method::kDidTapMyLocationButtonForMapView, *view)) {
      return;
    }
  }
  const std::optional<Coordinate> location = myLocation();
  auto layer = std::dynamic_pointer_cast<KVTMapLayer>(view->layer());
  if (!location.has_value() || layer == nullptr) return;
  const auto camera = view->camera();
  // The camera values are set inside one transaction so that they take effect together as a single
  // move. The bearing is not touched.
  platform::quartzcore::Transaction::begin();
  layer->setCameraLatitude(location->latitude);
  layer->setCameraLongitude(location->longitude);
  layer->setCameraViewingAngle(0);
  // The test is strict: a view at zoom 8 is brought to kMyLocationZoom, while one at exactly 10,
  // or closer in, keeps its zoom.
  if (camera != nullptr && camera->zoom() < kus::kMyLocationZoomThreshold) {
    layer->setCameraZoomLevel(kus::kMyLocationZoom);
  }
  platform::quartzcore::Transaction::commit();
}

void KVTUISettings::didTapLogoButton() {
  reportEvent(kus::kLogoTapped);
  const auto view = mapView();
  if (view == nullptr || view->camera() == nullptr) return;
  KVTServices::openMapsAt(*view->camera());
}

std::optional<KVTUISettings::Coordinate> KVTUISettings::myLocation() const {
  auto view = mapView();
  // Asked once: each ask is a usage event.
  const auto location = view != nullptr ? view->myLocation() : std::nullopt;
  if (!location.has_value()) return std::nullopt;
  return location->coordinate;
}

std::shared_ptr<KVTIndoorState> KVTUISettings::indoorState() const {
  return map_ != nullptr ? map_->indoorState() : nullptr;
}

void KVTUISettings::reportEvent(int32_t eventType) {
  if (auto view = mapView()) {
    view->reportMapInstanceEvent(eventType);
  } else {
    // Without a map view there is no instance to log against, so the event goes to the active
    // services instead of being lost.
    KVTReportUsageEventToActiveServices(eventType);
  }
}
