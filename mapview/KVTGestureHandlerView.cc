/*
 * Turns recognizer callbacks into camera changes and lets pan, zoom and rotation glide on after
 * the fingers lift. The touch monitor moves gestureState_ between idle and touches down; from
 * there the first of pinch, rotation or tilt to pass its threshold claims the state, and the other
 * handlers check it before they act. Zoom, rotation and tilt record a start value and write the
 * camera relative to it. At the end a handler leaves a glide value in a dec member,
 * startDeceleration starts a timer, and timerTick feeds the values through the same step methods
 * until stopDeceleration clears them.
 */
#include "mapview/KVTGestureHandlerView.h"

#include "mapview/KVTGestureCamera.h"
#include "model/geometry/kvt_point2d.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/run_loop_mode.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/display_link.h"
#include "platform/quartzcore/media_time.h"
#include "platform/uikit/device.h"
#include "renderer/utils/screen_zoom_level.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <numbers>

using platform::coregraphics::Point;
using platform::uikit::GestureRecognizer;
using platform::uikit::GestureRecognizerState;
using kvtcore::model::Point2D;

namespace kvt_gesture_handler_view {

constexpr double kDegreesPerRadian = 180 / std::numbers::pi;
// Lifting or adding a finger moves the centroid; pan steps this soon after only re-anchor.
constexpr double kPanBlockAfterFingerChange = 0.15;
// Inertia is granted only this soon after the fingers lifted (pinch, rotation) or only this
// long after a finger lifted (pan: lifting one finger of a pinch must not fling the map).
constexpr double kInertiaWindow = 0.2;
// Pan and tap drag share this threshold, since both measure their speed in screen points.
constexpr double kFlingSpeed = 200;  // points per second
constexpr float kPanGlideTime = 0.75f;
constexpr float kPanGlideDamping = 0.9f;
constexpr float kPanGlideMax = 1600;
constexpr double kTiltStart = 14;             // points of two-finger vertical drag
constexpr double kTiltRange = 150;            // points spanning the whole tilt range
constexpr double kRotationStart = 0.0523599;  // 3 degrees
// A drag of 80 points down doubles the scale, which is one zoom level; 160 points give a factor of
// 4, and 40 points up give 2^-0.5, about 0.71.
constexpr double kTapDragPointsPerDoubling = 80;
constexpr size_t kTapDragTrackLimit = 50;

// The numbers are those of UIKit: 1 began, 2 changed, 3 ended, 4 cancelled.
// handlePanGestureWithState switches on them, so that a pan can also be driven without a
// recognizer.
int StateNumber(GestureRecognizerState state) { return static_cast<int>(state); }

// World x repeats every 2^30 units, so any multiple of 2^32 may be dropped; rounds halves away
// from zero first.
int32_t WrapToInt32(double x) {
  // fmod leaves a value smaller than 2^32 in size, which fits int64_t, and the cast through
  // uint32_t folds it modulo 2^32. For example 2147483653 (2^31 + 5) becomes -2147483643. Casting
  // a double beyond the int32_t range directly would be undefined.
  const double r = std::fmod(std::round(x), 4294967296.0);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(r)));
}
int32_t ClampToInt32(double y) {
  // World y does not repeat, so a value out of range stops at the limit instead of wrapping. The
  // clamp has to come before the cast, which is undefined for values that do not fit.
  return static_cast<int32_t>(std::clamp(std::round(y), -2147483648.0, 2147483647.0));
}

bool IsCountedCameraKey(const std::string& key) {
  // animationDidStart and animationDidStop must both use this one list; if they differed,
  // activeCameraAnimationCount_ would drift and the delegate's start and stop calls would no
  // longer pair up.
  static const char* const kKeys[] = {"cameraLatitude",     "cameraLongitude",
                                      "cameraBearing",      "cameraZoomLevel",
                                      "cameraViewingAngle", "cameraCenterOffsetRatioX",
                                      "cameraLookAhead"};
  return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; });
}

}  // namespace kvt_gesture_handler_view

using namespace kvt_gesture_handler_view;

std::shared_ptr<KVTGestureHandlerView> KVTGestureHandlerView::initWithFrame(
    const Rect& frame, std::shared_ptr<KVTDisplayLink> displayLink,
    kvtcore::renderer::Time* externalTime, std::shared_ptr<KVTTimingClock> timingClock,
    uint32_t gestures, bool useKVTDoubleTapGestureRecognizer,
    std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink,
    std::shared_ptr<KVTMetalSharedResources> metalResources,
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  // Without a display link there is no view: the caller gets null and must check for it.
  if (displayLink == nullptr) return nullptr;
  auto view = std::make_shared<KVTGestureHandlerView>(
      frame, KVTVectorMapLayer::create(), std::move(displayLink), externalTime,
      std::move(timingClock), useKVTDoubleTapGestureRecognizer, std::move(offscreenSink),
      std::move(metalResources), std::move(clientParameters));
  // Kept out of the constructor because setUp calls shared_from_this, which works only once a
  // shared_ptr owns the object.
  view->setUp(gestures);
  return view;
}

// The base class gets copies of layer and displayLink because both are needed again: the layer is
// moved into mapLayer_ only after the base is built, and the display link's screen is read in the
// body.
KVTGestureHandlerView::KVTGestureHandlerView(
    const Rect& frame, std::shared_ptr<KVTVectorMapLayer> layer,
    std::shared_ptr<KVTDisplayLink> displayLink, kvtcore::renderer::Time* externalTime,
    std::shared_ptr<KVTTimingClock> timingClock, bool useKVTDoubleTapGestureRecognizer,
    std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink,
    std::shared_ptr<KVTMetalSharedResources> metalResources,
    std::shared_ptr<KVTCoreClientParameters> clientParameters)
    : KVTEntityRendererView(frame, layer, displayLink, externalTime, std::move(offscreenSink),
                            std::move(metalResources)),
      mapLayer_(std::move(layer)), timingClock_(std::move(timingClock)),
      clientParameters_(std::move(clientParameters)),
      useKVTDoubleTapGestureRecognizer_(useKVTDoubleTapGestureRecognizer) {
  const platform::uikit::Screen& screen = displayLink->screen() != nullptr
                                              ? *displayLink->screen()
                                              : platform::uikit::Screen::mainScreen();
  uiScale_ = screen.scale();
  // The least zoom a screen may show is a property of the device: the first map view stores it
  // for the process.
  static std::once_flag screenMinZoomStored;
  std::call_once(screenMinZoomStored, [&screen] {
    const platform::uikit::ScreenSize size = screen.bounds();
    kvtcore::map::SetMinZoomLevelForScreenDimensions(size.width, size.height);
  });
  updateTiltThresholds();
  mapLayer_->setView(this);
  mapLayer_->setRenderCamera(behaviorCamera_);
  camera_ = KVTMakeMapLayerGestureCamera(*this);
}

KVTGestureHandlerView::~KVTGestureHandlerView() {
  // The layer and the timer are shared objects that may outlive the view, so the timer is stopped
  // and the layer's links back to the view and its camera are cut.
  if (decelerationTimer_) decelerationTimer_->invalidate();
  mapLayer_->setRenderCamera(nullptr);
  mapLayer_->setView(nullptr);
}

double KVTGestureHandlerView::now() const { return platform::quartzcore::CurrentMediaTime(); }

