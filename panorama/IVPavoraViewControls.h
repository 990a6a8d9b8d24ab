#pragma once

// IVPavoraViewControls: what the owner of a panorama engine view may do with it. The frame loop
// (schedule, draw, flush), the lifecycle (memory warnings, size transitions, tear-down, caches,
// photo resets and reloads), gestures, camera moves and panorama transitions, pins and
// annotations, and the state the owner reads back. The engine view (IVGLView) is the one
// implementation; an owner that holds only this surface cannot reach the view's internals.
//
// Threads: main thread only, as the view itself. Angles are degrees, durations seconds, points
// view points unless a method says otherwise.

#include "platform/coregraphics/geometry.h"
#include "platform_messages/zrc_object.h"
#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"
#include "schemas/paint_protocol/camera.schema.h"

#include <cstdint>
#include <memory>
#include <string>

class GPSImageKey;
class IVAnnotation;
class IVAssociatedFeature;
class IVCoordinateUtils;
class IVIconManager;
class IVPavoraDelegate;
class IVPhotoMetadata;

namespace platform::foundation {
class Object;
}  // namespace platform::foundation

namespace platform::uikit {
class ViewController;
class ViewControllerTransitionCoordinator;
}  // namespace platform::uikit

class IVPavoraViewControls {
 public:
  using PhotoId = geo_imagery_viewer::api::PhotoId;
  using Camera = maps_shared::geom::Camera;
  using Point = platform::coregraphics::Point;

  virtual ~IVPavoraViewControls() = default;

  // --- Frame loop.
  virtual void scheduleFrame() = 0;
  // One display-link tick: draws only while frames are pending or something animates.
  virtual void drawFrame() = 0;
  virtual void drawFrameForTimestamp(double timestamp) = 0;
  virtual void flushQueuedRenderingTasks() = 0;
  virtual void renderingWillResumeWithReason(int reason) = 0;
  virtual void renderingWillPauseWithReason(int reason) = 0;
  virtual geo_imagery_viewer::api::PavoraPerformance pavoraPerformance() const = 0;
  // Both 0: no route arrow.
  virtual double routeArrowIncomingAngle() const = 0;
  virtual void setRouteArrowIncomingAngle(double angle) = 0;
  virtual double routeArrowOutgoingAngle() const = 0;
  virtual void setRouteArrowOutgoingAngle(double angle) = 0;

  // --- Lifecycle.
  virtual void receivedMemoryWarning() = 0;
  virtual void
  animateTransitionToSize(platform::coregraphics::Size size,
                          platform::uikit::ViewControllerTransitionCoordinator& coordinator,
                          platform::uikit::ViewController* viewController) = 0;
  // Detaches pending engine callbacks; the view stays usable.
  virtual void tearDown() = 0;
  virtual void clearRendererCache() = 0;
  virtual void resetPhotos() = 0;
  virtual void reloadPanorama() = 0;
  // The next loaded photo is announced even when it is the one shown.
  virtual void forceDelegateCallOnPanoramaLoad() = 0;
  virtual void loadGeospatialContent() = 0;
  virtual void setGeospatialContentAudioEnabled(bool enabled) = 0;
  virtual const std::shared_ptr<IVPhotoMetadata>& metadata() const = 0;
  virtual bool isFlatPhoto() const = 0;
  virtual const std::shared_ptr<IVIconManager>& wrappedIconManager() const = 0;
  virtual std::shared_ptr<IVPavoraDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<IVPavoraDelegate> delegate) = 0;
  virtual std::shared_ptr<IVCoordinateUtils> coordinateUtils() const = 0;

  // --- Gestures.
  virtual bool pauseInteraction() const = 0;
  virtual void setPauseInteraction(bool pause) = 0;
  virtual uint64_t gestures() const = 0;
  virtual void setGestures(uint64_t gestures) = 0;
  // Acts on the navigation target under the view's centre; false when there is none.
  virtual bool triggerClickTargetAtCenter() = 0;

  // --- Camera moves and panorama transitions.
  virtual void setCameraFov(double fov, double heading, double tilt, double duration,
                            bool animated) = 0;
  // From the layer on screen when `animated`, else from the model layer.
  virtual void getCameraFov(double* fov, double* heading, double* tilt, bool animated) const = 0;
  virtual void lookAtLatitude(double latitude, double longitude, double altitude, double tiltOffset,
                              bool animated, double duration) = 0;
  virtual const Camera* currentCamera() const = 0;
  virtual void goToPano(const GPSImageKey& key) = 0;
  virtual void goToPanoAtLatitude(double latitude, double longitude,
                                  std::shared_ptr<platform::foundation::Object> userInfo) = 0;
  virtual void goToPanoWithPhotoId(const PhotoId& photo) = 0;
  // A null camera keeps the direction looked in.
  virtual void moveToPanorama(const GPSImageKey& key, const Camera* camera, bool animated) = 0;
  virtual void moveToPanoramaWithPhotoID(const PhotoId& photo, const Camera* camera,
                                         bool animated) = 0;
  virtual bool cameraPositionAnimationInProgress() const = 0;

  // --- Pins and annotations.
  virtual void showPinAtLatitude(double latitude, double longitude, double altitude,
                                 const std::string* pinResourceUrl,
                                 const std::string* measleResourceUrl) = 0;
  virtual bool isAnnotationVisible(const IVAnnotation& annotation, Point* pointOut) const = 0;
  virtual void clearSelectedAnnotationWithAnimation(bool animated) = 0;
  virtual void addOrMergeAnnotationForFeature(const IVAssociatedFeature& feature, bool select,
                                              bool animated) = 0;
  virtual void setAnnotationShrink(bool shrink) = 0;
  virtual bool annotationsScaleOnCameraChange() const = 0;
  virtual void setAnnotationsScaleOnCameraChange(bool scale) = 0;
  virtual uint64_t annotationVisibility() const = 0;
  virtual void setAnnotationVisibility(uint64_t visibility) = 0;
};
