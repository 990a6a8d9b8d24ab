// The panorama view's camera: the clamps every heading and tilt passes (a partial panorama's
// covered part, a flat photo's frame), the bounds and framing they read from the photo, and
// camera moves, field-of-view changes and the transitions between panoramas.

#include "geo/imagery/viewer/render/api/renderer.h"
#include "panorama/IVGLView.h"
#include "panorama/IVGLView_internal.h"
#include "panorama/services/photo_metadata_conversion.h"
#include "panorama/services/photo_model.h"
#include "platform/dispatch/queue.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <algorithm>
#include <cmath>

namespace api = geo_imagery_viewer::api;
namespace ios = geo_imagery_viewer::platform_ios;
namespace qc = platform::quartzcore;
using platform::quartzcore::LayerValue;
using platform::quartzcore::Transaction;
using namespace kvt_ivgl_view;

namespace kvt_ivgl_view_camera {

constexpr double kOverlayFadeTime = 0.2;
// Twice kOverlayFadeTime: a shorter move has no room for the overlays to fade out and back in.
constexpr double kShortestFadingMove = 0.4;
constexpr double kPanoTransitionMoveDuration = 0.75;

}  // namespace kvt_ivgl_view_camera

using namespace kvt_ivgl_view_camera;

// ---------------------------------------------------------------------------------------------
// Constraints

double IVGLView::clampedHeading(double x) const {
  // NaN would slip through the comparisons and clamps below, so a heading that isn't finite
  // becomes 0 first.
  if (!std::isfinite(x)) x = 0;
  if (isViewConstrainingEnabled_ && isPanoConstrained_) {
    // Shifts the angle so that the covered part's centre sits at 180. The allowed range then never
    // straddles the 0/360 seam and a plain clamp is enough. With boundHeading_ 350, boundWidth_
    // 100 and x 60, b is 250, is clamped to 230, and the result is 760, the same direction as 40:
    // 50 degrees right of centre.
    double b = WrapInto360(x - boundHeading_ + 180);
    b = std::clamp(b, 180 - boundWidth_ / 2, 180 + boundWidth_ / 2);
    x = boundHeading_ + b + 180;
  } else if (isViewConstrainingEnabled_ && isLinearPhotoConstrained_ && camera_ != nullptr) {
    // Half the difference between the view's and the photo's horizontal fields of view is how far
    // the view can turn before their edges meet. A 40 degree view on a 60 degree photo may turn 10
    // degrees either way. The absolute value gives the same kind of slack when the view is the
    // wider one.
    const double m =
        std::abs(hfov(camera_->fovY(), camera_->screenWidth(), camera_->screenHeight()) -
                 photoFovX_) /
        2;
    // The difference of two normalized headings can be off by a full turn, so it is folded into
    // (-180, 180]. Its sign then tells which edge is nearer.
    double g = IVNormalizeHeading(x) - IVNormalizeHeading(photoHeading_);
    if (g > 180) {
      g -= 360;
    } else if (g <= -180) {
      g += 360;
    }
    if (std::abs(g) > m) x = g < 0 ? photoHeading_ - m : photoHeading_ + m;
  }
  return IVNormalizeHeading(x);
}

double IVGLView::clampedTilt(double x) const {
  // 90 is the middle of the 0 to 180 tilt range and the centre of the partial panorama's band
  // below.
  if (!std::isfinite(x)) x = 90;
  if (isViewConstrainingEnabled_ && isPanoConstrained_) {
    return std::clamp(x, 90 - boundHeight_ / 2, 90 + boundHeight_ / 2);
  }
  if (isViewConstrainingEnabled_ && isLinearPhotoConstrained_ && camera_ != nullptr) {
    // d is negative when the view is shorter than the photo, which swaps a and b; std::clamp needs
    // its low bound first, hence the min and max. With fovY 30 and photoFovY_ 45, d is -7.5 and
    // the tilt may range 7.5 degrees either side of photoTilt_.
    const double d = (camera_->fovY() - photoFovY_) / 2;
    const double a = photoTilt_ - d;
    const double b = photoTilt_ + d;
    return std::clamp(x, std::min(a, b), std::max(a, b));
  }
  return std::clamp(x, 0.0, 180.0);
}