// Must run once, after a shared_ptr owns the view. The recognizers come first, then setGestures,
// which uses them without null checks, and last the exclusion pairs, which are built from their
// addresses.
void KVTGestureHandlerView::setUp(uint32_t gestures) {
  auto self = std::static_pointer_cast<KVTGestureHandlerView>(shared_from_this());
  std::weak_ptr<KVTGestureHandlerView> weak = self;
  // Wraps a member function as a recognizer action. The view holds the recognizers, so a strong
  // reference in the action would form a cycle and the view would never be destroyed; with the
  // weak one a late callback does nothing.
  auto action = [weak](void (KVTGestureHandlerView::*handler)(GestureRecognizer&)) {
    return [weak, handler](GestureRecognizer& recognizer) {
      if (auto view = weak.lock()) ((*view).*handler)(recognizer);
    };
  };
  std::weak_ptr<platform::uikit::GestureRecognizerDelegate> asDelegate = self;

  touchMonitor_ =
      KVTTouchMonitor::initWithTarget(action(&KVTGestureHandlerView::handleTouchMonitor));
  touchMonitor_->setDelegate(asDelegate);
  touchMonitor_->setTouchMonitorDelegate(std::weak_ptr<KVTTouchMonitorDelegate>(self));
  addGestureRecognizer(touchMonitor_);

  pan_ = KVTPanGestureRecognizer::initWithTarget(action(&KVTGestureHandlerView::handlePanGesture));
  pan_->setDelegate(asDelegate);
  addGestureRecognizer(pan_);

  tilt_ = KVTTiltGestureRecognizer::initWithTarget(
      action(&KVTGestureHandlerView::handleTiltGesture));
  pinch_ = KVTPinchGestureRecognizer::initWithTarget(
      action(&KVTGestureHandlerView::handlePinchGesture));
  rotate_ = std::make_shared<platform::uikit::RotationGestureRecognizer>(
      action(&KVTGestureHandlerView::handleRotateGesture));
  for (const std::shared_ptr<GestureRecognizer>& r :
       {std::shared_ptr<GestureRecognizer>(tilt_), std::shared_ptr<GestureRecognizer>(pinch_),
        std::shared_ptr<GestureRecognizer>(rotate_)}) {
    r->setDelegate(asDelegate);
    addGestureRecognizer(r);
  }
  startingTiltAmount_ = 0;

  // Zoom in and zoom out share one handler, which tells them apart by the address of the
  // recognizer.
  const auto zoomTap = action(&KVTGestureHandlerView::handleZoomTapGesture);
  if (useKVTDoubleTapGestureRecognizer_) {
    zoomIn_ = KVTDoubleTapGestureRecognizer::initWithTarget(zoomTap, timingClock_);
  } else {
    zoomIn_ = std::make_shared<platform::uikit::TapGestureRecognizer>(zoomTap);
  }
  zoomIn_->setNumberOfTapsRequired(2);
  zoomIn_->setDelegate(asDelegate);
  addGestureRecognizer(zoomIn_);

  zoomOut_ = std::make_shared<platform::uikit::TapGestureRecognizer>(zoomTap);
  zoomOut_->setNumberOfTouchesRequired(2);
  zoomOut_->setDelegate(asDelegate);
  addGestureRecognizer(zoomOut_);

  singleTap_ = std::make_shared<platform::uikit::TapGestureRecognizer>(
      action(&KVTGestureHandlerView::handleSingleTapGesture));
  singleTap_->setDelegate(asDelegate);
  // The single tap waits until the double tap has failed, so a double tap does not report a single
  // tap as well. The price is a delay before a single tap is reported.
  singleTap_->requireGestureRecognizerToFail(zoomIn_);
  // Any one-finger drag cancels a pending single tap.
  oneFingerPan_ = std::make_shared<platform::uikit::PanGestureRecognizer>();
  oneFingerPan_->setDelegate(asDelegate);
  oneFingerPan_->setMinimumNumberOfTouches(1);
  oneFingerPan_->setMaximumNumberOfTouches(1);
  addGestureRecognizer(oneFingerPan_);
  // This pan recognizer has no action of its own; it serves only as something the single tap must
  // wait for.
  singleTap_->requireGestureRecognizerToFail(oneFingerPan_);
  addGestureRecognizer(singleTap_);

  longPress_ = std::make_shared<platform::uikit::LongPressGestureRecognizer>(
      action(&KVTGestureHandlerView::handleLongPressGesture));
  longPress_->setDelegate(asDelegate);
  addGestureRecognizer(longPress_);

  tapDrag_ = std::make_shared<platform::uikit::LongPressGestureRecognizer>(
      action(&KVTGestureHandlerView::handleTapDragGesture));
  // One tap before the press makes this tap-then-hold. The allowed movement is the longer side of
  // the screen, because a long press that moves further than its allowance before it begins would
  // fail, and here the drag is the gesture itself.
  tapDrag_->setNumberOfTapsRequired(1);
  const auto screen = platform::uikit::Screen::mainScreen().bounds();
  tapDrag_->setAllowableMovement(std::max(screen.width, screen.height));
  tapDrag_->setMinimumPressDuration(0.1);
  tapDrag_->setDelegate(asDelegate);
  addGestureRecognizer(tapDrag_);

  // Has to follow the creation of every recognizer, because the call dereferences each of them.
  setGestures(gestures);
  // The pairs hold bare addresses that are only compared, never dereferenced. A recognizer that
  // was not created is left out.
  auto pair = [this](const std::shared_ptr<GestureRecognizer>& a,
                     const std::shared_ptr<GestureRecognizer>& b) {
    if (a && b) gestureExclusionPairs_.push_back({a.get(), b.get()});
  };
  pair(zoomOut_, pinch_);
  pair(zoomOut_, rotate_);
  pair(zoomOut_, tilt_);
  pair(longPress_, singleTap_);
}

bool KVTGestureHandlerView::shouldRecognizeSimultaneouslyWithGestureRecognizer(
    GestureRecognizer& a, GestureRecognizer& b) {
  // A set of two addresses compares equal in either order, so each pair is stored once. Pairs that
  // are not listed may run together; gestureState_ then decides which of them moves the camera.
  const std::set<const GestureRecognizer*> current{&a, &b};
  for (const auto& pair : gestureExclusionPairs_)
    if (pair == current) return false;
  return true;
}

bool KVTGestureHandlerView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  // Permission is granted in every case. The question is used as an early signal, so that the
  // delegate hears of a single tap before its action runs.
  if (&recognizer == singleTap_.get()) {
    if (auto d = delegate())
      d->gestureHandlerViewWillBeginSingleTapGestureAt(*this, recognizer.locationInView(this));
  }
  return true;
}

double KVTGestureHandlerView::doubleTapTimeoutForTouch(const platform::uikit::Touch& touch) {
  auto d = delegate();
  return d ? d->doubleTapTimeoutForTouch(*this, touch) : 0;
}

