#pragma once

// The gesture half of the map view: owns the map's recognisers, turns touches into camera
// changes (pan, pinch zoom, rotation, two-finger tilt, double tap, two-finger tap, one-finger
// tap-drag zoom, single tap, long press), glides on after flings, and reports every gesture
// phase and camera change to its camera delegate. Camera keys are read and written through a
// KVTGestureCamera (the camera half: layer, sanitisers, view camera), so no gesture leaves the
// allowed zoom, tilt, latitude and area ranges.
//
// Gesture steps write the camera in non-animated transactions; zoom taps animate through the
// layer's implicit actions. Inertia runs on a display link of its own, 60 times a second, in
// the main run loop's common modes; its clock is the media clock.
//
// Main thread only.

#include "mapview/KVTDeceleratedValue.h"
#include "mapview/KVTGestureRecognizers.h"
#include "model/geometry/point2d.h"
#include "platform/uikit/gesture_long_press.h"
#include "platform/uikit/gesture_rotation.h"
#include "platform/uikit/view.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class KVTGestureCamera;
class KVTGestureHandlerView;
class KVTTimingClock;
namespace platform::quartzcore {
class DisplayLink;
}  // namespace platform::quartzcore

// Gesture mask bits.
enum KVTGestureMask : uint32_t {
  kKVTGesturePan = 0x001,
  kKVTGesturePinchZoom = 0x002,
  kKVTGestureRotation = 0x004,
  kKVTGestureTilt = 0x008,
  kKVTGestureDoubleTapZoomIn = 0x010,
  kKVTGestureTwoFingerTapZoomOut = 0x020,
  kKVTGestureSingleTap = 0x040,
  kKVTGestureLongPress = 0x080,
  kKVTGestureTapDragZoom = 0x100,
};

// Camera change reasons, as a bit set.
enum KVTCameraChangeReason : uint64_t {
  kKVTCameraChangeRotation = 1,
  kKVTCameraChangeTilt = 2,
  kKVTCameraChangePan = 4,
  kKVTCameraChangeZoom = 8,
};

// What the view tells its camera delegate; every message is optional.
class KVTGestureHandlerViewDelegate {
 public:
  using Point = platform::coregraphics::Point;
  virtual ~KVTGestureHandlerViewDelegate() = default;
  // Types: 0 first finger down (or trackpad pinch began), 1 pan began, 2 pinch began.
  virtual void gestureHandlerViewWillStartGestures(KVTGestureHandlerView&, int gestureType) {}
  // Types: 0 gestures ended, 1 pan ended or cancelled, 2 pinch ended or cancelled, 3 zoom tap.
  virtual void gestureHandlerViewDidEndGestures(KVTGestureHandlerView&, int gestureType) {}
  virtual void gestureHandlerViewWillBeginSingleTapGestureAt(KVTGestureHandlerView&, Point) {}
  virtual void gestureHandlerViewDidTapAt(KVTGestureHandlerView&, Point) {}
  virtual void gestureHandlerViewDidStartLongPressAt(KVTGestureHandlerView&, Point) {}
  virtual void gestureHandlerViewDidZoom(KVTGestureHandlerView&, float zoom) {}
  virtual void gestureHandlerViewDidRotate(KVTGestureHandlerView&, double bearing) {}
  virtual void gestureHandlerViewDidTilt(KVTGestureHandlerView&, double tilt) {}
  virtual void gestureHandlerViewCameraMovementWillStartType(KVTGestureHandlerView&, int type,
                                                             int aggregatedTypes) {}
  virtual void gestureHandlerViewCameraMovementDidEndType(KVTGestureHandlerView&, int type,
                                                          int aggregatedTypes) {}
  // Types: 0 camera animation, 1 deceleration, 2 gestures (0 when ended by a reset).
  virtual void gestureHandlerViewIncrementCameraMovementWithType(KVTGestureHandlerView&, int) {}
  virtual void gestureHandlerViewDecrementCameraMovementWithType(KVTGestureHandlerView&, int) {}
  virtual void gestureHandlerViewCameraMovementDidNotDecelerate(KVTGestureHandlerView&) {}
  virtual void gestureHandlerViewCameraAnimationsDidStart(KVTGestureHandlerView&) {}
  virtual void gestureHandlerViewCameraAnimationsDidStop(KVTGestureHandlerView&) {}
  virtual void gestureHandlerViewEnablePerformanceModes(KVTGestureHandlerView&, uint64_t) {}
  virtual void gestureHandlerViewDisablePerformanceModes(KVTGestureHandlerView&, uint64_t) {}
  // Seconds to wait for a second tap; 0 or less: the double-tap recogniser's default.
  virtual double doubleTapTimeoutForTouch(KVTGestureHandlerView&,
                                          const platform::uikit::Touch&) {
    return 0;
  }
};

