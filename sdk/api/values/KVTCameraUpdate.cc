/*
 * Builds camera changes as closures and runs them only in applyToCamera, so the camera and map are
 * read at that moment rather than when the update is made. The factories end in initWithAction,
 * directly or through one another. Those that adjust the current camera wrap their lambda in
 * OnCamera and rebuild the camera with WithTargetAndZoom; setCamera and fitBounds skip that
 * wrapper, so they can give a camera even when there is no current one. The steps that use screen
 * geometry check each projection and coordinate before relying on it.
 */
#include "sdk/api/values/KVTCameraUpdate.h"

#include "platform/foundation/kvt_exception.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTMapViewCameraInterface.h"
#include "sdk/api/values/KVTProjection.h"
#include "sdk/interfaces/mapview.h"

constinit const platform::foundation::ObjectClass KVTCameraUpdate::kClass{
    "KVTCameraUpdate", &platform::foundation::Object::kClass};

namespace kvt_camera_update {

using CameraRef = std::shared_ptr<KVTCameraPosition>;
using Coordinate = platform::corelocation::LocationCoordinate2D;

constexpr double kDefaultFitPadding = 32;

// `c` with a new target and zoom, keeping its bearing and viewing angle.
CameraRef WithTargetAndZoom(const KVTCameraPosition& c, Coordinate target, float zoom) {
  return KVTCameraPosition::cameraWithTarget(target, zoom, c.bearing(), c.viewingAngle());
}

// Wraps an action on a present camera; an absent camera passes through.
KVTCameraUpdate::Action OnCamera(
    std::function<CameraRef(const KVTCameraPosition&, const KVTMapViewCameraInterface*)> body) {
  // The body takes a reference, so the null test must come before the dereference. The lambdas
  // wrapped here can therefore use the camera without a check of their own, and a null camera
  // stays null.
  return [body = std::move(body)](const CameraRef& camera, const KVTMapViewCameraInterface* map) {
    return camera == nullptr ? camera : body(*camera, map);
  };
}

}  // namespace kvt_camera_update

using kvt_camera_update::CameraRef;
using kvt_camera_update::Coordinate;
using kvt_camera_update::OnCamera;
using kvt_camera_update::WithTargetAndZoom;

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::init() {
  throw KVTException(kInvalidArgumentException,
                     "-[KVTCameraUpdate init]: unrecognized selector; use initWithAction:");
}

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::initWithAction(Action action) {
  // make_shared needs a public constructor; the private tag type marks that constructor as meant
  // for the factories.
  return std::make_shared<KVTCameraUpdate>(Private{}, std::move(action));
}

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::updateWithAction(Action action) {
  return initWithAction(std::move(action));
}