void KVTGestureHandlerView::enableRecognizersWithGestures(uint32_t gestures) {
  // Each bit switches one recognizer, and a mask of 0 turns all nine off. The touch monitor and
  // the one-finger pan are not covered by the mask.
  pan_->setEnabled(gestures & kKVTGesturePan);
  pinch_->setEnabled(gestures & kKVTGesturePinchZoom);
  rotate_->setEnabled(gestures & kKVTGestureRotation);
  tilt_->setEnabled(gestures & kKVTGestureTilt);
  zoomIn_->setEnabled(gestures & kKVTGestureDoubleTapZoomIn);
  zoomOut_->setEnabled(gestures & kKVTGestureTwoFingerTapZoomOut);
  singleTap_->setEnabled(gestures & kKVTGestureSingleTap);
  longPress_->setEnabled(gestures & kKVTGestureLongPress);
  tapDrag_->setEnabled(gestures & kKVTGestureTapDragZoom);
}

void KVTGestureHandlerView::setGestures(uint32_t gestures) {
  // The mask is stored even while gestures are disabled; setGesturesEnabled(true) applies it
  // later.
  gestures_ = gestures;
  if (gesturesEnabled_) enableRecognizersWithGestures(gestures);
}

void KVTGestureHandlerView::setGesturesEnabled(bool enabled) {
  gesturesEnabled_ = enabled;
  if (enabled) {
    touchMonitor_->setEnabled(true);
    enableRecognizersWithGestures(gestures_);
  } else {
    // The reset has to come before the recognizers are switched off: it toggles pan and long press
    // off and on again, so in the other order these two would end up enabled.
    resetGestureState();
    touchMonitor_->setEnabled(false);
    enableRecognizersWithGestures(0);
  }
}

void KVTGestureHandlerView::performUpdates(const std::function<void()>& updates, bool animated) {
  if (updates) camera_->performUpdates(updates, animated);
}

void KVTGestureHandlerView::resetGestureState() {
  gestureState_ = kIdle;
  stopDeceleration();
  tapDragTrack_.clear();
  if (gestures_ & kKVTGesturePan) {
    // Switching a recognizer off and on cancels the gesture it is tracking, so it starts afresh
    // with the next touch. This is done only for gestures in the mask, as it would otherwise turn
    // on a recognizer the mask leaves off.
    pan_->setEnabled(false);
    pan_->setEnabled(true);
  }
  if (gestures_ & kKVTGestureLongPress) {
    longPress_->setEnabled(false);
    longPress_->setEnabled(true);
  }
  touchMonitor_->reset();
  panInProjectedSpace_ = true;
  didEndGesturesIsReset(true);
  cameraChangeReason_ = 0;
}

void KVTGestureHandlerView::incrementCameraMovementWithType(int type) {
  if (auto d = delegate()) d->gestureHandlerViewIncrementCameraMovementWithType(*this, type);
}

void KVTGestureHandlerView::decrementCameraMovementWithType(int type) {
  if (auto d = delegate()) d->gestureHandlerViewDecrementCameraMovementWithType(*this, type);
}

Point KVTGestureHandlerView::boundsCenter() const {
  const auto b = bounds();
  return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
}

// Tells whether pinch and rotation also drag the map along with the centre of the fingers, which
// needs both the pan gesture and the separate permission.
bool KVTGestureHandlerView::panAlong() const {
  return (gestures_ & kKVTGesturePan) && allowPanDuringRotateOrZoom_;
}

// --- Touch monitor ---

void KVTGestureHandlerView::touchMonitor(KVTTouchMonitor& monitor, int event) {
  // Cleared on every event, but stopDeceleration sets it again for the first touch. Glides
  // therefore stay blocked from that touch until the next monitor event or until a pan or trackpad
  // pinch begins.
  shouldBlockDeceleration_ = false;
  auto d = delegate();
  switch (event) {
    case KVTTouchMonitor::kFirstDown:
      // Must be read before stopDeceleration clears the timer. A touch that halts a gliding map is
      // meant to stop it, so it must not turn into a long press.
      shouldBlockLongPress_ = decelerationTimer_ != nullptr;
      shouldBlockDoubleTap_ = false;
      // With the KVT double tap recognizer, single taps are held back for as long as a finger is
      // down; kAllUp lifts the block.
      if (useKVTDoubleTapGestureRecognizer_) shouldBlockSingleTap_ = true;
      stopDeceleration();
      allowInertiaFor_ = 0;
      if (d) d->gestureHandlerViewWillStartGestures(*this, 0);
      break;
    case KVTTouchMonitor::kSecondDown:
      // Only an idle state moves on, so a further finger does not restart a gesture that has
      // already claimed the state. The pan is anchored again because the centre of two fingers
      // lies away from the first one.
      if (gestureState_ == kIdle) {
        gestureState_ = kTouchesDown;
        willStartPanFrom(monitor.locationInView(this));
        blockPanTimestamp_ = now();
      }
      break;
    case KVTTouchMonitor::kBackToOne:
      // The running gesture is saved before the state is cleared, because the pinch and rotation
      // handlers look here to learn which of them may glide. The time stamp works both ways: it
      // grants those glides for 0.2 s and denies a pan fling for the same 0.2 s.
      allowInertiaFor_ = gestureState_;
      allowInertiaTimestamp_ = blockPanTimestamp_ = now();
      gestureState_ = kIdle;
      willStartPanFrom(monitor.locationInView(this));
      break;
    case KVTTouchMonitor::kAllUp:
      if (useKVTDoubleTapGestureRecognizer_) shouldBlockSingleTap_ = false;
      didEndGesturesIsReset(false);
      break;
    default:
      break;
  }
}

void KVTGestureHandlerView::didEndGesturesIsReset(bool isReset) {
  // A tilt held beyond its range springs back: direction 2, below zero, returns to 0, and
  // direction 1 returns to the maximum at the present zoom. The direction is cleared first, so a
  // second end call does not start the animation again.
  if (overTiltDirection_ != 0) {
    const int direction = overTiltDirection_;
    overTiltDirection_ = 0;
    const double target =
        direction == 2 ? 0 : camera_->maxViewingAngle(camera_->cameraZoomLevel());
    camera_->performAnimatedUpdates(
        0.3, [this, target] { camera_->setCameraViewingAngleUnclamped(target); }, nullptr);
  }
  decrementCameraMovementWithType(isReset ? 0 : 2);
  if (auto d = delegate()) d->gestureHandlerViewDidEndGestures(*this, 0);
}

// --- Pan ---

void KVTGestureHandlerView::handlePanGesture(GestureRecognizer& recognizer) {
  const Point location = recognizer.locationInView(this);
  const Point velocity = pan_->velocity();
  if (recognizer.state() == GestureRecognizerState::kBegan) {
    // stopDeceleration also sets shouldBlockDeceleration_, so the flag is cleared after it;
    // otherwise this pan could not glide when it ends.
    stopDeceleration();
    shouldBlockDeceleration_ = false;
  }
  handlePanGestureWithState(StateNumber(recognizer.state()), location, velocity);
}

