#pragma once

// IVGLView: the view that shows one panorama. It owns the engine renderer and all it needs: the
// platform context, a scene layer (a Metal layer, or a GL layer with the view's own GL context),
// the camera and render layers that carry every animation, the photo transition manager, the
// icon managers, the optional annotations manager and four gesture recognisers.
//
// Drawing is on demand: the owner calls drawFrame on every display-link tick, and the view draws
// only while frames are pending (scheduleFrame asks for one, scheduleLoadFrame for two), while a
// photo fade runs or while one of its animations runs; otherwise it tells the engine the frame
// was skipped.
//
// Every heading and tilt a gesture, move or layout produces passes the two clamps: headings in
// [0, 360), tilts in [0, 180], and, with view constraining on, inside the covered part of a
// partial panorama or the frame of a flat photo.
//
// Photo identity: the current photo is "-INVALIDID-" until the first load and after resetPhotos.
// A load announces a photo to the delegate once; failures are reported asynchronously.
//
// Lifecycle: never without a renderer once made (create returns the view fully built); the
// destructor shuts the layers and the transition manager down, then destroys the renderer
// before the platform context it borrows.
//
// Its owner controls it through IVPavoraViewControls; the view hears back from its layers, the
// transition manager, the icon and annotations managers and its recognisers through their
// delegate interfaces.
//
// Threads: main thread only. The caller's current GL context is restored after every call that
// touches GL.

#include "panorama/IVPavoraDelegate.h"
#include "panorama/IVPavoraViewControls.h"
#include "panorama/services/annotations.h"
#include "panorama/services/camera_layer.h"
#include "panorama/services/icon_manager.h"
#include "panorama/services/pavora_options.h"
#include "panorama/services/render_layer.h"
#include "panorama/services/transition_manager.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/gesture_recognizer.h"
#include "platform/uikit/view.h"
#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"
#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/paint_protocol/panorama_viewer.schema.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class IVCoordinateUtils;
class IVPhotoMetadata;
class QWRenderOptions;

namespace geo_imagery_viewer::api {
class IconManager;
class Renderer;
}  // namespace geo_imagery_viewer::api

namespace geo_imagery_viewer::platform_ios {
class IOSPlatformContext;
class IVIOSGLContext;
}  // namespace geo_imagery_viewer::platform_ios

namespace platform::gles {
class Context;
}  // namespace platform::gles

namespace platform::uikit {
class PanGestureRecognizer;
class ViewController;
class ViewControllerTransitionCoordinator;
class PinchGestureRecognizer;
class TapGestureRecognizer;
}  // namespace platform::uikit

// The id a view shows before its first photo and after a reset.
inline constexpr const char* kJetloInvalidPhotoID = "-INVALIDID-";
// Limits of the vertical field of view, degrees.
inline constexpr double IVGLViewMaxFOV = 90.0;
inline constexpr double IVGLViewMinFOV = 15.0;

