#pragma once

// The middle of the map's view stack: a renderer view (it draws the map) whose layer is the
// camera layer, and the superclass of the vector map view. It owns the map's recognisers,
// turns touches into camera changes (pan, pinch zoom, rotation, two-finger tilt, double tap,
// two-finger tap, one-finger tap-drag zoom, single tap, long press), glides on after flings,
// and reports every gesture phase and camera change to its camera delegate.
//
// Camera half: the camera keys live in the layer (KVTVectorMapLayer); every write passes the
// view's KVTCameraConstraints, so no gesture or host call leaves the allowed zoom, tilt,
// latitude and area ranges. The view keeps two engine cameras once the vector map view set
// them up: the behaviour camera renders, the view camera answers geometry queries (screen
// points, ground points, viewports). Before that, queries that need a camera answer "invalid".
// The gesture code reaches the camera half through one adapter (KVTGestureCamera), so its
// steps read as camera operations.
//
// Gesture steps write the camera in non-animated transactions; zoom taps animate through the
// layer's implicit actions. Inertia runs on a display link of its own, 60 times a second, in
// the main run loop's common modes; its clock is the media clock.
//
// Main thread only; the pending render position is also read by the display link, under a
// mutex.

#include "Vector/base/KVTEntityUIHandler.h"
#include "mapview/KVTCameraConstraints.h"
#include "mapview/KVTDeceleratedValue.h"
#include "mapview/KVTEntityRendererView.h"
#include "mapview/KVTGestureRecognizers.h"
#include "mapview/KVTVectorMapLayer.h"
#include "model/geometry/kvt_coordinate.h"
#include "model/geometry/point2d.h"
#include "platform/foundation/mutex.h"
#include "platform/quartzcore/animation.h"
#include "platform/uikit/gesture_long_press.h"
#include "platform/uikit/gesture_rotation.h"
#include "renderer/pass_id.h"
#include "renderer/vector/camera.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class KVTCoreClientParameters;
class KVTGestureCamera;
class KVTGestureHandlerView;
class KVTTimingClock;
class KVTMapLayerGestureCamera;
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
  // Camera reporting: a host or animation move about to start (no gesture in progress), a
  // displayed move with the gestures' reasons, the clamped position for the next frame.
  virtual void gestureHandlerViewWillMoveFromCameraPosition(
      KVTGestureHandlerView&, const kvtcore::vector::CameraPosition& from,
      const kvtcore::vector::CameraPosition& to, uint64_t reason, bool animated) {}
  virtual void gestureHandlerViewDidMoveFromCameraPosition(
      KVTGestureHandlerView&, const kvtcore::vector::CameraPosition& from,
      const kvtcore::vector::CameraPosition& to, uint64_t reason) {}
  virtual void gestureHandlerViewSetRenderCameraPosition(KVTGestureHandlerView&,
                                                         const kvtcore::vector::CameraPosition&) {}
  virtual void gestureHandlerViewSetCameraFollowsUser(KVTGestureHandlerView&, bool follows) {}
  virtual void gestureHandlerViewSetViewCenterOffset(KVTGestureHandlerView&, Point offset) {}
  virtual void gestureHandlerViewSetUserPosition(KVTGestureHandlerView&,
                                                 const kvtcore::model::Point2D& position,
                                                 double accuracy, double altitude, double bearing,
                                                 double bearingAccuracy, bool bearingCalibrated) {}
  // Seconds to wait for a second tap; 0 or less: the double-tap recogniser's default.
  virtual double doubleTapTimeoutForTouch(KVTGestureHandlerView&,
                                          const platform::uikit::Touch&) {
    return 0;
  }
};

// Something that drives the camera itself (a navigation session): while set, the layer shows
// its position instead of the camera keys.
class KVTCameraPositionProvider {
 public:
  virtual ~KVTCameraPositionProvider() = default;
  virtual kvtcore::vector::CameraPosition currentCameraPosition() = 0;
};