void KVTGestureHandlerView::handlePanGestureWithState(int state, Point location, Point velocity) {
  const double t = now();
  auto d = delegate();
  switch (state) {
    case 1:
      // A pan that begins while another gesture holds the state is ignored and leaves that
      // gesture's anchor alone.
      if (gestureState_ != kIdle) return;
      if (d) d->gestureHandlerViewWillStartGestures(*this, 1);
      willStartPanFrom(location);
      break;
    case 2:
      // During the block each step moves the anchor instead of the map, so the jump of the
      // centroid is not taken for a drag. When the block ends the anchor is at most one step old
      // and the pan goes on without a leap.
      if (t - blockPanTimestamp_ < kPanBlockAfterFingerChange) {
        if (d) d->gestureHandlerViewWillStartGestures(*this, 1);
        willStartPanFrom(location);
      } else if ((gestureState_ == kIdle || gestureState_ == kTouchesDown) && gesturesEnabled_) {
        didPanTo(location);
      }
      break;
    case 3: {
      // Relies on the order of the states: kIdle and kTouchesDown must stay the two lowest. For
      // higher ones a pinch, rotation, tilt or tap drag owns the movement and its own handler
      // decides on a glide.
      if (gestureState_ > kTouchesDown) return;
      if (d) d->gestureHandlerViewDidEndGestures(*this, 1);
      decPanBase_ = location;
      decPanAngle_ = static_cast<float>(std::atan2(velocity.y, velocity.x));
      const double speed = std::hypot(velocity.x, velocity.y);
      // A velocity of (150, 150) has a speed of 212 points per second and glides at 0.785 radians;
      // (100, 100) gives 141 and only tells the delegate that no glide follows.
      if (t - allowInertiaTimestamp_ > kInertiaWindow && speed > kFlingSpeed) {
        // The glide value is a distance in points from decPanBase_ along decPanAngle_. It starts
        // at 0, so the first tick goes on from where the finger lifted.
        decPan_ = KVTDeceleratedValue::initWithValue(0, kPanGlideTime, static_cast<float>(speed),
                                                     kPanGlideDamping, 0, kPanGlideMax);
        startDeceleration();
      } else if (d) {
        d->gestureHandlerViewCameraMovementDidNotDecelerate(*this);
      }
      break;
    }
    case 4:
      if (d) d->gestureHandlerViewDidEndGestures(*this, 1);
      break;
    default:
      break;
  }
}

// Drives a pan without a recognizer. It goes through the same switch as a real one, so the block
// after a finger change and the fling rule apply here too.
void KVTGestureHandlerView::beginPanAtLocation(Point location) {
  handlePanGestureWithState(1, location, {});
}
void KVTGestureHandlerView::updatePanWithLocation(Point location) {
  handlePanGestureWithState(2, location, {});
}
void KVTGestureHandlerView::endPanAtLocation(Point location, Point velocity) {
  handlePanGestureWithState(3, location, velocity);
}

void KVTGestureHandlerView::willStartPanFrom(Point point) {
  // Animations are frozen first because the ground lookup works at the layer's model position,
  // which during an animation differs from the one on screen. If the point looks above the
  // horizon, both old anchors are kept.
  stopAndRemoveAllAnimations();
  bool valid = false;
  const Point2D ground = camera_->mapPointFromWindowCoords(point, &valid);
  if (!valid) return;
  anchorGroundLocation_ = ground;
  anchorScreenLocation_ = point;
}

void KVTGestureHandlerView::didPanTo(Point point) {
  // Latitude and longitude change in one transaction without animation, so the map follows the
  // finger directly.
  camera_->performUpdates([this, point] { panToScreenPoint(point); }, false);
}

void KVTGestureHandlerView::panToScreenPoint(Point point) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
  const Point2D target = KVTPoint2DMakeWithLatLong(camera_->cameraLatitude(),
                                                   camera_->cameraLongitude());
  // Moving the target by anchor minus ground brings the anchored ground point back under the
  // finger. With the target at x = 1000, the anchor at 500 and ground 460 now under the finger,
  // the target goes to 1040 and the finger is over 500 again. The ground anchor stays fixed for
  // the whole drag, so rounding does not pile up.
  if (panInProjectedSpace_) {
    bool valid = false;
    const Point2D ground = camera_->mapPointFromWindowCoords(point, &valid);
    if (!valid) return;
    // 64-bit sums: the world wraps, which panToMapPoint applies.
    const int64_t x = int64_t{target.x()} + anchorGroundLocation_.x() - ground.x();
    const int64_t y = int64_t{target.y()} + anchorGroundLocation_.y() - ground.y();
    panToMapPoint(Point2D(WrapToInt32(static_cast<double>(x)), ClampToInt32(static_cast<double>(y))));
  } else {
    // This way needs no ground point, so it also works where the moving point has risen above the
    // horizon. The step since the last screen anchor is scaled by the world units per point and
    // turned by the bearing. At 2 units per point, a move of 10 points to the right lowers x by 20
    // at bearing 0, and at bearing 90 leaves x alone and raises y by 20.
    const double dx = point.x - anchorScreenLocation_.x;
    const double dy = point.y - anchorScreenLocation_.y;
    const double s = camera_->worldUnitsPerPoint();
    const double ux = -dx * s, uy = dy * s;
    const double b = camera_->cameraBearing() / kDegreesPerRadian;
    const double nx = target.x() + ux * std::cos(b) + uy * std::sin(b);
    const double ny = target.y() + uy * std::cos(b) - ux * std::sin(b);
    if (std::isfinite(nx) && std::isfinite(ny)) panToMapPoint(Point2D(WrapToInt32(nx), ClampToInt32(ny)));
  }
  // Updated after either branch, so that a glide which switches to screen steps measures its first
  // step from the last point handled.
  anchorScreenLocation_ = point;
}

void KVTGestureHandlerView::panToMapPoint(Point2D point) {
  const double s = camera_->worldUnitsPerPoint();
  Point2D p = KVTPoint2DWrapXAndClampY(point.point());
  // Half a screen of margin at the top and bottom of the world.
  const double margin = camera_->viewHeight() * 0.5 * s;
  // The cap of 5.0e8 lies below 2^29 = 536870912, so lo stays below hi even when the view shows
  // more than the whole world; at the cap y can still range about 36.9 million units to each side
  // of 0. A margin that is not finite counts as none.
  const int64_t e = std::isfinite(margin) ? static_cast<int64_t>(std::min(margin, 5.0e8)) : 0;
  const int64_t lo = e - (int64_t{1} << 29), hi = (int64_t{1} << 29) - 1 - e;
  int64_t y = p.y();
  if (lo <= hi) y = std::clamp<int64_t>(y, lo, hi);
  p = Point2D(p.x(), static_cast<int32_t>(y));
  cameraChangeReason_ |= kKVTCameraChangePan;
  camera_->setCameraLatitude(KVTPoint2DLatitude(p.point()));
  camera_->setCameraLongitude(KVTPoint2DLongitude(p.point()));
}

void KVTGestureHandlerView::panFromViewPosition(Point from, Point to, bool animated) {
  stopDeceleration();
  // Anchoring at the first point and then panning to the second moves the ground under `from` to
  // `to` in one step, with the same arithmetic as a finger drag.
  willStartPanFrom(from);
  camera_->performUpdates([this, to] { panToScreenPoint(to); }, animated);
}

void KVTGestureHandlerView::beginContinuousPanWithVelocity(Point velocity) {
  stopDeceleration();
  // Has to follow stopDeceleration, which sets the flag; left set, it would make startDeceleration
  // drop the new glide at once.
  shouldBlockDeceleration_ = false;
  decPanBase_ = boundsCenter();
  willStartPanFrom(decPanBase_);
  decPanAngle_ = static_cast<float>(std::atan2(velocity.y, velocity.x));
  // A time and a limit of FLT_MAX with a damping of 1 take the place of the fling's 0.75 s, 1600
  // points and 0.9, so the movement is meant to go on until endContinuousPan replaces the value.
  decPan_ = KVTDeceleratedValue::initWithValue(
      0, FLT_MAX, static_cast<float>(std::hypot(velocity.x, velocity.y)), 1, 0, FLT_MAX);
  startDeceleration();
}

