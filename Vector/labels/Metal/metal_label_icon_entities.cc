/*
 * Builds a label icon as a Metal sprite entity and later changes its alpha in place. Creation
 * finds the shared Metal resources, has the atlas builder make the quad, then sets a fade pipeline
 * and a fade uniform state for one pass. The alpha setter looks that state up again by pass and
 * type, so both calls must name the same pass for a fade to show.
 */
#include "Vector/labels/Metal/metal_label_icon_entities.h"

#include "Vector/base/Metal/metal_sprite_builders.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/labels/sprite.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/metal/texture.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_uniform_state.h"

#include <memory>

// The Metal half of a label's icon entities: a sprite quad of the atlas element drawn by the
// textured fade pipeline, whose fade uniform the label's fade drives.

namespace kvtcore::vector {

namespace {

using KVTx_base::reffed_ptr;

// The result is borrowed, not owned; a missing link in the chain gives null, which the creator
// turns into a null entity.
const KVTMetalSharedResources* MetalResourcesOf(const KVTEntityResources* resources) {
  if (resources == nullptr || resources->sharedResources() == nullptr) return nullptr;
  return resources->sharedResources()->metalResources().get();
}

reffed_ptr<renderer::BaseEntity> CreateMetalIconEntity(const Sprite& sprite,
                                                       const MetalTextureAtlasElement& element,
                                                       const KVTMetalSharedResources& shared,
                                                       renderer::KVTPassID pass,
                                                       const std::string& name) {
  // The builder centres the image on offset x scale: the sprite's offset is already in pixels.
  const float s = sprite.scale != 0 ? sprite.scale : 1;
  // With scale 2 and offset (10, 4) the builder gets (5, 2) and scales it back to (10, 4). A scale
  // of 0 counts as 1, which keeps the division defined.
  reffed_ptr<renderer::MetalEntity> entity = CreateSpriteEntityFromAtlas(
      shared, element, {sprite.offset.x / s, sprite.offset.y / s}, s, true, pass, name);
  const bool array = element.texture() != nullptr && element.texture()->texture() != nullptr &&
                     element.texture()->texture()->arrayLength() >= 2;
  if (auto pipeline = array ? shared.arrayTexturedFadePipelineRenderState()
                            : shared.texturedFadePipelineRenderState();
      pipeline != nullptr) {
    entity->SetRenderState(std::move(pipeline), pass);
  }
  // SetMetalLabelIconAlpha finds the fade by casting to this type; with another kind of state
  // here, alpha changes would have no effect.
  entity->SetUniformState(std::make_shared<renderer::MetalFadeUniformState>(1, 0, 1.0f), pass);
  entity->set_name(name);
  entity->SetDrawsInScreenPlane(true);
  return entity;
}

}  // namespace

reffed_ptr<renderer::BaseEntity> CreateMetalLabelIconEntity(const Sprite& sprite,
                                                            const KVTEntityResources* resources,
                                                            renderer::KVTPassID pass,
                                                            const std::string& name) {
  const KVTMetalSharedResources* shared = MetalResourcesOf(resources);
  if (shared == nullptr) return nullptr;
  return CreateMetalIconEntity(sprite, *sprite.element->metal_element(), *shared, pass, name);
}

bool SetMetalLabelIconAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                            bool* changed) {
  auto* metal = dynamic_cast<renderer::MetalEntity*>(entity);
  if (metal == nullptr) return false;
  auto fade = std::dynamic_pointer_cast<renderer::MetalFadeUniformState>(metal->UniformState(pass));
  // True means the entity is a Metal one, not that something changed. `*changed` is left untouched
  // here, so the caller must initialise it.
  if (fade == nullptr || fade->fade == alpha) return true;
  fade->fade = alpha;
  *changed = true;
  return true;
}

}  // namespace kvtcore::vector
