#pragma once

// kvtcore::vector::FeatureGroup: the base of every drawable group of a render tile (areas,
// points, rasters, the stroke layers of lines, buildings). A group owns the renderer entities
// of one batch of features that share a z-order, and the tile drives it only through the
// virtual operations below.
//
// Lifecycle: made while the tile builds its entities (on a tile-building queue), then called
// only on the rendering thread. A group puts entities into the renderer only through
// AddEntitiesToRenderer or, when `canAddEntities` allows, UpdateEntitiesWithRenderer, and takes
// them out only through RemoveEntitiesFromRenderer; it may be destroyed after that.
//
// The base's defaults: UpdateEntitiesWithRenderer clears the caller's needs-transform flag (when
// given) and reports no change; stencils, fades and visibility are ignored.
//
// Thread safety: nothing here locks; the reference count is the only shared state.

// StencilType: one numbering for groups and both back ends' shared resources.
#include "Vector/base/stencil_type.h"
#include "renderer/math/matrix4f.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>

class KVTEntityResources;

namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class Camera;

class FeatureGroup : public KVTx_base::ReferenceCounted {
 public:
  enum FadeState : int32_t {
    kFadeStateNone = 0,  // plain shaders, full opacity
    kFadeStateIn = 1,    // fade-in shaders, alpha rising from 0 to 1
    kFadeStateOut = 2,   // fade-out shaders, alpha falling from 1 to 0
  };

  explicit FeatureGroup(std::shared_ptr<KVTEntityResources> entity_resources);

  // Applies the tile transform (tile space to the camera's world, z offset included) to every
  // entity and keeps the camera.
  virtual void SetTransform(const math::Matrix4f& tile_transform,
                            const KVTx_base::reffed_ptr<Camera>& camera) = 0;
  // Queues every entity for addition under the behaviour; `animate` allows a fade-in.
  virtual void AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                                     renderer::Behavior* behavior, bool animate) = 0;
  virtual void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                          renderer::Behavior* behavior) = 0;
  // Once per frame while the tile is shown. Entities may be added only when `can_add_entities`;
  // the group then sets *needs_transform so that the caller calls SetTransform. True when
  // anything changed that needs a redraw.
  virtual bool UpdateEntitiesWithRenderer(renderer::EntityRenderer* renderer,
                                          renderer::Behavior* behavior, bool animate,
                                          bool reduce_motion, bool can_add_entities,
                                          bool* needs_transform);
  virtual void SetStencilType(StencilType type) {}
  virtual void SetFadeState(FadeState state) {}
  // 0 to 1, read by the fade shaders.
  virtual void SetFadeAlpha(float alpha) {}
  virtual void SetVisible(bool visible) {}

  const std::shared_ptr<KVTEntityResources>& entity_resources() const { return entity_resources_; }

 protected:
  ~FeatureGroup() override;

 private:
  const std::shared_ptr<KVTEntityResources> entity_resources_;
};

}  // namespace kvtcore::vector