void KVTGestureHandlerView::endContinuousPan() {
  if (!decPan_) return;
  // The timer keeps running and picks up the new value on its next tick. That value starts again
  // at 0, so base and anchor must move to the centre first, or the map would jump back by the
  // distance covered. Speed and direction carry over, which makes the slowdown smooth.
  decPanBase_ = boundsCenter();
  willStartPanFrom(decPanBase_);
  decPan_ = KVTDeceleratedValue::initWithValue(0, kPanGlideTime, decPan_->velocity(),
                                               kPanGlideDamping, 0, kPanGlideMax);
}

// --- Pinch ---

void KVTGestureHandlerView::handlePinchGesture(GestureRecognizer&) {
  auto d = delegate();
  const auto state = pinch_->state();
  const bool trackpad = pinch_->trackpadPinchEventReceived();
  bool trackpadJustBegan = false;
  // A trackpad pinch brings no touches, so the touch monitor stays silent and this block does its
  // work: it starts and ends the gesture state and keeps single taps out in between.
  if (trackpad) {
    if (state == GestureRecognizerState::kEnded) {
      // Stands in for the lift of a finger, so that the inertia test below sees a pinch that ended
      // just now.
      allowInertiaFor_ = kPinchZooming;
      allowInertiaTimestamp_ = now();
    }
    if (state == GestureRecognizerState::kCancelled || state == GestureRecognizerState::kEnded) {
      gestureState_ = kIdle;
      // The end of the touches that a trackpad pinch never had: the camera movement its begin
      // counted ends with it, as the last finger's lift ends a touch gesture's.
      didEndGesturesIsReset(false);
      shouldBlockSingleTap_ = false;
    } else if (state == GestureRecognizerState::kBegan) {
      if (d) d->gestureHandlerViewWillStartGestures(*this, 0);
      stopDeceleration();
      shouldBlockDeceleration_ = false;
      shouldBlockSingleTap_ = true;
      allowInertiaFor_ = 0;
      trackpadJustBegan = true;
    }
  }
  if (state == GestureRecognizerState::kCancelled) {
    if (d) d->gestureHandlerViewDidEndGestures(*this, 2);
  } else if (state == GestureRecognizerState::kEnded &&
             (allowInertiaFor_ == kPinchZooming || allowInertiaFor_ == kRotating)) {
    if (d) d->gestureHandlerViewDidEndGestures(*this, 2);
    const double v = std::clamp(pinch_->velocity() / startingPinchScale_, -1.0, 3.0);
    if (now() - allowInertiaTimestamp_ < kInertiaWindow && (v > 2.95 || v < -0.5)) {
      decZoom_ = KVTDeceleratedValue::initWithValue(decStartingPinchScale_, 0.7f,
                                                    static_cast<float>(v), 1, 0.05f, 4);
      // After a gesture that rotated, the zoom value only waits here. If the rotation was fast
      // enough, handleRotateGesture starts the timer and both glide in the same ticks.
      if (allowInertiaFor_ == kPinchZooming) startDeceleration();
      else if (d) d->gestureHandlerViewCameraMovementDidNotDecelerate(*this);
    }
    return;
  }
  if (state == GestureRecognizerState::kBegan) {
    if (d) d->gestureHandlerViewWillStartGestures(*this, 2);
  }
  // With fewer than two fingers the scale has no meaning as a pinch, so the start follows it and
  // the ratio stays 1. A trackpad pinch is exempt because its touch count says nothing.
  if (state == GestureRecognizerState::kBegan || (!trackpad && pinch_->numberOfTouches() < 2))
    startingPinchScale_ = pinch_->scale();
  // Guards the division below. Written as a negation, the test also catches NaN, and 1 leaves the
  // scale as it is.
  if (!(startingPinchScale_ > 0)) startingPinchScale_ = 1;
  double ratio = pinch_->scale() / startingPinchScale_;
  const bool along = panAlong();
  // The pinch claims the state only after a change of 5 percent. The start is then moved to the
  // present scale: at 1.06 the ratio goes back to 1, so the map does not leap by the 6 percent
  // that were needed to tell the gesture.
  if ((gestureState_ == kTouchesDown && (ratio > 1.05 || ratio < 0.95)) || trackpadJustBegan) {
    startingPinchScale_ = pinch_->scale();
    gestureState_ = kPinchZooming;
    willStartZoom();
    ratio = 1;
    if (along) willStartPanFrom(pinch_->locationInView(this));
  }
  // Zoom also follows during a rotation, but then handleRotateGesture does the panning; the inner
  // test keeps the map from being dragged twice in one step.
  if ((gestureState_ == kPinchZooming || gestureState_ == kRotating) && gesturesEnabled_) {
    didZoomRelative(ratio);
    if (along && gestureState_ == kPinchZooming) {
      const Point centre = pinch_->locationInView(this);
      didPanTo(centre);
      decZoomRotAnchor_ = centre;
    }
    // The glide goes on from this ratio. It is relative to startingZoomForPinch_, so that start
    // level must stay untouched until the glide is over.
    decStartingPinchScale_ = static_cast<float>(ratio);
  }
}

void KVTGestureHandlerView::willStartZoom() {
  stopAndRemoveAllAnimations();
  startingZoomForPinch_ = camera_->cameraZoomLevel();
}

void KVTGestureHandlerView::didZoomRelative(double factor) {
  // log2 needs a positive argument. The negated test rejects NaN along with zero and negative
  // factors, and a rejected step leaves the camera and the change reason alone.
  if (!(factor > 0) || !std::isfinite(factor)) return;
  cameraChangeReason_ |= kKVTCameraChangeZoom;
  camera_->performUpdates(
      [this, factor] {
        // Each doubling is one level: from a start of 12 a factor of 2 gives 13 and 0.5 gives 11.
        // Measuring from the start instead of the last step keeps errors from adding up.
        camera_->setCameraZoomLevel(
            static_cast<float>(startingZoomForPinch_ + std::log2(factor)));
      },
      false);
  if (auto d = delegate()) d->gestureHandlerViewDidZoom(*this, camera_->cameraZoomLevel());
}

// --- Rotation ---

