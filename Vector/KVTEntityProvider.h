#pragma once

// What feeds entities and behaviours to a map's renderer. The map view hands every renderer
// it makes to each attached provider, and takes it back before the renderer goes; under Metal
// only providers that say they support Metal hear of the renderer at all. A provider may see
// several renderers in its life (the view pauses, destroys and remakes them) and must re-add
// its entities and behaviours to each.
//
// Main thread (the rendering thread). The optional messages do nothing by default.

#include "renderer/reffed_ptr.h"

#include <memory>

class KVTEntityResources;
class KVTEntityUIHandler;
namespace kvtcore::renderer {
class EntityRenderer;
}  // namespace kvtcore::renderer
namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector
namespace kvtcore::model {
class Point2D;
}  // namespace kvtcore::model

class KVTEntityProvider {
 public:
  virtual ~KVTEntityProvider() = default;

  // `camera` is the behaviour camera, the one that renders.
  virtual void
  didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                    const std::shared_ptr<KVTEntityResources>& resources,
                    const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>& camera) = 0;
  virtual void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) = 0;

  virtual bool supportsMetal() const { return false; }
  virtual void wasBoundToEntityUIHandler(KVTEntityUIHandler& handler) {}
  virtual void wasReleasedFromEntityUIHandler(KVTEntityUIHandler& handler) {}
  virtual void didResumeRenderer(kvtcore::renderer::EntityRenderer* renderer) {}
  virtual void willPauseRenderer(kvtcore::renderer::EntityRenderer* renderer) {}
  // The my-location dot moved to `location` (world point), or is not shown.
  virtual void myLocationDidUpdateTo(const kvtcore::model::Point2D& location) {}
  virtual void myLocationDidHide() {}
};