CameraRef KVTCameraUpdate::applyToCamera(const CameraRef& camera,
                                         const KVTMapViewCameraInterface* map) const {
  // An empty std::function is accepted by initWithAction and would throw if called, so it acts
  // here as "no change".
  return action_ ? action_(camera, map) : camera;
}

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::zoomIn() {
  return zoomBy(1);
}

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::zoomOut() {
  return zoomBy(-1);
}

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::zoomTo(float zoom) {
  return initWithAction(OnCamera([zoom](const KVTCameraPosition& c, auto*) {
    return WithTargetAndZoom(c, c.target(), zoom);
  }));
}

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::zoomBy(float delta) {
  return initWithAction(OnCamera([delta](const KVTCameraPosition& c, auto*) {
    // The sum is taken on application, so one update can be reused: from zoom 10 with delta 1 it
    // asks for 11, and applied to that result, for 12.
    return WithTargetAndZoom(c, c.target(), c.zoom() + delta);
  }));
}

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::zoomBy(float delta,
                                                         platform::coregraphics::Point point) {
  return initWithAction(OnCamera([delta, point](const KVTCameraPosition& c,
                                                const KVTMapViewCameraInterface* map) {
    const float zoom = c.zoom() + delta;
    // A missing map or projection becomes the invalid coordinate, so one validity test below
    // covers those cases and the sky.
    auto projection = map == nullptr ? nullptr : map->projection();
    const Coordinate before = projection == nullptr ? kLocationCoordinate2DInvalid
                                                    : projection->coordinateForPoint(point);
    // A point that shows sky has no ground to hold still: zoom about the target instead of
    // moving it by the invalid coordinate.
    if (!KVTLocationCoordinate2DIsValid(before)) return WithTargetAndZoom(c, c.target(), zoom);
    // The trial camera targets the ground that was under the point. Whatever the point shows under
    // that camera tells how far it lies from the target at the new zoom. With latitude 10 under
    // the point before and 12 under the trial, the offset is 2, so the final target is 2 * 10 - 12
    // = 8.
    auto trial = WithTargetAndZoom(c, before, zoom);
    // The map needs no null test here: a valid `before` can only have come from its projection.
    auto trialProjection = trial == nullptr ? nullptr : map->projectionForCamera(trial);
    const Coordinate after = trialProjection == nullptr
                                 ? kLocationCoordinate2DInvalid
                                 : trialProjection->coordinateForPoint(point);
    // The point may show sky under the trial camera even though it showed ground before.
    if (!KVTLocationCoordinate2DIsValid(after)) return WithTargetAndZoom(c, c.target(), zoom);
    // One correction step: the target moves by what the trial camera got wrong.
    return WithTargetAndZoom(
        c, {2 * before.latitude - after.latitude, 2 * before.longitude - after.longitude}, zoom);
  }));
}

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::setTarget(Coordinate target) {
  return initWithAction(OnCamera([target](const KVTCameraPosition& c, auto*) {
    return WithTargetAndZoom(c, target, c.zoom());
  }));
}

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::setTarget(Coordinate target, float zoom) {
  return initWithAction(OnCamera([target, zoom](const KVTCameraPosition& c, auto*) {
    return WithTargetAndZoom(c, target, zoom);
  }));
}

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::scrollByX(double dx, double dy) {
  return initWithAction(
      OnCamera([dx, dy](const KVTCameraPosition& c, const KVTMapViewCameraInterface* map) {
        auto projection = map == nullptr ? nullptr : map->projection();
        // The body has only a reference to the camera, so "unchanged" is a new camera built from
        // the same values.
        if (projection == nullptr) return WithTargetAndZoom(c, c.target(), c.zoom());
        // The scroll is done in screen space: a target drawn at (200, 300) with dx 50 and dy 0 is
        // replaced by the ground drawn at (250, 300).
        const platform::coregraphics::Point p = projection->pointForCoordinate(c.target());
        const Coordinate target = projection->coordinateForPoint({p.x + dx, p.y + dy});
        // Scrolled into the sky: there is no ground to move the target to.
        if (!KVTLocationCoordinate2DIsValid(target))
          return WithTargetAndZoom(c, c.target(), c.zoom());
        return WithTargetAndZoom(c, target, c.zoom());
      }));
}

std::shared_ptr<KVTCameraUpdate> KVTCameraUpdate::setCamera(CameraRef camera) {
  // Without OnCamera this also works when the current camera is null. Each application hands out
  // the same shared camera, and a null one gives null.
  return initWithAction([camera = std::move(camera)](const CameraRef&, auto*) { return camera; });
}

std::shared_ptr<KVTCameraUpdate>
KVTCameraUpdate::fitBounds(std::shared_ptr<KVTCoordinateBounds> bounds,
                           const platform::uikit::EdgeInsets& insets) {
  // The bounds are held by shared pointer, so corners changed before the update is applied are the
  // ones fitted; the insets are copied now.
  return initWithAction([bounds = std::move(bounds), insets](const CameraRef& camera,
                                                             const KVTMapViewCameraInterface* map) {
    CameraRef fitted = map == nullptr ? nullptr : map->cameraForBounds(bounds, insets);
    return fitted != nullptr ? fitted : camera;
  });
}

std::shared_ptr<KVTCameraUpdate>
KVTCameraUpdate::fitBounds(std::shared_ptr<KVTCoordinateBounds> bounds, double padding) {
  return fitBounds(std::move(bounds),
                   platform::uikit::EdgeInsets{padding, padding, padding, padding});
}

std::shared_ptr<KVTCameraUpdate>
KVTCameraUpdate::fitBounds(std::shared_ptr<KVTCoordinateBounds> bounds) {
  return fitBounds(std::move(bounds), kvt_camera_update::kDefaultFitPadding);
}