class KVTGestureHandlerView : public platform::uikit::View,
                              public platform::uikit::GestureRecognizerDelegate,
                              public KVTTouchMonitorDelegate,
                              public KVTDoubleTapGestureRecognizerDelegate {
 public:
  using Point = platform::coregraphics::Point;
  using GestureRecognizer = platform::uikit::GestureRecognizer;

  // gestureState values.
  enum GestureState : int { kIdle = 0, kTouchesDown = 1, kTilting = 2, kPinchZooming = 3,
                            kRotating = 4, kTapDragZooming = 5 };

  // The view with its recognisers in place (call once the view is held by a shared pointer:
  // recognisers and delegates keep weak references to it). A null timing clock, or
  // `useKVTDoubleTapGestureRecognizer` NO, gives a plain two-tap recogniser for double taps.
  static std::shared_ptr<KVTGestureHandlerView>
  initWithFrame(const platform::coregraphics::Rect& frame,
                std::shared_ptr<KVTGestureCamera> camera, double uiScale,
                std::shared_ptr<KVTTimingClock> timingClock, uint32_t gestures,
                bool useKVTDoubleTapGestureRecognizer);
  KVTGestureHandlerView(const platform::coregraphics::Rect& frame,
                        std::shared_ptr<KVTGestureCamera> camera, double uiScale,
                        std::shared_ptr<KVTTimingClock> timingClock,
                        bool useKVTDoubleTapGestureRecognizer);
  ~KVTGestureHandlerView() override;

  void setCameraDelegate(std::weak_ptr<KVTGestureHandlerViewDelegate> delegate) {
    cameraDelegate_ = std::move(delegate);
  }
  KVTGestureCamera& camera() const { return *camera_; }
  // The screen scale the view was made with (pixels per point).
  double uiScale() const { return uiScale_; }

  uint32_t gestures() const { return gestures_; }
  void setGestures(uint32_t gestures);
  bool gesturesEnabled() const { return gesturesEnabled_; }
  void setGesturesEnabled(bool enabled);
  void setAllowPanDuringRotateOrZoom(bool allow) { allowPanDuringRotateOrZoom_ = allow; }
  void setOverTiltEnabled(bool enabled) { overTiltEnabled_ = enabled; }
  bool cameraFollowsUser() const { return cameraFollowsUser_; }
  void setCameraFollowsUser(bool follows) { cameraFollowsUser_ = follows; }
  // Where the user's location shows in the view; zoom taps anchor there while following.
  void setUserScreenLocation(std::optional<Point> point) { userScreenLocation_ = point; }

  // Runs `updates` in one layer transaction (not animated: actions disabled).
  void performUpdates(const std::function<void()>& updates, bool animated);

  void resetGestureState();
  void stopDeceleration();
  void stopAndRemoveAllAnimations();
  void layerRemoveAllAnimations();

  // Programmatic panning.
  void beginPanAtLocation(Point location);
  void updatePanWithLocation(Point location);
  void endPanAtLocation(Point location, Point velocity);
  void beginContinuousPanWithVelocity(Point velocity);
  void endContinuousPan();
  void panFromViewPosition(Point from, Point to, bool animated);

  // The layer's animation delegate: camera animations are counted.
  void animationDidStart(const std::string& keyPath, uint64_t performanceModes);
  void animationDidStop(const std::string& keyPath, uint64_t performanceModes, bool finished);

  // Recogniser delegates.
  bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer& a,
                                                          GestureRecognizer& b) override;
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
  void touchMonitor(KVTTouchMonitor& monitor, int event) override;
  double doubleTapTimeoutForTouch(const platform::uikit::Touch& touch) override;

  // State, for the vector map view and tests.
  int gestureState() const { return gestureState_; }
  uint64_t cameraChangeReason() const { return cameraChangeReason_; }
  void clearCameraChangeReason() { cameraChangeReason_ = 0; }
  bool isDecelerating() const { return decelerationTimer_ != nullptr; }
  size_t tapDragTrackSize() const { return tapDragTrack_.size(); }

  const std::shared_ptr<KVTTouchMonitor>& touchMonitor() const { return touchMonitor_; }
  const std::shared_ptr<KVTPanGestureRecognizer>& pan() const { return pan_; }
  const std::shared_ptr<KVTTiltGestureRecognizer>& tilt() const { return tilt_; }
  const std::shared_ptr<KVTPinchGestureRecognizer>& pinch() const { return pinch_; }
  const std::shared_ptr<platform::uikit::RotationGestureRecognizer>& rotate() const {
    return rotate_;
  }
  const std::shared_ptr<platform::uikit::TapGestureRecognizer>& zoomIn() const { return zoomIn_; }
  const std::shared_ptr<platform::uikit::TapGestureRecognizer>& zoomOut() const {
    return zoomOut_;
  }
  const std::shared_ptr<platform::uikit::TapGestureRecognizer>& singleTap() const {
    return singleTap_;
  }
  const std::shared_ptr<platform::uikit::LongPressGestureRecognizer>& longPress() const {
    return longPress_;
  }
  const std::shared_ptr<platform::uikit::LongPressGestureRecognizer>& tapDrag() const {
    return tapDrag_;
  }

 private:
  void setUp(uint32_t gestures);
  std::shared_ptr<KVTGestureHandlerViewDelegate> delegate() const {
    return cameraDelegate_.lock();
  }
  double now() const;
  void enableRecognizersWithGestures(uint32_t gestures);
  void didEndGesturesIsReset(bool isReset);

  void handlePanGesture(GestureRecognizer& recognizer);
  void handlePanGestureWithState(int state, Point location, Point velocity);
  void willStartPanFrom(Point point);
  void didPanTo(Point point);
  void panToScreenPoint(Point point);
  void panToMapPoint(kvtcore::model::Point2D point);

  void handlePinchGesture(GestureRecognizer& recognizer);
  void willStartZoom();
  void didZoomRelative(double factor);

  void handleRotateGesture(GestureRecognizer& recognizer);
  void willStartRotation();
  void didRotateRelative(double radians);

  void handleTiltGesture(GestureRecognizer& recognizer);
  void willStartTilt();
  void didTiltRelative(double points);

  void handleZoomTapGesture(GestureRecognizer& recognizer);
  void didZoomStepAt(Point point, bool zoomingIn);
  void handleZoomIn(Point point);
  void handleZoomOut();
  void handleSingleTapGesture(GestureRecognizer& recognizer);
  void handleLongPressGesture(GestureRecognizer& recognizer);
  void handleTapDragGesture(GestureRecognizer& recognizer);

  void startDeceleration();
  void timerTick();
  void endPanDeceleration();
  void endZoomDeceleration();
  void endRotationDeceleration();
  void increment(int type);
  void decrement(int type);
  bool panAlong() const;
  Point boundsCenter() const;

  std::shared_ptr<KVTGestureCamera> camera_;
  std::weak_ptr<KVTGestureHandlerViewDelegate> cameraDelegate_;
  std::shared_ptr<KVTTimingClock> timingClock_;
  double uiScale_ = 1;

  std::shared_ptr<KVTTouchMonitor> touchMonitor_;
  std::shared_ptr<KVTPanGestureRecognizer> pan_;
  std::shared_ptr<KVTTiltGestureRecognizer> tilt_;
  std::shared_ptr<KVTPinchGestureRecognizer> pinch_;
  std::shared_ptr<platform::uikit::RotationGestureRecognizer> rotate_;
  std::shared_ptr<platform::uikit::TapGestureRecognizer> zoomIn_;
  std::shared_ptr<platform::uikit::TapGestureRecognizer> zoomOut_;
  std::shared_ptr<platform::uikit::TapGestureRecognizer> singleTap_;
  std::shared_ptr<platform::uikit::LongPressGestureRecognizer> longPress_;
  std::shared_ptr<platform::uikit::LongPressGestureRecognizer> tapDrag_;
  std::shared_ptr<platform::uikit::PanGestureRecognizer> oneFingerPan_;
  std::vector<std::set<const GestureRecognizer*>> gestureExclusionPairs_;

  uint32_t gestures_ = 0;
  bool gesturesEnabled_ = true;
  bool allowPanDuringRotateOrZoom_ = true;
  bool useKVTDoubleTapGestureRecognizer_ = false;
  int gestureState_ = kIdle;

  kvtcore::model::Point2D anchorGroundLocation_;
  Point anchorScreenLocation_;
  bool panInProjectedSpace_ = true;
  double startingPinchScale_ = 1;
  float startingZoomForPinch_ = 0;
  double startingRotation_ = 0;
  double startingAngleForRotate_ = 0;
  double startingTiltAmount_ = 0;
  double startingAngleForTilt_ = 0;
  Point tapDragStartPoint_;
  int overTiltDirection_ = 0;
  bool overTiltEnabled_ = true;
  bool cameraFollowsUser_ = false;
  std::optional<Point> userScreenLocation_;

  std::optional<KVTDeceleratedValue> decPan_, decZoom_, decRotate_, decTapDrag_;
  Point decPanBase_;
  float decPanAngle_ = 0;
  Point decZoomRotAnchor_;
  float decStartingPinchScale_ = 1;
  float decStartingRotation_ = 0;
  float decStartingTapDragScale_ = 1;
  double decStartTime_ = 0;
  double decLastTime_ = 0;
  std::shared_ptr<platform::quartzcore::DisplayLink> decelerationTimer_;
  bool shouldBlockDeceleration_ = false;

  int allowInertiaFor_ = 0;
  double allowInertiaTimestamp_ = 0;
  double blockPanTimestamp_ = 0;
  bool shouldBlockSingleTap_ = false;
  bool shouldBlockDoubleTap_ = false;
  bool shouldBlockLongPress_ = false;
  bool shouldBlockTapDrag_ = false;
  std::deque<std::pair<double, double>> tapDragTrack_;  // (time, y), at most 50
  uint64_t cameraChangeReason_ = 0;
  unsigned activeCameraAnimationCount_ = 0;
};
