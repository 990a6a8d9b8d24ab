#pragma once

// KVTMapViewCameraInterface: what camera updates and projections ask of the map view they act
// on. The map view implements it; camera updates receive it as the map of
// `applyToCamera:onMap:`, so they can be built and tested without a map view.
//
// Threads: the main thread, like the map view.

#include "platform/uikit/edge_insets.h"

#include <memory>

class KVTCameraPosition;
class KVTCoordinateBounds;
class KVTProjection;

class KVTMapViewCameraInterface {
 public:
  virtual ~KVTMapViewCameraInterface() = default;

  // The camera the map shows now.
  virtual std::shared_ptr<KVTCameraPosition> camera() const = 0;
  // Screen geometry of the current camera, with the map's padding.
  virtual std::shared_ptr<KVTProjection> projection() const = 0;
  // Screen geometry the map would have with `camera`, with the map's padding; null when the
  // map cannot tell (no size yet).
  virtual std::shared_ptr<KVTProjection>
  projectionForCamera(const std::shared_ptr<KVTCameraPosition>& camera) const = 0;
  // The camera that shows `bounds` inside the view shrunk by `insets` and the padding; null
  // when there is none (invalid bounds, no room left).
  virtual std::shared_ptr<KVTCameraPosition>
  cameraForBounds(const std::shared_ptr<KVTCoordinateBounds>& bounds,
                  const platform::uikit::EdgeInsets& insets) const = 0;
};