// Turns the photo's cropped size into the angles the clamps use. isPanoConstrained_ must already
// describe this photo when it is called; if it is false the bounds are zeroed, and the clamps
// don't read them.
void IVGLView::calculatePanoBoundsForPhoto(const IVPhotoModel& photo) {
  const api::Photo& d = photo.photoData();
  if (!isPanoConstrained_) {
    boundWidth_ = boundHeight_ = boundHeading_ = 0;
    return;
  }
  // isPanoConstrained_ guarantees positive original sizes below the full ones.
  const double fullWidth = d.equirectangular_size().width();
  const double fullHeight = d.equirectangular_size().height();
  // The covered share of the full width, as an angle: 4096 of 8192 pixels gives 180 degrees. The
  // ratio is capped at 1, and a missing full size counts as full coverage.
  boundWidth_ = fullWidth > 0 ? std::min(d.original_size().width() / fullWidth, 1.0) * 360 : 360;
  boundHeight_ =
      fullHeight > 0 ? std::min(d.original_size().height() / fullHeight, 1.0) * 180 : 180;
  boundHeading_ = d.orientation().heading();
}

// Gives a flat photo a nominal 45 degree height, derives its width from the aspect ratio, and
// points the camera at its centre. These photo values are what the clamps measure against while
// isLinearPhotoConstrained_ is set.
void IVGLView::updateCameraForFlatPhoto(const IVPhotoModel& photo, bool updateZoom) {
  const api::Photo& d = photo.photoData();
  const double height = d.original_size().height();
  const double a = height > 0 ? d.original_size().width() / height : 1.0;
  photoFovY_ = 45;
  // Aspect ratio scales the tangent of the half angle, not the angle itself: a 4:3 photo gets
  // about 57.8 degrees, not 60.
  photoFovX_ = Degrees(2 * std::atan(std::tan(Radians(22.5)) * a));
  photoHeading_ = d.orientation().heading();
  photoTilt_ = d.orientation().tilt();
  if (updateZoom) {
    const double w = camera_->screenWidth();
    const double h = camera_->screenHeight();
    const double r = h > 0 ? w / h : 1.0;
    if (a > r) {
      // For a photo relatively wider than the screen, takes the width that a 30 degree high view
      // of the photo's shape would have, then finds the vertical angle that shows that width on
      // this screen. With a 1.5 and r 0.75, fovY comes to about 56.4 degrees.
      const double covered = 2 * std::atan(std::tan(Radians(15)) * a);
      camera_->setFovY(Degrees(2 * std::atan(std::tan(covered / 2) / r)));
    } else {
      camera_->setFovY(30);
    }
  }
  camera_->setHeading(photoHeading_);
  camera_->setTilt(photoTilt_);
  // Keeps cameraProto_ in step with the layer, since lookAtLatitude and goToPanoAtLatitude start
  // from the proto.
  camera_->copyToProto(&cameraProto_);
}

// ---------------------------------------------------------------------------------------------
// Camera moves and transitions

void IVGLView::setCameraLayerToMoveDestination(const Camera& camera) {
  camera_->setLatitude(camera.location().latitude());
  camera_->setLongitude(camera.location().longitude());
  camera_->setAltitude(camera.location().altitude());
  camera_->setHeading(camera.rotation().heading());
  camera_->setTilt(camera.rotation().tilt());
}

// Ends a move, whether animated or immediate. It also lifts the high-resolution fetch block that
// performTransitionToPanoWithAnimation sets. restore is true only when the move shrank the
// annotations.
void IVGLView::onCompletedCameraMoveWithRestoreAnnotations(bool restore) {
  runningTransitionAnimation_ = false;
  renderOptions_.set_photo_a_hi_res_fetch_disabled(false);
  if (restore) setAnnotationShrink(false);
}

