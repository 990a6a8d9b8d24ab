#pragma once

// KVTEntityProvider: an object that the vector map view attaches to put entities and
// behaviours on the map. The view calls it on the main thread, which is the rendering thread:
// didCreateRenderer when a renderer exists (at once for a provider added to a running view),
// willDestroyRenderer before the renderer goes or the provider is removed. A provider creates
// its behaviours and entities in the first and removes them in the second; settings changed
// while there is no renderer take effect at the next didCreateRenderer.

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

  virtual void didCreateRenderer(
      kvtcore::renderer::EntityRenderer* renderer, std::shared_ptr<KVTEntityResources> resources,
      const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>& behaviorCamera) = 0;
  virtual void willDestroyRenderer(kvtcore::renderer::EntityRenderer* renderer) = 0;
  // A provider that does not answer true gets no renderer calls while the view draws with Metal.
  virtual bool supportsMetal() const { return false; }
  virtual void wasBoundToEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) {}
  virtual void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) {}
  virtual void willPauseRenderer(kvtcore::renderer::EntityRenderer* renderer) {}
  virtual void didResumeRenderer(kvtcore::renderer::EntityRenderer* renderer) {}
};