class IVGLView : public platform::uikit::View,
                 public IVPavoraViewControls,
                 public IVCameraLayerDelegate,
                 public IVTransitionCompletionDelegate,
                 public IVIconManagerHost,
                 public IVAnnotationsManagerDelegate,
                 public platform::uikit::GestureRecognizerDelegate {
 public:
  using PhotoId = IVPavoraViewControls::PhotoId;
  using Camera = IVPavoraViewControls::Camera;
  using Point = IVPavoraViewControls::Point;
  using Rect = platform::coregraphics::Rect;

  // Bits of `gestures`.
  static constexpr uint64_t kGesturePan = 1;
  static constexpr uint64_t kGesturePinch = 2;
  static constexpr uint64_t kGestureNavigation = 4;  // double tap and taps on targets
  static constexpr uint64_t kGestureAnnotation = 8;
  // Bits of `annotationVisibility`.
  static constexpr uint64_t kAnnotationSelectedVisible = 1;
  static constexpr uint64_t kAnnotationOthersVisible = 2;
  // Values of `nextAnnotationChangeType`: why the next selection report happens.
  enum AnnotationChangeType : uint64_t {
    kChangeNone = 0,
    kChangeTapped = 1,
    kChangeClickMove = 2,
    kChangeProgrammaticMove = 3,
    kChangeHostCleared = 4,
    kChangeHostAdded = 5,
  };

  // The platform context's ownership moves into the view (`*context` becomes empty).
  static std::shared_ptr<IVGLView>
  initWithFrame(const Rect& frame, const PhotoId& photoID,
                std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext>* context,
                const std::shared_ptr<const IVGLViewOptions>& options);
  // The same for a photo given by its image key.
  static std::shared_ptr<IVGLView> initWithFramePanoramaImageKey(
      const Rect& frame, const GPSImageKey& key,
      std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext>* context,
      const std::shared_ptr<const IVGLViewOptions>& options);

  ~IVGLView() override;

  // --- Read-only state.
  const std::shared_ptr<IVCameraLayer>& cameraLayer() const { return camera_; }
  const std::shared_ptr<IVRenderLayer>& renderLayer() const { return renderLayer_; }
  const std::shared_ptr<IVPhotoMetadata>& metadata() const override { return metadata_; }
  bool isFlatPhoto() const override { return isFlatPhoto_; }
  const std::shared_ptr<IVIconManager>& wrappedIconManager() const override {
    return wrappedIconManager_;
  }
  std::shared_ptr<IVCoordinateUtils> coordinateUtils() const override { return coordinateUtils_; }
  const std::shared_ptr<IVAnnotationsManager>& annotationsManager() const {
    return annotationsManager_;
  }
  // The Metal layer when there is one, else the GL layer.
  std::shared_ptr<platform::quartzcore::Layer> sceneLayer() const;
  bool metalRendererActive() const { return metalLayer_ != nullptr; }
  bool cameraPositionAnimationInProgress() const override;
  geo_imagery_viewer::platform_ios::IOSPlatformContext* iosPlatformContext() const {
    return platformContext_.get();
  }
  geo_imagery_viewer::api::IconManager* iconManager() const { return iconManager_; }
  const Camera* currentCamera() const override { return &cameraProto_; }
  geo_imagery_viewer::api::PavoraPerformance pavoraPerformance() const override;
  const PhotoId& panoramaID() const { return panoramaID_; }
  geo_imagery_viewer::api::Renderer* renderer() const { return jetloRender_.get(); }

  // --- Read-write state.
  std::shared_ptr<IVPavoraDelegate> delegate() const override { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<IVPavoraDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }
  // The render options as the host's message; an empty message when they cannot be read back.
  // Setting replaces them all (null: the defaults, display density included) and asks for a
  // frame.
  ZRCRef<QWRenderOptions> renderOptions() const;
  void setRenderOptions(const QWRenderOptions* options);
  double routeArrowIncomingAngle() const override { return routeArrowIncomingAngle_; }
  void setRouteArrowIncomingAngle(double angle) override;
  double routeArrowOutgoingAngle() const override { return routeArrowOutgoingAngle_; }
  void setRouteArrowOutgoingAngle(double angle) override;
  bool pauseInteraction() const override { return pauseInteraction_; }
  void setPauseInteraction(bool pause) override { pauseInteraction_ = pause; }
  uint64_t gestures() const override { return gestures_; }
  void setGestures(uint64_t gestures) override;
  bool annotationsScaleOnCameraChange() const override { return annotationsScaleOnCameraChange_; }
  void setAnnotationsScaleOnCameraChange(bool v) override { annotationsScaleOnCameraChange_ = v; }
  uint64_t annotationVisibility() const override { return annotationVisibility_; }
  void setAnnotationVisibility(uint64_t visibility) override;
  uint64_t nextAnnotationChangeType() const { return nextAnnotationChangeType_; }
  bool inPinchGesture() const { return inPinchGesture_; }
  void setInPinchGesture(bool v) { inPinchGesture_ = v; }
  bool hadPinchDuringPan() const { return hadPinchDuringPan_; }
  void setHadPinchDuringPan(bool v) { hadPinchDuringPan_ = v; }
  bool inLookAroundGesture() const { return inLookAroundGesture_; }
  void setInLookAroundGesture(bool v) { inLookAroundGesture_ = v; }
  bool inPanoTransition() const { return inPanoTransition_; }

  // --- Lifecycle.
  void receivedMemoryWarning() override;
  // Lays the view out again alongside a size transition of the view controller showing it; the
  // coordinator runs the layout, and may outlive the view.
  void animateTransitionToSize(platform::uikit::Size size,
                               platform::uikit::ViewControllerTransitionCoordinator& coordinator,
                               platform::uikit::ViewController* viewController) override;
  void tearDown() override;
  void clearRendererCache() override;
  void resetPhotos() override;
  void reloadPanorama() override;
  void forceDelegateCallOnPanoramaLoad() override;
  void loadGeospatialContent() override;
  void setGeospatialContentAudioEnabled(bool enabled) override;
  void layoutSubviews() override;
  void layoutSublayersOfLayer(platform::quartzcore::Layer& layer) override;
  void didChangeLayout();
  void didMoveToWindow() override;

  // --- Frame loop.
  void scheduleFrame() override;
  void scheduleLoadFrame();
  bool needsDrawFrame() const;
  void drawFrame() override;
  void drawFrameForTimestamp(double timestamp) override {
    (void)timestamp;
    drawFrame();
  }
  void drawBlankFrame();
  void flushQueuedRenderingTasks() override;
  void renderingWillResumeWithReason(int reason) override { (void)reason; }
  void renderingWillPauseWithReason(int reason) override { (void)reason; }
  int32_t neededFrameCount() const { return neededFrameCount_; }
  // A network load or a scheduled job finished: what it brought may change two frames.
  void networkdidLoad(const platform::foundation::Notification& notification);
  void jobDidRun(const platform::foundation::Notification& notification);

  // --- Gestures (IVGLViewGestures.cc) and constraints (IVGLViewCamera.cc).
  void onPanGesture(platform::uikit::GestureRecognizer& recognizer);
  virtual void onPinchGesture(platform::uikit::GestureRecognizer& recognizer);
  void onTapGesture(platform::uikit::GestureRecognizer& recognizer);
  void onDoubleTapGesture(platform::uikit::GestureRecognizer& recognizer);
  // The throw after a pan released at `velocity` (pixels per second); nothing below 0.1 degree
  // per second on both axes.
  void createLookaroundThrowAnimation(Point velocity);
  bool triggerClickTargetAtCenter() override;
  void stopOrientationAnimations();
  virtual void removeOrientationAnimations();
  double clampedHeading(double heading) const;
  double clampedTilt(double tilt) const;
  // The pinch's field of view for the recogniser's scale (degrees), damped tenfold beyond the
  // limits.
  double FOVForGestureRecognizer(const platform::uikit::PinchGestureRecognizer& recognizer) const;
  double headingForFocusX(double x, double endFovY) const;
  double tiltForFocusY(double y, double endFovY) const;
  bool shouldRecognizeSimultaneouslyWithGestureRecognizer(
      platform::uikit::GestureRecognizer& a, platform::uikit::GestureRecognizer& b) override;
  const std::shared_ptr<platform::uikit::PanGestureRecognizer>& panRecognizer() const {
    return panRecognizer_;
  }
  const std::shared_ptr<platform::uikit::PinchGestureRecognizer>& pinchRecognizer() const {
    return pinchRecognizer_;
  }
  const std::shared_ptr<platform::uikit::TapGestureRecognizer>& tapRecognizer() const {
    return tapRecognizer_;
  }
  const std::shared_ptr<platform::uikit::TapGestureRecognizer>& doubleTapRecognizer() const {
    return doubleTapRecognizer_;
  }

  // --- Camera moves and transitions (IVGLViewCamera.cc).
  void setCamera(const Camera& camera);
  void moveCameraTo(const Camera& camera, const maps_shared::geom::Rotation& rotation,
                    bool fadeOverlays, bool animated, double duration);
  void lookAtLatitude(double latitude, double longitude, double altitude, double tiltOffset,
                      bool animated, double duration) override;
  void setCameraFov(double fov, double heading, double tilt, double duration,
                    bool animated) override;
  void getCameraFov(double* fov, double* heading, double* tilt, bool animated) const override;
  void goToPano(const GPSImageKey& key) override;
  void goToPanoWithPhotoId(const PhotoId& photo) override;
  void goToPanoAtLatitude(double latitude, double longitude,
                          std::shared_ptr<platform::foundation::Object> userInfo) override;
  void moveToPanorama(const GPSImageKey& key, const Camera* camera, bool animated) override;
  void moveToPanoramaWithPhotoID(const PhotoId& photo, const Camera* camera,
                                 bool animated) override;
  // A transition started by the user: pan, tap and double tap wait until it ends.
  void performTransitionToPano(const PhotoId& photo);

  // --- Annotations, tap feedback and pins.
  void setAnnotationShrink(bool shrink) override;
  void animateAnnotationScale(float scale);
  void fadeAnnotationsWithVisibility(uint64_t visibility);
  bool isAnnotationVisible(const IVAnnotation& annotation, Point* pointOut) const override;
  void clearSelectedAnnotationWithAnimation(bool animated) override;
  void addOrMergeAnnotationForFeature(const IVAssociatedFeature& feature, bool select,
                                      bool animated) override;
  // `center` in pixels.
  void setTapFeedbackCenter(Point center);
  void cleanUpTapFeedback();
  // Both URLs are needed; a missing one removes the pin.
  void showPinAtLatitude(double latitude, double longitude, double altitude,
                         const std::string* pinResourceUrl,
                         const std::string* measleResourceUrl) override;
  const std::shared_ptr<IVIconHandle>& pinIconHandle() const { return pinIconHandle_; }
  const std::shared_ptr<IVIconHandle>& measleIconHandle() const { return measleIconHandle_; }
  // The pin's scale at `meters` from the camera: full size close by, shrinking, gone from 50 m.
  static float PinScaleForDistance(double meters);

  // --- What the view's parts call back.
  void cameraDidUpdate(const Camera* camera) override;
  void panoLoadCompleteForPhoto(const std::shared_ptr<IVPhotoModel>& photo) override;
  void panoLoadDidFailForPhotoID(const PhotoId& photo) override;
  void panoLoadDidReturnEmptyForPhotoID(const PhotoId& photo) override;
  geo_imagery_viewer::api::IconManager* nativeIconManager() override { return iconManager_; }
  Camera currentCameraForIconPicking() override { return cameraProto_; }
  double scalingFactorForIconPicking() override;
  float currentGeoidOffsetForIconPicking() override { return 0.0f; }
  void annotationsManagerLoadedFeatures(
      IVAnnotationsManager& manager,
      const std::vector<std::shared_ptr<IVAssociatedFeature>>& features) override;
  void annotationsManagerDidSelectFeature(IVAnnotationsManager& manager,
                                          const std::shared_ptr<IVAssociatedFeature>& feature,
                                          bool animated) override;

 protected:
  explicit IVGLView(const Rect& frame);

  // Builds a view of class T (a subclass) and runs the common set-up on it.
  template <typename T>
  static std::shared_ptr<T>
  make(const Rect& frame, const PhotoId& photoID,
       std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext>* context,
       const std::shared_ptr<const IVGLViewOptions>& options) {
    std::shared_ptr<T> view(new T(frame));
    view->commonInitWithPhotoID(photoID, context, options);
    return view;
  }

  // Hooks for subclasses.
  virtual std::shared_ptr<IVCameraLayer> camerLayerWithCamera(Camera* camera);
  virtual std::shared_ptr<IVRenderLayer>
  renderLayerWithRenderer(geo_imagery_viewer::api::Renderer* renderer,
                          geo_imagery_viewer::api::RenderOptions* options);
  // The engine renderer over the platform context.
  virtual std::unique_ptr<geo_imagery_viewer::api::Renderer>
  createRenderer(geo_imagery_viewer::api::PlatformContext* context);

  void performTransitionToPanoWithAnimation(const PhotoId& photo, bool animated,
                                            const Camera* lookatCamera);
  void startDrawFrame();
  void endDrawFrame();
  virtual void finalizePanoTransition();
  virtual void onTapPoint(Point point);
  virtual void enableRecognizersWithGestures(uint64_t gestures);
  bool navigationGestures() const { return (gestures_ & kGestureNavigation) != 0; }
  bool annotationGestures() const { return (gestures_ & kGestureAnnotation) != 0; }
  std::shared_ptr<IVGLView> self();

 private:
  class scoped_eaglcontext;
  struct Impl;

  void commonInitWithPhotoID(
      const PhotoId& photoID,
      std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext>* context,
      const std::shared_ptr<const IVGLViewOptions>& options);
  void setupNotificationListenersAndGestureRecognizers();
  void removeGestureRecognizers();
  // The renderer at the origin looking as given; a field of view of 0 or less becomes 60.
  void setupRendererWithHeading(
      double heading, double tilt, double fovY,
      std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext>* context,
      const PhotoId& photoID, const IVGLViewOptions& options);
  void setupRendererLatitude(
      double latitude, double longitude, double altitude, double heading, double tilt, double fovY,
      std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext>* context,
      const PhotoId& photoID, const IVGLViewOptions& options);
  void setRenderLayerDefaults();
  void configureLayer();
  // The scene layer covers the view; a Metal layer's drawable has the view's pixel size.
  void sizeSceneLayer();
  // GL half (gl_ivgl_view.cc): the GL scene layer; the view's own GL context, made current
  // until the returned scope ends, and the engine's GL context on the GL layer of `frame`'s
  // size; the finish of the queued GL commands.
  static std::shared_ptr<platform::quartzcore::Layer> createGLSceneLayer();
  std::unique_ptr<scoped_eaglcontext> createGLContexts(const Rect& frame, double scale);
  void finishGLCommands();
  // Metal half (Metal/metal_ivgl_view.cc): the Metal scene layer on the preferred device when it
  // has none; with a Metal scene layer, frames shown with the layer transaction, and a drawable
  // of `bounds` in pixels.
  static std::shared_ptr<platform::quartzcore::Layer> createMetalSceneLayer();
  void presentMetalSceneWithTransaction();
  void sizeMetalSceneDrawable(const Rect& bounds);
  void calculatePanoBoundsForPhoto(const IVPhotoModel& photo);
  void updateCameraForFlatPhoto(const IVPhotoModel& photo, bool updateZoom);
  void notifyPanoLoadWithPhotoModel();
  void setCameraLayerToMoveDestination(const Camera& camera);
  void onCompletedCameraMoveWithRestoreAnnotations(bool restore);
  // Pan, tap and double tap wait until the transition ends.
  void beginPanoTransition() { inPanoTransition_ = true; }
  void raiseWillChangeToPano(const ZRCRef<GPSImageKey>& key);
  void queueFadeToPhoto(const PhotoId& photo, bool animated,
                        IVTransitionManager::PhotoCallback metadataCallback,
                        IVTransitionManager::PhotoCallback prepareCallback);
  void raiseInteractedWithTarget(int kind);
  void onDoubleTapPoint(Point point);
  double hfov(double fovY, double width, double height) const;
  ZRCRef<GPSImageKey> currentImageKey() const;
  void postToDelegate(std::function<void(IVGLView&, IVPavoraDelegate&)> call);

  std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext> platformContext_;
  std::unique_ptr<geo_imagery_viewer::api::Renderer> jetloRender_;
  std::shared_ptr<platform::quartzcore::Layer> metalLayer_;
  std::shared_ptr<platform::quartzcore::Layer> GLLayer_;
  std::unique_ptr<geo_imagery_viewer::platform_ios::IVIOSGLContext> IVGLContext_;
  std::shared_ptr<platform::gles::Context> EAGLContext_;
  std::unique_ptr<scoped_eaglcontext> savedCallerEAGLContextForFrame_;
  std::shared_ptr<IVCameraLayer> camera_;
  std::shared_ptr<IVRenderLayer> renderLayer_;
  std::shared_ptr<IVTransitionManager> transitionManager_;
  geo_imagery_viewer::api::IconManager* iconManager_ = nullptr;
  std::shared_ptr<IVIconManager> wrappedIconManager_;
  std::shared_ptr<IVCoordinateUtils> coordinateUtils_;
  std::shared_ptr<IVAnnotationsManager> annotationsManager_;
  geo_imagery_viewer::api::RenderOptions renderOptions_;
  Camera cameraProto_;

  PhotoId initialPanoramaID_;
  PhotoId panoramaID_;
  PhotoId lastNotifiedPanoramaID_;
  std::shared_ptr<IVPhotoMetadata> metadata_;
  bool isFlatPhoto_ = false;

  bool horizontalPanOnly_ = false;
  bool isViewConstrainingEnabled_ = false;
  bool enableClosedBusinessAnnotations_ = false;
  bool enableTapToGoFeedback_ = false;
  uint64_t annotationMode_ = 0;
  std::weak_ptr<IVPavoraDelegate> delegate_;
  std::weak_ptr<IVMetrics> metricsDelegate_;
  std::weak_ptr<IVStringsProvider> stringsProvider_;

  bool isPanoConstrained_ = false;
  bool isLinearPhotoConstrained_ = false;
  double boundWidth_ = 0, boundHeight_ = 0, boundHeading_ = 0;
  double photoFovY_ = 0, photoFovX_ = 0, photoHeading_ = 0, photoTilt_ = 0;

  std::shared_ptr<platform::uikit::PanGestureRecognizer> panRecognizer_;
  std::shared_ptr<platform::uikit::PinchGestureRecognizer> pinchRecognizer_;
  std::shared_ptr<platform::uikit::TapGestureRecognizer> tapRecognizer_;
  std::shared_ptr<platform::uikit::TapGestureRecognizer> doubleTapRecognizer_;
  std::vector<platform::foundation::NotificationCenter::Token> notificationTokens_;
  Point gestureLastPoint_;
  double gestureStartFov_ = 0;
  double pinchGestureScale_ = 1;
  bool inPinchGesture_ = false;
  bool hadPinchDuringPan_ = false;
  bool inLookAroundGesture_ = false;
  bool pauseInteraction_ = false;
  uint64_t gestures_ = 0xffff;

  int32_t neededFrameCount_ = 0;
  bool flushedRenderer_ = false;
  bool runningPanThrowAnimation_ = false;
  bool runningTransitionAnimation_ = false;
  bool runningAnnotationFadeAnimation_ = false;
  bool runningAnnotationScaleAnimation_ = false;
  bool runningTapFeedbackAnimation_ = false;
  bool inPanoTransition_ = false;
  bool isRunningAnimatedTransition_ = false;
  double routeArrowIncomingAngle_ = 0;
  double routeArrowOutgoingAngle_ = 0;

  std::shared_ptr<IVIconHandle> pinIconHandle_;
  std::shared_ptr<IVIconHandle> measleIconHandle_;
  std::array<double, 3> pinLocation_{};  // longitude, latitude, altitude
  uint64_t nextAnnotationChangeType_ = kChangeNone;
  uint64_t annotationVisibility_ = 0;
  bool annotationsScaleOnCameraChange_ = true;
};
