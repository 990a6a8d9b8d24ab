#pragma once

// kvtcore::vector::StrokeLayer: one layer of a tile's (or a client overlay's) lines, drawn on
// GL or Metal. The stroke layer group creates the layers and forwards every feature-group
// operation to them; the operations follow the feature-group contract (feature_group.h), in
// particular a layer adds entities in UpdateEntitiesWithRenderer only when `can_add_entities`
// and then sets *needs_transform.
//
// A layer is owned through a shared reference by its group; texture callbacks hold only weak
// references to it.
//
// Thread safety: as for feature groups: built on a tile-building queue, then driven on the
// rendering thread.

#include "Vector/groups/feature_group.h"
#include "renderer/math/matrix4f.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <vector>

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class StrokeLayer {
 public:
  // Per-stroke slots a layer prepares.
  static constexpr uint64_t kMaximumStrokes = 4;
  // Alpha level-of-detail biases of the stroke shaders; the high-contrast one for lines with
  // more than two strokes.
  static constexpr float kLowContrastAlphaLodBias = -1.0f;
  static constexpr float kHighContrastAlphaLodBias = -0.25f;

  // UpdateEntitiesWithRenderer's answers.
  static constexpr int32_t kUpdateNone = 0;
  static constexpr int32_t kUpdateNeedsRedraw = 2;

  // What every layer is created with, from the group's creator.
  struct Options {
    // Client markup lines: positions relative to a markup origin, consumed-part textures.
    bool markup = false;
    // The textured shader does not snap the texture scale to half zoom levels (traffic).
    bool continuous_texture_scale = false;
    // Each stroke gets two identical entities.
    bool two_entities_per_stroke = false;
    // Clips in the shader and uses no stencil state.
    bool shader_clip = false;
  };

  virtual ~StrokeLayer() = default;
  // Still waiting for resources before it can create its entities.
  virtual bool HasPendingEntities() const = 0;
  // Entities exist that are not in the renderer yet.
  virtual bool NeedsToAddEntities() const = 0;
  // A textured stroke with an animation duration.
  virtual bool IsAnimated() const = 0;
  virtual void AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                                     renderer::Behavior* behavior) = 0;
  virtual void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                          renderer::Behavior* behavior) = 0;
  // kUpdateNone, or kUpdateNeedsRedraw when something changed that needs a redraw.
  virtual int32_t UpdateEntitiesWithRenderer(renderer::EntityRenderer* renderer,
                                             renderer::Behavior* behavior, bool animate,
                                             bool reduce_motion, bool can_add_entities,
                                             bool* needs_transform) = 0;
  virtual const std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>>& entities() const = 0;
  virtual void SetTransform(const math::Matrix4f& transform,
                            const KVTx_base::reffed_ptr<Camera>& camera) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetStencilType(StencilType type) = 0;
  virtual void SetFadeAlpha(float alpha) = 0;
};

}  // namespace kvtcore::vector
