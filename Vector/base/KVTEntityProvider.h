#pragma once

// KVTEntityProvider: what the vector map view calls on each of its entity providers. A provider
// builds its behaviours and entities when a renderer exists (`didCreateRenderer`) and removes
// them before it goes (`willDestroyRenderer`); settings changed while no renderer exists stay
// with the provider and take effect at the next `didCreateRenderer`.
//
// Threads: main thread only (it is the rendering thread).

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

class KVTEntityProvider {
 public:
  virtual ~KVTEntityProvider() = default;

  // A null renderer does nothing.
  virtual void
  didCreateRenderer(kvtcore::renderer::EntityRenderer* renderer,
                    std::shared_ptr<KVTEntityResources> resources,
                    kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) = 0;
  virtual void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) = 0;
  // A provider that answers false gets no renderer calls while the renderer draws with Metal.
  virtual bool supportsMetal() const { return false; }
  virtual void wasBoundToEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) {}
  virtual void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) {}
  virtual void willPauseRenderer(kvtcore::renderer::EntityRenderer* renderer) {}
  virtual void didResumeRenderer(kvtcore::renderer::EntityRenderer* renderer) {}
};