// Takes the position from camera and the orientation from rotation, which replaces the camera's
// own. runningTransitionAnimation_ stays set until the completion handler runs.
void IVGLView::moveCameraTo(const Camera& camera, const maps_shared::geom::Rotation& rotation,
                            bool fadeOverlays, bool animated, double duration) {
  runningTransitionAnimation_ = true;
  double d = duration;
  double f = 0;
  bool fade = fadeOverlays;
  if (animated) {
    f = kOverlayFadeTime;
    if (d < kShortestFadingMove) fade = false;
  } else {
    d = 0;
  }
  if (!std::isfinite(d) || d < 0) d = 0;
  Camera destination = camera;
  double heading = rotation.heading();
  // Folds the heading by at most one turn, so 350 becomes -10.
  if (heading > 180) heading -= 360;
  if (heading < -180) heading += 360;
  destination.mutable_rotation()->set_heading(static_cast<float>(heading));
  destination.mutable_rotation()->set_tilt(rotation.tilt());
  // The delegate hears of the destination before any layer value changes.
  if (auto delegate = delegate_.lock()) delegate->pavoraViewWillMoveToCamera(*this, destination);

  std::weak_ptr<IVGLView> weakSelf = self();
  if (animated) {
    // The layer's own values go to the destination first; the animations below only cover the way
    // there, so the camera stays put once they end.
    setCameraLayerToMoveDestination(destination);
    Transaction::begin();
    Transaction::setAnimationDuration(d);
    Transaction::setAnimationTimingFunction(
        qc::MediaTimingFunction::functionWithControlPoints(0.4, 0.0, 0.2, 1.0));
    // fade is captured after the short-move check, so annotations are restored only if this move
    // shrank them.
    Transaction::setCompletionBlock([weakSelf, fade] {
      if (auto view = weakSelf.lock()) view->onCompletedCameraMoveWithRestoreAnnotations(fade);
    });
    // Start values come from what is on screen, so a move that interrupts another continues from
    // the visible position.
    std::shared_ptr<qc::Layer> shown = iv_currentlyDisplayedLayer(*camera_);
    const auto& loc = destination.location();
    const std::pair<const char*, double> keys[] = {
        {"latitude", loc.latitude()}, {"longitude", loc.longitude()}, {"altitude", loc.altitude()}};
    for (const auto& [key, to] : keys) {
      camera_->addAnimation(NumberAnimation(key, *shown, shown->valueForKey(key).toNumber(), to),
                            key);
    }
    // Heading wraps around, so it is not given a plain from-to animation like the others: going
    // from 170 to -170 as numbers would sweep 340 degrees instead of 20.
    camera_->setHeading(destination.rotation().heading());
    camera_->addAnimation(NumberAnimation("tilt", *shown, shown->valueForKey("tilt").toNumber(),
                                          destination.rotation().tilt()),
                          "tilt");
    Transaction::setAnimationTimingFunction(
        qc::MediaTimingFunction::functionWithControlPoints(0.5, 0.0, 1.0, 1.0));
    if (fade) {
      // Fade out, stay hidden, fade in. A 0.75 second move gives about 0, 0.27, 0.73 and 1; at 0.4
      // seconds the two middle times meet at 0.5.
      const std::vector<double> keyTimes{0, f / d, (d - f) / d, 1};
      const std::pair<const char*, double> overlays[] = {{"navArrowOpacity", 1.0},
                                                         {"labelOpacity", 0.9}};
      for (const auto& [key, full] : overlays) {
        auto animation = iv_animationWithKeyPath<qc::KeyframeAnimation>(key, *renderLayer_);
        animation->setDuration(d);
        animation->setKeyTimes(keyTimes);
        animation->setValues({LayerValue::number(full), LayerValue::number(0),
                              LayerValue::number(0), LayerValue::number(full)});
        renderLayer_->addAnimation(animation, key);
      }
      setAnnotationShrink(true);
    }
    Transaction::commit();
  } else {
    Transaction::begin();
    // Without this, the property changes could animate implicitly instead of jumping.
    Transaction::setDisableActions(true);
    setCameraLayerToMoveDestination(destination);
    Transaction::commit();
    onCompletedCameraMoveWithRestoreAnnotations(false);
  }
  // Covers both a jump and an animated move of zero length.
  if (d <= 0) camera_->forcePresentationLayerUpdate();
}