class KVTGestureHandlerView : public KVTEntityRendererView,
                              public KVTViewCameraSource,
                              public KVTVectorMapLayerView,
                              public platform::quartzcore::AnimationDelegate,
                              public platform::uikit::GestureRecognizerDelegate,
                              public KVTTouchMonitorDelegate,
                              public virtual KVTDoubleTapGestureRecognizerDelegate {
 public:
  using Point = platform::coregraphics::Point;
  using Rect = platform::coregraphics::Rect;
  using GestureRecognizer = platform::uikit::GestureRecognizer;
  using CameraPosition = kvtcore::vector::CameraPosition;
  using CameraRef = kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>;

  // gestureState values.
  enum GestureState : int { kIdle = 0, kTouchesDown = 1, kTilting = 2, kPinchZooming = 3,
                            kRotating = 4, kTapDragZooming = 5 };

  // The view with its recognisers in place; null without a display link. A null timing
  // clock, or `useKVTDoubleTapGestureRecognizer` NO, gives a plain two-tap recogniser for
  // double taps. `externalTime` (not owned, may be null) is handed to the renderer; the sink
  // and the Metal resources choose the renderer view's surface. The client parameters (may be
  // null: every server switch off) are kept for the view's switches.
  static std::shared_ptr<KVTGestureHandlerView>
  initWithFrame(const Rect& frame, std::shared_ptr<KVTDisplayLink> displayLink,
                kvtcore::renderer::Time* externalTime, std::shared_ptr<KVTTimingClock> timingClock,
                uint32_t gestures, bool useKVTDoubleTapGestureRecognizer,
                std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink = {},
                std::shared_ptr<KVTMetalSharedResources> metalResources = nullptr,
                std::shared_ptr<KVTCoreClientParameters> clientParameters = nullptr);
  KVTGestureHandlerView(const Rect& frame, std::shared_ptr<KVTVectorMapLayer> layer,
                        std::shared_ptr<KVTDisplayLink> displayLink,
                        kvtcore::renderer::Time* externalTime,
                        std::shared_ptr<KVTTimingClock> timingClock,
                        bool useKVTDoubleTapGestureRecognizer,
                        std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink = {},
                        std::shared_ptr<KVTMetalSharedResources> metalResources = nullptr,
                        std::shared_ptr<KVTCoreClientParameters> clientParameters = nullptr);
  ~KVTGestureHandlerView() override;

  void setCameraDelegate(std::weak_ptr<KVTGestureHandlerViewDelegate> delegate) {
    cameraDelegate_ = std::move(delegate);
  }
  KVTVectorMapLayer& mapLayer() const { return *mapLayer_; }
  // The screen scale the view was made with (pixels per point).
  double uiScale() const { return uiScale_; }

  uint32_t gestures() const { return gestures_; }
  void setGestures(uint32_t gestures);
  bool gesturesEnabled() const { return gesturesEnabled_; }
  void setGesturesEnabled(bool enabled);
  bool allowPanDuringRotateOrZoom() const { return allowPanDuringRotateOrZoom_; }
  void setAllowPanDuringRotateOrZoom(bool allow) { allowPanDuringRotateOrZoom_ = allow; }
  void setOverTiltEnabled(bool enabled) { overTiltEnabled_ = enabled; }

  // Runs `updates` in one layer transaction (not animated: actions disabled).
  void performUpdates(const std::function<void()>& updates, bool animated);

  void resetGestureState() override;
  // Tell the camera delegate that a camera movement of `type` (0 animation, 1 deceleration,
  // 2 gestures) starts or ends.
  void incrementCameraMovementWithType(int type);
  void decrementCameraMovementWithType(int type);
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

  // The layer's implicit camera animations name the view as their delegate: they are counted.
  void animationDidStart(const platform::quartzcore::Animation& animation) override;
  void animationDidStop(const platform::quartzcore::Animation& animation, bool finished) override;

  // Recogniser delegates.
  bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer& a,
                                                          GestureRecognizer& b) override;
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
  void touchMonitor(KVTTouchMonitor& monitor, int event) override;
  double doubleTapTimeoutForTouch(const platform::uikit::Touch& touch) override;

  // --- Camera limits and keys (read from the layer's model values) ---
  const KVTCameraConstraints& cameraConstraints() const override { return constraints_; }
  float minZoom() const { return constraints_.minZoom(); }
  float maxZoom() const { return constraints_.maxZoom(); }
  // Each re-applies the current zoom.
  void setMinZoom(float zoom);
  void setMaxZoom(float zoom);
  void limitCameraZoomLevel();
  float minZoomForCamera() const { return constraints_.minZoomForCamera(); }
  // Re-applies the current longitude, then latitude.
  const KVTCameraAreaRestriction& cameraAreaRestriction() const {
    return constraints_.cameraAreaRestriction();
  }
  void setCameraAreaRestriction(const KVTCameraAreaRestriction& area);
  void setAllowVeryDeepTilt(bool allow);
  void updateTiltThresholds();
  void clampToMaxViewingAngle();

  double cameraLatitude() const;
  double cameraLongitude() const;
  double cameraBearing() const;
  float cameraZoomLevel() const;
  double cameraViewingAngle() const;
  void setCameraLatitude(double latitude);
  void setCameraLongitude(double longitude);
  void setCameraBearing(double bearing);
  // Also pulls the tilt under the new zoom's maximum.
  void setCameraZoomLevel(float zoom);
  void setCameraViewingAngle(double angle);
  void setCameraViewingAngleUnclamped(double angle);
  void setCameraCenterOffsetRatioX(float ratio);
  void setCameraLookAhead(float lookAhead);
  void setCameraVerticalFOVAngle(double degrees);
  void setCameraTargetAltitude(double altitude);
  void setCameraTargetAltitudeStrength(float strength);

  // User position keys of the layer; a bearing or accuracy equal to the invalid angle
  // (non-finite) is stored here but not forwarded.
  void setUserLatitude(double latitude);
  void setUserLongitude(double longitude);
  void setUserAltitude(double altitude);
  void setUserAccuracy(double accuracy);
  void setUserBearing(double bearing);
  // The last bearing set, the invalid angle included.
  double userBearing() const { return userBearing_; }
  void setUserBearingAccuracy(double accuracy);
  void setUserBearingCalibrated(bool calibrated);
  // The presented user position (the model's when nothing animates).
  KVTCoordinate animatingUserPosition();

  // --- Cameras ---
  // Called once the renderer and its render target exist: the behaviour camera (with the
  // passes) renders, the view camera answers geometry queries.
  void
  setupCamerasWithPosition(const CameraPosition& position,
                           kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> target,
                           std::vector<kvtcore::renderer::KVTPassID> passes);
  const CameraRef& viewCamera() const { return viewCamera_; }
  const CameraRef& behaviorCamera() const { return behaviorCamera_; }
  // A new camera with the view camera's view, on a placeholder of its target; null before set-up.
  CameraRef viewCameraCopy() const override;
  // After the render target's size changed: a new aspect ratio recomputes the least zoom.
  void viewRenderTargetChangedSize();
  void didChangeRenderTargetSize() override;
  double tileScale() const { return tileScale_; }
  void setTileScale(double scale);
  // The server's switch for the shared camera, read at every call; NO without client
  // parameters.
  bool sharedCameraEnabled() const;
  const std::shared_ptr<KVTCoreClientParameters>& clientParameters() const {
    return clientParameters_;
  }
  void setRendererIsReady(bool ready) { rendererIsReady_ = ready; }
  bool rendererIsReady() const override { return rendererIsReady_; }
  void setNavigating(bool navigating) { navigating_ = navigating; }

  // --- Positions ---
  // The layer's model position.
  CameraPosition cameraPosition() const;
  // What is shown: the provider's last displayed position, else the presented layer's.
  CameraPosition presentationCameraPosition();
  // The bounding box of the visible ground; invalid (kKVTCoordinateInvalid centre) without a
  // view camera.
  KVTCoordinateRectangle viewport() const;
  KVTCoordinateRectangle animatingViewport();
  // The ground point under a point of the view at the model position; `valid` false above the
  // horizon or without a view camera.
  kvtcore::model::Point2D mapPointFromWindowCoords(Point point, bool* valid) const;
  // Where a coordinate shows in the view (points); none without a view camera or out of view.
  std::optional<Point> createScreenPointFromLatitude(double latitude, double longitude) const;
  // The position that shows a world rectangle (x0, y0, x1, y1) fitted and centred in
  // `viewRect` of this view; none without a view camera.
  std::optional<CameraPosition> cameraPositionForRect(const kvtcore::model::Point2D& min,
                                                      const kvtcore::model::Point2D& max,
                                                      const Rect& viewRect) const;
  // The target that keeps the ground under the old frame's centre under the new frame's
  // centre; kKVTCoordinateInvalid when it cannot be computed.
  KVTCoordinate repositionCoordinate(KVTCoordinate coordinate, const Rect& newFrame,
                                     const Rect& oldFrame) const;

  // --- Reporting ---
  void layerDidUpdateCameraPosition() override;
  void setRenderCameraPosition(const CameraPosition& position) override;
  CameraPosition pendingCameraPosition() const;
  void setPendingCameraPosition(const CameraPosition& position);
  bool cameraFollowsUser() const { return cameraFollowsUser_; }
  void setCameraFollowsUser(bool follows);
  Point viewCenterOffset() const { return viewCenterOffset_; }
  void setViewCenterOffset(Point offset);
  void setCameraPositionProvider(std::weak_ptr<KVTCameraPositionProvider> provider) {
    cameraPositionProvider_ = std::move(provider);
  }
  // Sets the keys from an engine position, in the order latitude, longitude, zoom, bearing,
  // tilt, centre offset, look-ahead, field of view, target altitude and strength.
  void cameraControllerRequestsCameraPosition(const CameraPosition& position);
  void cameraControllerWillMoveToCameraPosition(const CameraPosition& position, bool animated);
  // NO when the camera follows the user and moved less than half a percent of the render
  // target since the last frame.
  bool shouldDrawFrameForAdaptiveFrameRate() override;

  // KVTVectorMapLayerView.
  bool hasCameraPositionProvider() const override;
  std::optional<CameraPosition> providedCameraPosition() override;
  std::shared_ptr<platform::quartzcore::AnimationDelegate> cameraAnimationDelegate() override;
  void enablePerformanceModes(uint64_t modes) override;
  void setUserPosition(const kvtcore::model::Point2D& position, double accuracy, double altitude,
                       double bearing, double bearingAccuracy, bool bearingCalibrated) override;

  // State, for the vector map view and tests.
  int gestureState() const { return gestureState_; }
  uint64_t cameraChangeReason() const { return cameraChangeReason_; }
  void clearCameraChangeReason() { cameraChangeReason_ = 0; }
  bool isDecelerating() const { return decelerationTimer_ != nullptr; }
  size_t tapDragTrackSize() const { return tapDragTrack_.size(); }
  unsigned activeCameraAnimationCount() const { return activeCameraAnimationCount_; }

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

 protected:
  // Makes the recognisers; the makers call it once the object is shared.
  void setUp(uint32_t gestures);
  // Steps the accessibility adjustments of the map reuse: a zoom step in at a point or out,
  // and a pan from a point to another.
  void handleZoomIn(Point point);
  void handleZoomOut();
  void willStartPanFrom(Point point);
  void panToScreenPoint(Point point);

 private:
  friend class KVTMapLayerGestureCamera;

  // Camera half helpers.
  // A camera with the view camera's target (a placeholder of it) at `position`; null before
  // set-up.
  CameraRef cameraAt(const CameraPosition& position) const;
  // World units per point at the view camera's target distance.
  double worldUnitsPerPoint() const;
  void setKey(std::string_view key, double value);

  std::shared_ptr<KVTGestureHandlerViewDelegate> delegate() const { return cameraDelegate_.lock(); }
  double now() const;
  void enableRecognizersWithGestures(uint32_t gestures);
  void didEndGesturesIsReset(bool isReset);

  // The touch monitor's action: does nothing, its events reach the view through touchMonitor.
  void handleTouchMonitor(GestureRecognizer&) {}
  void handlePanGesture(GestureRecognizer& recognizer);
  void handlePanGestureWithState(int state, Point location, Point velocity);
  void didPanTo(Point point);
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
  void handleSingleTapGesture(GestureRecognizer& recognizer);
  void handleLongPressGesture(GestureRecognizer& recognizer);
  void handleTapDragGesture(GestureRecognizer& recognizer);

  void startDeceleration();
  void timerTick();
  void willStartPanDeceleration();
  void willStartZoomDeceleration();
  void willStartRotationDeceleration();
  void didEndPanDeceleration();
  void didEndZoomDeceleration();
  void didEndRotationDeceleration();
  bool panAlong() const;
  Point boundsCenter() const;

  const std::shared_ptr<KVTVectorMapLayer> mapLayer_;
  // The gesture code's view of the camera half; set up last in the constructor.
  std::unique_ptr<KVTGestureCamera> camera_;
  std::weak_ptr<KVTGestureHandlerViewDelegate> cameraDelegate_;
  std::shared_ptr<KVTTimingClock> timingClock_;
  const std::shared_ptr<KVTCoreClientParameters> clientParameters_;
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

  // Camera half.
  KVTCameraConstraints constraints_;
  CameraRef viewCamera_;
  CameraRef behaviorCamera_;
  float lastAspectRatio_ = 0;
  CameraPosition oldCameraPosition_;
  bool viewCameraHasRealPosition_ = false;
  bool rendererIsReady_ = false;
  bool navigating_ = false;
  bool cameraFollowsUser_ = false;
  double tileScale_ = 1;
  Point viewCenterOffset_;
  double userBearing_ = 0;
  double userBearingAccuracy_ = 0;
  bool userBearingCalibrated_ = false;
  std::weak_ptr<KVTCameraPositionProvider> cameraPositionProvider_;
  mutable platform::foundation::Mutex pendingMutex_;
  CameraPosition pendingCameraPosition_ GUARDED_BY(pendingMutex_);
};