void KVTGestureHandlerView::handleRotateGesture(GestureRecognizer&) {
  // Once a pinch has claimed the state, rotation stays out. The reverse differs: a rotation that
  // claims it lets the pinch handler zoom as well.
  if (gestureState_ == kPinchZooming) return;
  auto d = delegate();
  const auto state = rotate_->state();
  if (state == GestureRecognizerState::kEnded && allowInertiaFor_ == kRotating) {
    const float v = static_cast<float>(rotate_->velocity());
    // The fingers must turn faster than 60 degrees per second to start a glide, and the glide's
    // speed is held to one full turn per second.
    if (now() - allowInertiaTimestamp_ < kInertiaWindow && std::fabs(v) > std::numbers::pi / 3) {
      const float limit = static_cast<float>(2 * std::numbers::pi);
      decRotate_ = KVTDeceleratedValue::initWithValue(decStartingRotation_, 0.7f,
                                                      std::clamp(v, -limit, limit), 1, 0, 0);
      startDeceleration();
    } else if (d) {
      d->gestureHandlerViewCameraMovementDidNotDecelerate(*this);
    }
    return;
  }
  if (state == GestureRecognizerState::kBegan || rotate_->numberOfTouches() < 2)
    startingRotation_ = rotate_->rotation();
  double delta = rotate_->rotation() - startingRotation_;
  const bool along = panAlong();
  // Past 3 degrees the rotation claims the state, and the start angle moves to the present one, so
  // the map begins to turn from where it is and not with a jump of those 3 degrees.
  if (gestureState_ == kTouchesDown && std::fabs(delta) > kRotationStart) {
    startingRotation_ = rotate_->rotation();
    willStartRotation();
    // The pinch handler zooms in this state too and needs a fresh start level; without it the zoom
    // would be measured from an earlier gesture.
    if (gestures_ & kKVTGesturePinchZoom) willStartZoom();
    if (along) willStartPanFrom(rotate_->locationInView(this));
    gestureState_ = kRotating;
    delta = 0;
  }
  if (gestureState_ == kRotating && gesturesEnabled_) {
    didRotateRelative(delta);
    decStartingRotation_ = static_cast<float>(delta);
    if (along) {
      const Point centre = rotate_->locationInView(this);
      didPanTo(centre);
      decZoomRotAnchor_ = centre;
    }
  }
}

void KVTGestureHandlerView::willStartRotation() {
  // Freezing comes first, so the bearing read next is the one on screen and not the end value of
  // an animation.
  stopAndRemoveAllAnimations();
  startingAngleForRotate_ = camera_->cameraBearing() / kDegreesPerRadian;
}

void KVTGestureHandlerView::didRotateRelative(double radians) {
  if (!std::isfinite(radians)) return;
  cameraChangeReason_ |= kKVTCameraChangeRotation;
  camera_->performUpdates(
      [this, radians] {
        // The sign is reversed because the map should turn with the fingers: from a bearing of 30
        // degrees, a turn of +10 leaves 20.
        camera_->setCameraBearing((startingAngleForRotate_ - radians) * kDegreesPerRadian);
      },
      false);
  if (auto d = delegate()) d->gestureHandlerViewDidRotate(*this, camera_->cameraBearing());
}

// --- Tilt ---

void KVTGestureHandlerView::handleTiltGesture(GestureRecognizer&) {
  const double amount = tilt_->tiltAmount();
  // Tilt can only claim a state that no other gesture has taken. The present amount becomes the
  // start, so the first step is 0 and the 14 points used to tell the gesture do not tilt the map.
  if (gestureState_ == kTouchesDown && std::fabs(amount) > kTiltStart) {
    willStartTilt();
    gestureState_ = kTilting;
    startingTiltAmount_ = amount;
  }
  if (gestureState_ == kTilting && gesturesEnabled_) didTiltRelative(startingTiltAmount_ - amount);
}

void KVTGestureHandlerView::willStartTilt() {
  stopAndRemoveAllAnimations();
  startingAngleForTilt_ = camera_->cameraViewingAngle() / kDegreesPerRadian;
}

void KVTGestureHandlerView::didTiltRelative(double points) {
  // The limit is read on each step because it depends on the zoom.
  const float m = static_cast<float>(camera_->maxViewingAngle(camera_->cameraZoomLevel()) /
                                     kDegreesPerRadian);
  // 150 points cover the whole range, whatever the limit: with a maximum of 60 degrees, 75 points
  // change the tilt by 30.
  double a = startingAngleForTilt_ + (m / kTiltRange) * points;
  if (overTiltEnabled_) {
    // Rubber bands that approach 15 degrees below the ground and 5 beyond the maximum.
    if (a < 0) {
      // The result is 0 at a = 0, so the band joins the normal range without a jump, and it
      // stiffens from there: a = -0.1 gives (1.1^-4 - 1) * 0.2617994 = -0.083 radians, about -4.8
      // degrees.
      a = (std::pow(1 - a, -4) - 1) * 0.2617994;
      overTiltDirection_ = 2;
    } else if (a > m) {
      // The same curve above the maximum, but stiffer: 0.1 radians too far shows as 0.028, about
      // 1.6 degrees.
      a = m + (std::pow(a - m + 1, -4) - 1) * -0.08726646;
      overTiltDirection_ = 1;
    } else {
      // A drag that comes back into range clears the direction, so no spring-back runs when the
      // gesture ends.
      overTiltDirection_ = 0;
    }
  } else {
    a = std::clamp(a, 0.0, static_cast<double>(m));
  }
  cameraChangeReason_ |= kKVTCameraChangeTilt;
  const double degrees = a * kDegreesPerRadian;
  // The unclamped setter is needed here, since a rubber band value lies outside the range on
  // purpose.
  camera_->performUpdates([this, degrees] { camera_->setCameraViewingAngleUnclamped(degrees); },
                          false);
  if (auto d = delegate()) d->gestureHandlerViewDidTilt(*this, degrees);
}

// --- Taps ---

void KVTGestureHandlerView::handleZoomTapGesture(GestureRecognizer& recognizer) {
  const bool zoomingIn = &recognizer == zoomIn_.get();
  // A tap drag that has begun to zoom sets this flag, so its touches do not count as a double tap
  // too. The next first touch clears it.
  if (zoomingIn && shouldBlockDoubleTap_) return;
  if (auto d = delegate()) d->gestureHandlerViewDidEndGestures(*this, 3);
  didZoomStepAt(recognizer.locationInView(this), zoomingIn);
}

void KVTGestureHandlerView::didZoomStepAt(Point point, bool zoomingIn) {
  stopAndRemoveAllAnimations();
  Point anchor = point;
  const Point2D target =
      KVTPoint2DMakeWithLatLong(camera_->cameraLatitude(), camera_->cameraLongitude());
  // Picks the point that stays put while zooming in. The user's position comes first when the
  // camera follows it; otherwise it is the tapped point if the map may pan while zooming, and the
  // camera target if not. When the chosen place has no screen point, the tapped one remains.
  const std::optional<Point> user =
      cameraFollowsUser_ ? createScreenPointFromLatitude(mapLayer_->number("userLatitude"),
                                                         mapLayer_->number("userLongitude"))
                         : std::nullopt;
  if (user) {
    anchor = *user;
  } else if (!(gestures_ & kKVTGesturePan) || !allowPanDuringRotateOrZoom_) {
    if (auto p = camera_->screenPointOfWorldPoint(target)) anchor = *p;
  }
  // The completion can run after the view is gone, so it holds only a weak reference.
  std::weak_ptr<KVTGestureHandlerView> weak =
      std::static_pointer_cast<KVTGestureHandlerView>(shared_from_this());
  camera_->performAnimatedUpdates(
      0.25,
      [this, anchor, zoomingIn] {
        if (zoomingIn) handleZoomIn(anchor);
        else handleZoomOut();
      },
      [weak] {
        auto view = weak.lock();
        if (!view) return;
        if (auto d = view->delegate()) d->gestureHandlerViewCameraMovementDidEndType(*view, 3, 8);
      });
  if (auto d = delegate()) d->gestureHandlerViewCameraMovementWillStartType(*this, 3, 8);
}