// Turns in place to face a location: the position stays that of cameraProto_, so the overlays are
// not faded. tiltOffset is added to the computed tilt, and counts as 0 if it isn't finite.
void IVGLView::lookAtLatitude(double latitude, double longitude, double altitude, double tiltOffset,
                              bool animated, double duration) {
  maps_shared::geom::Location location;
  location.set_latitude(latitude);
  location.set_longitude(longitude);
  location.set_altitude(altitude);
  Camera facing = api::Renderer::ComputeRelativeOrientation(cameraProto_, location);
  facing.mutable_rotation()->set_tilt(
      static_cast<float>(facing.rotation().tilt() + (std::isfinite(tiltOffset) ? tiltOffset : 0)));
  const Camera current = cameraProto_;
  moveCameraTo(current, facing.rotation(), false, animated, duration);
}

void IVGLView::setCameraFov(double fov, double heading, double tilt, double duration,
                            bool animated) {
  // Orientation animations still running would compete with the heading and tilt set below.
  removeOrientationAnimations();
  scheduleFrame();
  Transaction::begin();
  if (!animated) Transaction::setDisableActions(true);
  Transaction::setAnimationDuration(std::isfinite(duration) && duration > 0 ? duration : 0);
  if (annotationsScaleOnCameraChange_) {
    setAnnotationShrink(true);
    std::weak_ptr<IVGLView> weakSelf = self();
    Transaction::setCompletionBlock([weakSelf] {
      if (auto view = weakSelf.lock()) view->setAnnotationShrink(false);
    });
  }
  camera_->setHeading(heading);
  camera_->setTilt(tilt);
  camera_->setFovY(fov);
  Transaction::commit();
}

// With animated set, reports the values on screen in mid-animation; otherwise the layer's own
// values, which during a move already hold the destination. Null output pointers are skipped.
void IVGLView::getCameraFov(double* fov, double* heading, double* tilt, bool animated) const {
  std::shared_ptr<qc::Layer> source = animated ? iv_currentlyDisplayedLayer(*camera_) : camera_;
  if (fov) *fov = source->valueForKey("fovY").toNumber();
  if (heading) *heading = source->valueForKey("heading").toNumber();
  if (tilt) *tilt = source->valueForKey("tilt").toNumber();
}

void IVGLView::setCamera(const Camera& camera) {
  cameraProto_ = camera;
  camera_->copyFromProto(&cameraProto_);
  // Clamping follows the copy because for flat photos the limits depend on the layer's current
  // field of view. The clamped angles go to the layer only; cameraProto_ is not updated with them
  // here.
  camera_->setHeading(clampedHeading(camera_->heading()));
  camera_->setTilt(clampedTilt(camera_->tilt()));
  scheduleLoadFrame();
}

void IVGLView::goToPano(const GPSImageKey& key) {
  moveToPanorama(key, nullptr, false);
}

void IVGLView::goToPanoWithPhotoId(const PhotoId& photo) {
  moveToPanoramaWithPhotoID(photo, nullptr, false);
}

void IVGLView::moveToPanorama(const GPSImageKey& key, const Camera* camera, bool animated) {
  moveToPanoramaWithPhotoID(ios::PhotoIDFromGPSImageKey(key), camera, animated);
}

// A null camera means no orientation was requested. The change type is set before the transition
// is queued, so that it is in place when the transition starts.
void IVGLView::moveToPanoramaWithPhotoID(const PhotoId& photo, const Camera* camera,
                                         bool animated) {
  nextAnnotationChangeType_ = kChangeProgrammaticMove;
  performTransitionToPanoWithAnimation(photo, animated, camera);
  scheduleFrame();
}

void IVGLView::performTransitionToPano(const PhotoId& photo) {
  beginPanoTransition();
  performTransitionToPanoWithAnimation(photo, true, nullptr);
}

