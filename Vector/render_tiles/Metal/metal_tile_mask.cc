/*
 * Builds the Metal entity that stamps a tile into the stencil buffer, and later exchanges its
 * stencil state. The first function sets everything the draw needs for one pass: ordering, states,
 * vertex buffer, primitive type and draw range. The second touches only the depth-stencil state,
 * so it has to be given the pass the mask was built with.
 */
#include "Vector/render_tiles/Metal/metal_tile_mask.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "tiles/KVTTileCoords.h"

#include <memory>
#include <utility>

using kvtcore::KVTx_base::reffed_ptr;

namespace kvtcore::vector {

reffed_ptr<renderer::BaseEntity> MakeMetalTileMaskEntity(const KVTVectorMapSharedResources& shared,
                                                         const ZOrdering& ordering,
                                                         const KVTTileCoords& coords,
                                                         renderer::KVTPassID pass) {
  const auto& metal = shared.metalResources();
  const auto vector = shared.metalVectorResources();
  const auto quad = metal->simpleQuadVertexBuffer();
  // Tested before the entity is allocated, so a caller gets either null or an entity that has its
  // quad. The stencil and pipeline states below are optional: when one is absent it is left unset
  // and the entity is still returned.
  if (vector == nullptr || quad == nullptr) return nullptr;
  reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity, KVTx_base::kAdoptReference);
  entity->SetOrdering(std::make_unique<ZOrdering>(ordering));
  if (auto stencil = vector->stencilStateForType(StencilType::kStencilTypeWriteTile, coords)) {
    entity->SetRenderState(std::move(stencil), pass);
  }
  if (auto pipeline = metal->stencilOnlyPipelineRenderState()) {
    entity->SetRenderState(std::move(pipeline), pass);
  }
  entity->SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(quad, 0, 0), pass);
  entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass);
  entity->SetDrawRange({0, quad->count()}, pass);
  return entity;
}

void SetMetalTileMaskStencilType(renderer::BaseEntity* entity, StencilType type,
                                 const KVTVectorMapSharedResources& shared,
                                 const KVTTileCoords& coords, renderer::KVTPassID pass) {
  // The downcast is unchecked, so the entity must be a non-null MetalEntity.
  auto* metal = static_cast<renderer::MetalEntity*>(entity);
  const auto vector = shared.metalVectorResources();
  auto stencil = vector != nullptr ? vector->stencilStateForType(type, coords) : nullptr;
  if (stencil != nullptr) {
    metal->SetRenderState(std::move(stencil), pass);
  } else {
    // Doing nothing here would leave the state of the previous type in force.
    metal->ClearRenderState(renderer::MetalRenderState::kDepthStencil, pass);
  }
}

}  // namespace kvtcore::vector
