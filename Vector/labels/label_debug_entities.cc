/*
 * Turns label geometry into coloured line entities for the debug pass and keeps one such outline
 * in step with a label element. A box becomes a polyline and then takes the same path as a line.
 * DebugOutline's state is the one entity it holds: Update builds or drops it, and the other
 * methods leave the renderer alone while there is none. A pending ordering has to be set before
 * the Place call that re-adds the entity.
 */
#include "Vector/labels/label_debug_entities.h"

#include "Vector/base/Metal/metal_screen_space_shapes.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "model/geometry/rectangle2f.h"
#include "model/polyline/kvt_polyline2f.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kvtcore::vector {

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateDebugLineEntity(const KVTPolyline2f& line, float scale,
                      const KVTMetalSharedResources& resources, const std::array<uint8_t, 4>& rgba,
                      std::string_view name) {
  std::vector<math::Vector2f> points = line.vertices();
  // Only the scale is applied here; y still grows downward and is turned up when the shape is
  // built. The corner (1, 2) at scale 2 leaves here as (2, 4) and becomes the vertex (2, -4).
  for (math::Vector2f& p : points) p = {p.x * scale, p.y * scale};
  return CreateScreenPlaneLineMetalEntity(resources, points, true, rgba, std::string(name),
                                          kDebugEntityPass);
}

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateDebugBoxEntity(const model::Rectangle2f& r, float scale,
                     const KVTMetalSharedResources& resources, const std::array<uint8_t, 4>& rgba) {
  const auto outline = KVTPolyline2f::polylineWithRectangle(r);
  if (outline == nullptr) return nullptr;
  return CreateDebugLineEntity(*outline, scale, resources, rgba);
}

// The returned pointer is borrowed from the shared resources, so callers use it at once and don't
// keep it.
const KVTMetalSharedResources* ActiveMetalResources(const KVTEntityResources* resources) {
  if (resources == nullptr || !resources->isMetalActive()) return nullptr;
  return resources->sharedResources()->metalResources().get();
}

namespace {

// Entities are added and removed inside a behaviour's frame, which the renderer asks for as a
// writer.
renderer::Behavior* Writer(const renderer::Behavior* behavior) {
  return const_cast<renderer::Behavior*>(behavior);
}

}  // namespace

int32_t DebugOutline::Update(int32_t status, bool debug, bool keep, const model::Rectangle2f& rect,
                             float scale, const KVTEntityResources* resources,
                             renderer::EntityRenderer* renderer,
                             const renderer::Behavior* behavior) {
  // A changed scale drops the outline here and the code below builds a new one in the same call.
  // With status 0 the removal raises it to 2, and the build then answers 2, not 3; if the build
  // fails, the 2 still reports the removal.
  if (entity_ != nullptr && !(debug && keep)) {
    Remove(renderer, behavior);
    status = std::max(status, debug ? 2 : 3);
  }
  if (!debug || entity_ != nullptr) return status;
  const KVTMetalSharedResources* metal = ActiveMetalResources(resources);
  if (metal == nullptr) return status;
  entity_ = CreateDebugBoxEntity(rect, scale, *metal, rgba_);
  if (entity_ == nullptr) return status;
  if (renderer != nullptr) renderer->AddEntity(Writer(behavior), entity_);
  return status == 2 ? 2 : 3;
}

void DebugOutline::Place(bool screen_plane, const math::Matrix4f& transform, bool readd,
                         renderer::EntityRenderer* renderer, const renderer::Behavior* behavior) {
  if (entity_ == nullptr) return;
  entity_->SetDrawsInScreenPlane(screen_plane);
  entity_->SetTransform(transform);
  if (readd && renderer != nullptr) {
    // The member's own reference keeps the entity alive between the removal and the adding.
    renderer->RemoveEntity(Writer(behavior), entity_);
    renderer->AddEntity(Writer(behavior), entity_);
  }
}

void DebugOutline::SetPendingOrdering(const DrawOrdering& ordering) {
  if (entity_ != nullptr) entity_->SetPendingOrdering(std::make_unique<DrawOrdering>(ordering));
}

void DebugOutline::Remove(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior) {
  if (entity_ != nullptr && renderer != nullptr) renderer->RemoveEntity(Writer(behavior), entity_);
  // Cleared even without a renderer, so that a later Update can build a new outline.
  entity_ = nullptr;
}

}  // namespace kvtcore::vector