// Only the rotation of lookatCamera is used; the position comes from the camera the transition
// manager reports. The rotation is copied now because the pointer may not outlive the call, while
// the move runs later from a callback.
void IVGLView::performTransitionToPanoWithAnimation(const PhotoId& photo, bool animated,
                                                    const Camera* lookatCamera) {
  maps_shared::geom::Rotation rotation;
  const bool lookAt = lookatCamera != nullptr;
  if (lookAt) {
    rotation.set_heading(lookatCamera->rotation().heading());
    rotation.set_tilt(lookatCamera->rotation().tilt());
  }
  renderOptions_.set_photo_a_hi_res_fetch_disabled(true);
  std::weak_ptr<IVGLView> weakSelf = self();
  queueFadeToPhoto(
      photo, animated,
      [weakSelf, rotation, lookAt, animated](const PhotoId&, const Camera& camera) {
        // The move touches layers and view state, so it runs on the main queue, and the weak
        // pointer is checked there in case the view has gone by then.
        platform::dispatch::Queue::main()->async([weakSelf, rotation, lookAt, animated, camera] {
          std::shared_ptr<IVGLView> view = weakSelf.lock();
          if (view == nullptr) return;
          maps_shared::geom::Rotation chosen = rotation;
          // Checked when the move starts, not when it was queued. A constrained flat photo
          // dictates its own rotation, even over a requested one; otherwise the requested rotation
          // wins, and failing that the view keeps facing the way it does on screen.
          if (view->isLinearPhotoConstrained_) {
            chosen = camera.rotation();
          } else if (!lookAt) {
            std::shared_ptr<qc::Layer> shown = iv_currentlyDisplayedLayer(*view->camera_);
            chosen.set_heading(static_cast<float>(shown->valueForKey("heading").toNumber()));
            chosen.set_tilt(static_cast<float>(shown->valueForKey("tilt").toNumber()));
          }
          view->moveCameraTo(camera, chosen, true, animated, kPanoTransitionMoveDuration);
        });
      },
      [weakSelf](const PhotoId&, const Camera&) {
        if (auto view = weakSelf.lock()) {
          // A second place that lifts the fetch block, besides the end of the camera move.
          view->renderOptions_.set_photo_a_hi_res_fetch_disabled(false);
        }
      });
}

// Tells the delegate and clears the route arrow before the manager gets the photo, so both belong
// to the old panorama's last moments.
void IVGLView::queueFadeToPhoto(const PhotoId& photo, bool animated,
                                IVTransitionManager::PhotoCallback metadataCallback,
                                IVTransitionManager::PhotoCallback prepareCallback) {
  raiseWillChangeToPano(ios::GPSImageKeyFromPhotoID(photo));
  jetloRender_->ClearRouteArrow();
  isRunningAnimatedTransition_ = animated;
  transitionManager_->queueFadeToPhoto(photo, animated, std::move(metadataCallback),
                                       std::move(prepareCallback));
}

void IVGLView::raiseWillChangeToPano(const ZRCRef<GPSImageKey>& key) {
  if (auto delegate = delegate_.lock()) delegate->pavoraViewWillChangeToPano(*this, key);
}

// Searches by coordinates, with no photo id given, then jumps to the camera found while keeping
// the rotation cameraProto_ holds when the result arrives. The move is not animated, so its fade
// argument has no effect.
void IVGLView::goToPanoAtLatitude(double latitude, double longitude,
                                  std::shared_ptr<platform::foundation::Object> userInfo) {
  std::weak_ptr<IVGLView> weakSelf = self();
  transitionManager_->searchAndSetPhoto(PhotoId(), latitude, longitude, std::move(userInfo),
                                        [weakSelf](const PhotoId&, const Camera& camera) {
                                          std::shared_ptr<IVGLView> view = weakSelf.lock();
                                          if (view == nullptr) return;
                                          const maps_shared::geom::Rotation rotation =
                                              view->cameraProto_.rotation();
                                          view->moveCameraTo(camera, rotation, true, false, 0);
                                          view->scheduleFrame();
                                        });
}