void KVTGestureHandlerView::handleZoomIn(Point point) {
  bool valid = false;
  // The ground point and the old zoom are read before the zoom changes, because the formula below
  // compares the view before and after.
  const Point2D g = camera_->mapPointFromWindowCoords(point, &valid);
  const float z0 = camera_->cameraZoomLevel();
  const Point2D target =
      KVTPoint2DMakeWithLatLong(camera_->cameraLatitude(), camera_->cameraLongitude());
  // Rounding brings the step to a whole level: 10 goes to 11, and 10.4 goes to 11 as well.
  camera_->setCameraZoomLevel(std::round(z0 + 1));
  if (valid) {
    // The tapped point stays where it was: the target moves (f - 1) / f of the way to it.
    const double f = std::exp2(camera_->cameraZoomLevel() - z0);
    // f comes from the zoom read back after the setter, not from the one asked for. From 10 to 11
    // it is 2 and k is 0.5, so the target moves half the way; if the setter holds the zoom where
    // it was, f is 1, k is 0 and the target stays.
    const double k = (f - 1) / f;
    const int64_t dx = static_cast<int64_t>((int64_t{g.x()} - target.x()) * k);
    const int64_t dy = static_cast<int64_t>((int64_t{g.y()} - target.y()) * k);
    const Point2D moved(static_cast<int32_t>(target.x() + dx), static_cast<int32_t>(target.y() + dy));
    camera_->setCameraLatitude(KVTPoint2DLatitude(moved.point()));
    camera_->setCameraLongitude(KVTPoint2DLongitude(moved.point()));
  }
  cameraChangeReason_ |= kKVTCameraChangeZoom;
  if (auto d = delegate()) d->gestureHandlerViewDidZoom(*this, camera_->cameraZoomLevel());
}

void KVTGestureHandlerView::handleZoomOut() {
  // Rounds as zooming in does: 10.4 goes to 9. The target is not moved, so the map shrinks around
  // it.
  camera_->setCameraZoomLevel(std::round(camera_->cameraZoomLevel() - 1));
  // The largest tilt depends on the zoom, so the tilt is brought under the new limit in the same
  // animation.
  camera_->clampToMaxViewingAngle();
  cameraChangeReason_ |= kKVTCameraChangeZoom;
  if (auto d = delegate()) d->gestureHandlerViewDidZoom(*this, camera_->cameraZoomLevel());
}

void KVTGestureHandlerView::handleSingleTapGesture(GestureRecognizer& recognizer) {
  // The flag matters only with the KVT recognizer, where it is set from the first touch until all
  // fingers are up.
  if (useKVTDoubleTapGestureRecognizer_ && shouldBlockSingleTap_) return;
  if (gestureState_ != kIdle) return;
  if (auto d = delegate()) d->gestureHandlerViewDidTapAt(*this, recognizer.locationInView(this));
}

void KVTGestureHandlerView::handleLongPressGesture(GestureRecognizer& recognizer) {
  // A long press goes on sending states while the finger is held; answering only the first gives
  // one report for each press.
  if (recognizer.state() != GestureRecognizerState::kBegan) return;
  if (gestureState_ != kIdle || shouldBlockLongPress_) return;
  if (auto d = delegate())
    d->gestureHandlerViewDidStartLongPressAt(*this, recognizer.locationInView(this));
}

void KVTGestureHandlerView::handleTapDragGesture(GestureRecognizer& recognizer) {
  const Point p = recognizer.locationInView(this);
  const double t = now();
  switch (recognizer.state()) {
    case GestureRecognizerState::kBegan:
      tapDragStartPoint_ = p;
      shouldBlockTapDrag_ = decelerationTimer_ != nullptr;
      break;
    case GestureRecognizerState::kChanged:
      if (gestureState_ == kTapDragZooming) {
        // The factor is measured from the start point, so dragging back to it restores the zoom
        // the gesture began with.
        const double f = std::exp2((p.y - tapDragStartPoint_.y) / kTapDragPointsPerDoubling);
        tapDragTrack_.emplace_back(t, p.y);
        if (tapDragTrack_.size() > kTapDragTrackLimit) tapDragTrack_.pop_front();
        didZoomRelative(f);
        decStartingTapDragScale_ = static_cast<float>(f);
      } else if (gestureState_ == kIdle) {
        // More than 10 points sideways, or less than half a second since a glide last started,
        // rules the zoom out for the rest of this press: the flag is cleared only when a new one
        // begins.
        if (std::fabs(p.x - tapDragStartPoint_.x) > 10 || t - decStartTime_ < 0.5) {
          shouldBlockTapDrag_ = true;
        } else if (!shouldBlockTapDrag_ && std::fabs(p.y - tapDragStartPoint_.y) > 3) {
          // After 3 points of vertical movement the start moves to the present point, so the zoom
          // begins at a factor of 1.
          tapDragStartPoint_ = p;
          gestureState_ = kTapDragZooming;
          shouldBlockDoubleTap_ = true;
          willStartZoom();
        }
      } else {
        // Another gesture holds the state, so this press may not start zooming even if that
        // gesture ends first.
        shouldBlockTapDrag_ = true;
      }
      break;
    case GestureRecognizerState::kEnded:
    case GestureRecognizerState::kCancelled:
      if (gestureState_ != kTapDragZooming) break;
      if (recognizer.state() == GestureRecognizerState::kEnded) {
        tapDragTrack_.emplace_back(t, p.y);
        if (tapDragTrack_.size() > kTapDragTrackLimit) tapDragTrack_.pop_front();
        // Only the last 0.1 s counts, so a finger that rests before it lifts does not fling.
        // Samples of y = 100 and y = 140 taken 0.08 s apart give 500 points per second.
        while (!tapDragTrack_.empty() && tapDragTrack_.front().first < t - 0.1)
          tapDragTrack_.pop_front();
        double v = 0;
        // A speed needs two samples at different times; otherwise it stays 0 and no glide starts.
        if (tapDragTrack_.size() >= 2) {
          const auto& [t0, y0] = tapDragTrack_.front();
          const auto& [t1, y1] = tapDragTrack_.back();
          if (t1 > t0) v = (y1 - y0) / (t1 - t0);
        }
        if (std::fabs(v) > kFlingSpeed) {
          // This glide runs in zoom levels, not in factors: 500 points per second are 6.25 levels
          // per second, cut to 2. The level may move at most 6 from where the drag ended, and
          // timerTick turns it back into a factor.
          const float start = std::log2(decStartingTapDragScale_);
          decTapDrag_ = KVTDeceleratedValue::initWithValue(
              start, 0.7f, std::clamp(static_cast<float>(v / kTapDragPointsPerDoubling), -2.f, 2.f),
              1, start - 6, start + 6);
          startDeceleration();
        } else if (auto d = delegate()) {
          d->gestureHandlerViewCameraMovementDidNotDecelerate(*this);
        }
      }
      // A pan flings only when this stamp is more than 0.2 s old, so a pan that ends with the same
      // lift cannot fling the map.
      allowInertiaTimestamp_ = t;
      tapDragTrack_.clear();
      gestureState_ = kIdle;
      break;
    default:
      break;
  }
}

// --- Deceleration ---

