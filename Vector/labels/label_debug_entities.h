#pragma once

// Outlines drawn over placed labels while debug drawing is on: a label's screen line, or the
// outline of a screen rectangle, as a coloured line strip in the screen plane (pixels scaled
// by `scale`, y growing downward on the way in), for render pass 45.
//
// DebugOutline: the outline an element of a placed label keeps over its rectangle while debug
// drawing is on, rebuilt whenever the element's scale changes.
//
// Thread safety: rendering thread only, like the resources' device.

#include "renderer/math/matrix4f.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <string_view>

class KVTEntityResources;
class KVTMetalSharedResources;
class KVTPolyline2f;

namespace kvtcore::model {
class Rectangle2f;
}  // namespace kvtcore::model

namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
class MetalEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

inline constexpr renderer::KVTPassID kDebugEntityPass = 45;

class DrawOrdering;

// Null for a line of fewer than two vertices.
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateDebugLineEntity(const KVTPolyline2f& line, float scale,
                      const KVTMetalSharedResources& resources, const std::array<uint8_t, 4>& rgba,
                      std::string_view name = "DebugLineEntity");
// The closed outline of `r`.
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateDebugBoxEntity(const model::Rectangle2f& r, float scale,
                     const KVTMetalSharedResources& resources, const std::array<uint8_t, 4>& rgba);

// The Metal resources debug entities are built on; null unless Metal is active.
const KVTMetalSharedResources* ActiveMetalResources(const KVTEntityResources* resources);

class DebugOutline {
 public:
  explicit DebugOutline(const std::array<uint8_t, 4>& rgba) : rgba_(rgba) {}

  // Keeps the outline while `debug` and `keep` (the element's scales are unchanged), removes it
  // otherwise, and builds one of `rect` at `scale` when debug drawing wants one and there is
  // none. Answers the element's `status` (a LabelRendererUpdateStatus) with the outline's
  // change: a removal counts 2 while debug drawing goes on, else 3; a build counts 3, or 2 when
  // the element itself was only rebuilt (2).
  int32_t Update(int32_t status, bool debug, bool keep, const model::Rectangle2f& rect, float scale,
                 const KVTEntityResources* resources, renderer::EntityRenderer* renderer,
                 const renderer::Behavior* behavior);
  // Follows the element's placement; with `readd`, goes through the renderer again so that a
  // pending ordering applies.
  void Place(bool screen_plane, const math::Matrix4f& transform, bool readd,
             renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);
  void SetPendingOrdering(const DrawOrdering& ordering);
  void Remove(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);
  const KVTx_base::reffed_ptr<renderer::MetalEntity>& entity() const { return entity_; }

 private:
  const std::array<uint8_t, 4> rgba_;
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity_;
};

}  // namespace kvtcore::vector
