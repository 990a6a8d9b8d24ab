#pragma once

// KVTCameraUpdate: a deferred camera change. It holds one action that, given the map's current
// camera and the map, computes the next camera; the map view applies it when the host moves or
// animates the camera. Every camera the factories compute is normalised (see
// KVTCameraPosition). Updates that need the map's screen geometry leave the camera as it was
// when the map cannot provide it.
//
// Threads: the main thread, like the map view.

#include "platform/coregraphics/geometry.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/foundation/object.h"
#include "platform/uikit/edge_insets.h"

#include <functional>
#include <memory>

class KVTCameraPosition;
class KVTCoordinateBounds;
class KVTMapViewCameraInterface;

class KVTCameraUpdate : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Action = std::function<std::shared_ptr<KVTCameraPosition>(
      const std::shared_ptr<KVTCameraPosition>& camera, const KVTMapViewCameraInterface* map)>;

  // An update needs an action: throws KVTException (invalid argument).
  static std::shared_ptr<KVTCameraUpdate> init();
  static std::shared_ptr<KVTCameraUpdate> initWithAction(Action action);
  static std::shared_ptr<KVTCameraUpdate> updateWithAction(Action action);
  KVTCameraUpdate(Private, Action action) : action_(std::move(action)) {}

  const Action& action() const { return action_; }
  std::shared_ptr<KVTCameraPosition> applyToCamera(const std::shared_ptr<KVTCameraPosition>& camera,
                                                   const KVTMapViewCameraInterface* map) const;

  static std::shared_ptr<KVTCameraUpdate> zoomIn();
  static std::shared_ptr<KVTCameraUpdate> zoomOut();
  static std::shared_ptr<KVTCameraUpdate> zoomTo(float zoom);
  static std::shared_ptr<KVTCameraUpdate> zoomBy(float delta);
  // Zooms so that the coordinate under `point` stays under it.
  static std::shared_ptr<KVTCameraUpdate> zoomBy(float delta, platform::coregraphics::Point point);
  static std::shared_ptr<KVTCameraUpdate>
  setTarget(platform::corelocation::LocationCoordinate2D target);
  static std::shared_ptr<KVTCameraUpdate>
  setTarget(platform::corelocation::LocationCoordinate2D target, float zoom);
  // Moves the target by screen points in the current projection.
  static std::shared_ptr<KVTCameraUpdate> scrollByX(double dx, double dy);
  // `camera` itself, whatever the current camera.
  static std::shared_ptr<KVTCameraUpdate> setCamera(std::shared_ptr<KVTCameraPosition> camera);
  // The map's camera for the bounds inside the insets; the current camera when there is none.
  static std::shared_ptr<KVTCameraUpdate> fitBounds(std::shared_ptr<KVTCoordinateBounds> bounds,
                                                    const platform::uikit::EdgeInsets& insets);
  static std::shared_ptr<KVTCameraUpdate> fitBounds(std::shared_ptr<KVTCoordinateBounds> bounds,
                                                    double padding);
  // With 32 points of padding.
  static std::shared_ptr<KVTCameraUpdate> fitBounds(std::shared_ptr<KVTCoordinateBounds> bounds);

 private:
  const Action action_;
};
