/*
 * Builds the OpenGL form of the tile mask: a quad entity with the tile's stencil state, a default
 * shader and, where the shared resources have one, a state that turns colour writes off. A second
 * function later exchanges the stencil state for that of another type. Both act on a single render
 * pass, which has to be the same in both calls for the change to reach the mask.
 */
#include "Vector/render_tiles/gl_tile_mask.h"

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/vertex_data.h"
#include "tiles/KVTTileCoords.h"

using kvtcore::KVTx_base::reffed_ptr;

namespace kvtcore::vector {

reffed_ptr<renderer::BaseEntity> MakeGLTileMaskEntity(const KVTEntityResources& entityResources,
                                                      const ZOrdering& ordering,
                                                      const KVTTileCoords& coords,
                                                      renderer::KVTPassID pass) {
  const auto& shared = entityResources.sharedResources();
  const auto& resources = entityResources.resources();
  // The quad comes from these resources, so without them there is no mask and the caller has to
  // accept null.
  if (resources == nullptr) return nullptr;
  reffed_ptr<GLVectorMapEntity> entity(new GLVectorMapEntity, KVTx_base::kAdoptReference);
  entity->ordering = ordering;
  entity->SetVertexData(resources->quadVertexData(), pass);
  if (auto stencil = shared->stencilStateForType(StencilType::kStencilTypeWriteTile, coords)) {
    entity->SetState(stencil, pass);
  }
  entity->SetState(reffed_ptr<renderer::EntityState>(new renderer::DefaultShaderState,
                                                     KVTx_base::kAdoptReference),
                   pass);
  // With colour writes off, drawing the quad leaves the colour buffer as it was.
  if (shared->colorMaskOffState() != nullptr) entity->SetState(shared->colorMaskOffState(), pass);
  return entity;
}

void SetGLTileMaskStencilType(renderer::BaseEntity* entity, StencilType type,
                              const KVTVectorMapSharedResources& shared,
                              const KVTTileCoords& coords, renderer::KVTPassID pass) {
  // The downcast is unchecked, so the entity must be a GLEntity, such as the one built above.
  auto* gl = static_cast<renderer::GLEntity*>(entity);
  if (auto stencil = shared.stencilStateForType(type, coords)) {
    gl->SetState(stencil, pass);
  } else {
    gl->ClearState(5, pass);
  }
}

}  // namespace kvtcore::vector