void KVTGestureHandlerView::startDeceleration() {
  // When glides are not allowed, stopDeceleration also drops the dec values the caller has just
  // set, so none is left over for a later start.
  if (!gesturesEnabled_ || shouldBlockDeceleration_) return stopDeceleration();
  // At most one timer may run; two would advance the same values twice per frame.
  if (decelerationTimer_) decelerationTimer_->invalidate();
  decelerationTimer_ = nullptr;
  decStartTime_ = decLastTime_ = now();
  // A zoom or rotation glide without a pan of its own anchors the last centre of the fingers here;
  // timerTick then pans to that same point after each step, which holds the ground under it in
  // place.
  if (panAlong() && !decPan_ && (decRotate_ || decZoom_)) willStartPanFrom(decZoomRotAnchor_);
  if (decPan_) willStartPanDeceleration();
  if (decZoom_ || decTapDrag_) willStartZoomDeceleration();
  if (decRotate_) willStartRotationDeceleration();
  std::weak_ptr<KVTGestureHandlerView> weak =
      std::static_pointer_cast<KVTGestureHandlerView>(shared_from_this());
  decelerationTimer_ = platform::quartzcore::DisplayLink::displayLinkWithCallback(
      [weak](platform::quartzcore::DisplayLink&) {
        if (auto view = weak.lock()) view->timerTick();
      });
  decelerationTimer_->setPreferredFramesPerSecond(60);
  // The common modes keep the timer firing while the run loop tracks touches; in the default mode
  // alone a glide would stall.
  decelerationTimer_->addToRunLoop(platform::foundation::RunLoop::main(),
                                   platform::foundation::kRunLoopCommonModes);
}

void KVTGestureHandlerView::timerTick() {
  const double t = now();
  // The values advance by the time that really passed, so a late tick covers a longer way instead
  // of slowing the glide.
  const float dt = static_cast<float>(t - decLastTime_);
  bool running = false;
  if (decZoom_ || decTapDrag_) {
    // A pinch value takes precedence and is already a factor, while a tap drag value is a zoom
    // level and needs exp2.
    const bool tapDrag = !decZoom_;
    KVTDeceleratedValue& zoom = decZoom_ ? *decZoom_ : *decTapDrag_;
    // The last value is applied before the glide ends. didEndZoomDeceleration then resets the
    // object that `zoom` refers to, so the reference must not be used after it.
    const bool more = zoom.tickWithDelta(dt);
    didZoomRelative(tapDrag ? std::exp2(zoom.value()) : zoom.value());
    if (more) {
      running = true;
    } else {
      didEndZoomDeceleration();
    }
  }
  if (decRotate_) {
    const bool more = decRotate_->tickWithDelta(dt);
    didRotateRelative(decRotate_->value());
    if (more) running = true;
    else
      didEndRotationDeceleration();
  }
  if (decPan_) {
    const bool more = decPan_->tickWithDelta(dt);
    // The value is turned into a screen point on the line from the base: base (100, 200), angle 0
    // and value 50 give (150, 200). From there the step is the same as for a finger.
    const double value = decPan_->value();
    didPanTo({decPanBase_.x + value * std::cos(decPanAngle_),
              decPanBase_.y + value * std::sin(decPanAngle_)});
    if (more) running = true;
    else
      didEndPanDeceleration();
  }
  if (panAlong() && !decPan_ && (decRotate_ || decZoom_ || decTapDrag_)) didPanTo(decZoomRotAnchor_);
  decLastTime_ = t;
  // The glides that ended have already cleared their values, so this only takes down the timer and
  // blocks new glides until a gesture allows them.
  if (!running) stopDeceleration();
}

void KVTGestureHandlerView::willStartPanDeceleration() {
  // A tilted map glides on the ground plane rather than in the projected screen space.
  if (camera_->cameraViewingAngle() != 0) panInProjectedSpace_ = false;
  incrementCameraMovementWithType(1);
}

void KVTGestureHandlerView::willStartZoomDeceleration() {
  incrementCameraMovementWithType(1);
}

void KVTGestureHandlerView::willStartRotationDeceleration() {
  incrementCameraMovementWithType(1);
}

void KVTGestureHandlerView::didEndPanDeceleration() {
  // The next finger drag must hold on to the ground point again, also when the glide was cut
  // short.
  panInProjectedSpace_ = true;
  decrementCameraMovementWithType(1);
  decPan_.reset();
}

void KVTGestureHandlerView::didEndZoomDeceleration() {
  decrementCameraMovementWithType(1);
  // Both zoom values go together, because they share one entry in the movement count.
  decZoom_.reset();
  decTapDrag_.reset();
}

void KVTGestureHandlerView::didEndRotationDeceleration() {
  decrementCameraMovementWithType(1);
  decRotate_.reset();
}

void KVTGestureHandlerView::stopDeceleration() {
  // The timer goes first, so no tick can follow. Each glide is ended only if its value exists,
  // which makes a second call harmless to the counts. A caller that wants a glide afterwards has
  // to clear shouldBlockDeceleration_ itself.
  if (decelerationTimer_) decelerationTimer_->invalidate();
  decelerationTimer_ = nullptr;
  shouldBlockDeceleration_ = true;
  if (decPan_) didEndPanDeceleration();
  if (decZoom_ || decTapDrag_) didEndZoomDeceleration();
  if (decRotate_) didEndRotationDeceleration();
}

// --- Animations ---

void KVTGestureHandlerView::stopAndRemoveAllAnimations() {
  // Freezing a latitude or longitude animation leaves the map at a position in between, which is
  // recorded as a pan.
  if (camera_->freezeCameraAnimations()) cameraChangeReason_ |= kKVTCameraChangePan;
}

void KVTGestureHandlerView::layerRemoveAllAnimations() { camera_->removeAllAnimations(); }

void KVTGestureHandlerView::animationDidStart(const platform::quartzcore::Animation& animation) {
  const auto* property = dynamic_cast<const platform::quartzcore::PropertyAnimation*>(&animation);
  // Animations without a key path, or of another key, do not count as camera movement.
  if (property == nullptr || !IsCountedCameraKey(property->keyPath())) return;
  // The old count is tested, so the delegate hears only of the first of several animations that
  // overlap, while the movement count rises for each one.
  if (activeCameraAnimationCount_++ == 0) {
    if (auto d = delegate()) d->gestureHandlerViewCameraAnimationsDidStart(*this);
  }
  incrementCameraMovementWithType(0);
}

void KVTGestureHandlerView::animationDidStop(const platform::quartzcore::Animation& animation,
                                             bool) {
  const auto* property = dynamic_cast<const platform::quartzcore::PropertyAnimation*>(&animation);
  // Read for every animation, counted or not, because the delegate call at the end hands the modes
  // back in both cases.
  const uint64_t performanceModes = kvt_performanceModes(animation);
  // The count must be above zero, so that a stop without a counted start cannot take it below and
  // upset the pairing of later calls.
  if (property != nullptr && IsCountedCameraKey(property->keyPath()) &&
      activeCameraAnimationCount_ > 0) {
    if (--activeCameraAnimationCount_ == 0) {
      if (auto d = delegate()) d->gestureHandlerViewCameraAnimationsDidStop(*this);
    }
    decrementCameraMovementWithType(0);
  }
  if (auto d = delegate()) d->gestureHandlerViewDisablePerformanceModes(*this, performanceModes);
}
