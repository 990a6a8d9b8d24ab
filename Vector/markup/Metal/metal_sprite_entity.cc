/*
 * Draws sprites from a texture atlas with Metal, singly or in runs. Make gives a sprite its
 * backend data and an entity; Switch and SetAlpha later change both together, because the entity
 * serves single drawing while runs read the quad and alpha kept in the data. RunKey decides which
 * sprites may share a run, and DrawRun relies on the checks made there. The backend object itself
 * holds no state: everything lives in the sprite.
 */
#include "Vector/markup/sprite_entity.h"

#include "Vector/base/Metal/metal_sprite_builders.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/markup/Metal/metal_sprite_run.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/metal/texture.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_uniform_state.h"

#include <array>
#include <memory>
#include <vector>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace sprite_entity {

// Follows the chain of owners and gives null at the first missing link. The raw pointer keeps
// nothing alive; the sprite's data holds the resources.
const KVTMetalSharedResources* MetalResourcesOf(const KVTEntityResources* resources) {
  if (resources == nullptr || resources->sharedResources() == nullptr) return nullptr;
  return resources->sharedResources()->metalResources().get();
}

// A texture with an array length of 1 counts as a plain one.
bool IsArrayTexture(const MetalTextureAtlasElement& element) {
  return element.texture() != nullptr && element.texture()->texture() != nullptr &&
         element.texture()->texture()->arrayLength() >= 2;
}

// Padding is taken off both sides: a region 40 wide with a padding of 4 has 32 of content, which
// UnitScale turns into 1/32.
float ContentWidth(const MetalTextureAtlasElement& element) {
  return static_cast<float>(element.region().width - 2 * element.horizontal_padding());
}

// 1 / the content width, so that the quad is one unit wide; 1 for an empty image.
float UnitScale(const MetalTextureAtlasElement& element) {
  const float width = ContentWidth(element);
  return width > 0 ? 1 / width : 1;
}

}  // namespace sprite_entity

// ----- The Metal part of a sprite

// What only a Metal sprite needs beside its Metal entity: the resources it draws with, and what
// its run reads of it (a GL sprite keeps its icon, offset and alpha in the sprite, or its GL
// sprite does).
struct MetalSpriteData : KVTx_base::ReferenceCounted {
  // Shared ownership, so the Metal resources can be looked up anew at each Switch and DrawRun.
  std::shared_ptr<KVTEntityResources> resources;
  // Four vertices of five floats each: x, y, z, u, v.
  std::array<float, 20> quad{};
  float alpha = 1;
};

class MetalSpriteBackend final : public SpriteBackend {
 public:
  // Needs sprite.element_ and its Metal element to be set, as both are dereferenced unchecked.
  void Make(SpriteEntity& sprite, std::shared_ptr<KVTEntityResources> resources,
            const math::Vector2f& offset, const std::string& name) const override {
    // The data and its kind go in first: metal(sprite) gives null until the kind is set, and the
    // lines below write through it.
    sprite.backend_.reset(new MetalSpriteData, kAdoptReference);
    sprite.backend_kind_ = SpriteEntity::kMetalBackend;
    metal(sprite)->resources = std::move(resources);
    const MetalTextureAtlasElement& metal = *sprite.element_->metal_element();
    const KVTMetalSharedResources* shared = MetalResources(sprite);
    reffed_ptr<renderer::MetalEntity> entity;
    if (shared != nullptr) {
      entity = CreateSpriteEntityFromAtlas(*shared, metal, {-offset.x, -offset.y},
                                           sprite_entity::UnitScale(metal), true, sprite.pass_,
                                           name);
      const bool array = sprite_entity::IsArrayTexture(metal);
      const auto pipeline = array ? shared->arrayTexturedFadePipelineRenderState()
                                  : shared->texturedFadePipelineRenderState();
      // Replaces the pipeline the entity was created with by one that fades; when there is none,
      // the entity keeps its own.
      if (pipeline != nullptr) entity->SetRenderState(pipeline, sprite.pass_);
    } else {
      // Without Metal resources there is nothing to draw with: an entity with no pipeline.
      entity = reffed_ptr<renderer::MetalEntity>(new renderer::MetalEntity(), kAdoptReference);
    }
    // SetAlpha looks for this very type of state in the same pass, and changes it in place.
    entity->SetUniformState(std::make_shared<renderer::MetalFadeUniformState>(1, 0, 1.0f),
                            sprite.pass_);
    entity->set_name(name);
    sprite.metal_entity_ = std::move(entity);
    SetMetalQuad(sprite, metal, offset);
  }

  // Points the existing entity at another element or offset. With no entity or no Metal element
  // nothing changes and the result is true; without Metal resources it is false, also with nothing
  // changed.
  bool Switch(SpriteEntity& sprite, const TextureAtlasElement& element,
              const math::Vector2f& offset) const override {
    renderer::MetalEntity* entity = sprite.metal_entity();
    if (entity == nullptr || element.metal_element() == nullptr) return true;
    const KVTMetalSharedResources* shared = MetalResources(sprite);
    if (shared == nullptr) return false;
    const MetalTextureAtlasElement& metal = *element.metal_element();
    const renderer::KVTPassID pass = sprite.pass_;
    using Binding = renderer::MetalBufferRenderState::BufferObjectBinding;
    // The buffer state is replaced as a whole, so the old one's fragment bindings are carried
    // over; otherwise the new vertex buffer would drop them.
    std::vector<Binding> fragment;
    if (const auto old = std::dynamic_pointer_cast<renderer::MetalBufferRenderState>(
            entity->RenderState(renderer::MetalRenderState::kBuffers, pass));
        old != nullptr) {
      fragment = old->fragment_bindings();
    }
    entity->SetRenderState(
        std::make_shared<renderer::MetalBufferRenderState>(
            std::vector<Binding>{
                {CreateSpriteVertexBufferFromAtlas(*shared, metal, {-offset.x, -offset.y},
                                                   sprite_entity::UnitScale(metal)),
                 0, 0}},
            std::move(fragment)),
        pass);
    // A new element may lie in another texture of the atlas.
    if (metal.texture() != nullptr) {
      entity->SetRenderState(std::make_shared<renderer::MetalTextureRenderState>(metal.texture()),
                             pass);
    }
    // Uses the same negated offset and scale as the vertex buffer above, so the sprite has the
    // same geometry alone and in a run.
    SetMetalQuad(sprite, metal, offset);
    return true;
  }

  // Returns whether the alpha kept for runs changed, or true when there is no entity. The entity's
  // uniform is written before the comparison, so it gets the value even when the result is false.
  bool SetAlpha(SpriteEntity& sprite, float alpha) const override {
    renderer::MetalEntity* entity = sprite.metal_entity();
    if (entity == nullptr) return true;
    if (auto fade = std::dynamic_pointer_cast<renderer::MetalFadeUniformState>(
            entity->UniformState(sprite.pass_))) {
      fade->fade = alpha;
    }
    if (alpha == metal(sprite)->alpha) return false;
    metal(sprite)->alpha = alpha;
    return true;
  }

  std::array<float, 20> Quad(const SpriteEntity& sprite) const override {
    return metal(sprite) != nullptr ? metal(sprite)->quad : std::array<float, 20>{};
  }

  float Alpha(const SpriteEntity& sprite) const override {
    return metal(sprite) != nullptr ? metal(sprite)->alpha : 1;
  }

  // Gives an empty key unless the sprite has an entity, a plain texture and Metal resources. The
  // texture is part of the key because a run binds only its first sprite's texture.
  renderer::RunKey RunKey(const SpriteEntity& sprite) const override {
    // Only the addresses count: two distinct objects give two distinct kinds although both hold 0.
    // Placed and other sprites must not mix, as one vertex layout is chosen for a whole run.
    static const char kMetalKind = 0, kPlacedMetalKind = 0;
    const MetalTextureAtlasElement* metal =
        sprite.element_ != nullptr ? sprite.element_->metal_element().get() : nullptr;
    if (sprite.metal_entity_ == nullptr || metal == nullptr ||
        sprite_entity::IsArrayTexture(*metal) || MetalResources(sprite) == nullptr) {
      return {};
    }
    if (metal->texture() == nullptr) return {};
    return {sprite.placed_ ? &kPlacedMetalKind : &kMetalKind, metal->texture().get(), nullptr};
  }

  // The resources of this one sprite serve the whole run. They are dereferenced unchecked, which
  // holds for a sprite whose RunKey was not empty.
  void DrawRun(const SpriteEntity& sprite, renderer::EntityRenderer* renderer,
               renderer::RenderBin* bin, renderer::KVTPassID pass, renderer::BaseEntity* const* run,
               size_t count, std::unique_ptr<renderer::RunStreams>* streams) const override {
    DrawMetalSpriteRun(*MetalResources(sprite), renderer, bin, pass, run, count, streams);
  }

 private:
  // What the sprite's backend_ holds; null when it holds another.
  static MetalSpriteData* metal(const SpriteEntity& sprite) {
    // The kind guards the cast, which has no check of its own at run time.
    return sprite.backend_kind_ == SpriteEntity::kMetalBackend
               ? static_cast<MetalSpriteData*>(sprite.backend_.get())
               : nullptr;
  }

  // The Metal resources the sprite draws with; null for a GL sprite, or when there are none.
  static const KVTMetalSharedResources* MetalResources(const SpriteEntity& sprite) {
    const MetalSpriteData* data = metal(sprite);
    return data != nullptr ? sprite_entity::MetalResourcesOf(data->resources.get()) : nullptr;
  }

  // The Metal quad for the element and offset, as run_quad() gives it.
  static void SetMetalQuad(SpriteEntity& sprite, const MetalTextureAtlasElement& element,
                           const math::Vector2f& offset) {
    const std::array<renderer::TexturedVertex, 4> quad =
        SpriteQuadFromAtlas(element, {-offset.x, -offset.y}, sprite_entity::UnitScale(element));
    // Vertex i fills floats 5i to 5i + 4, so vertex 2 takes 10 to 14; z is 0 because the quad is
    // flat.
    for (size_t i = 0; i < quad.size(); ++i) {
      metal(sprite)->quad[i * 5 + 0] = quad[i].x;
      metal(sprite)->quad[i * 5 + 1] = quad[i].y;
      metal(sprite)->quad[i * 5 + 2] = 0;
      metal(sprite)->quad[i * 5 + 3] = quad[i].u;
      metal(sprite)->quad[i * 5 + 4] = quad[i].v;
    }
  }
};

// One instance, made at the first call, serves all sprites.
const SpriteBackend& MetalSpriteBackendPart() {
  static const MetalSpriteBackend part;
  return part;
}

// The unchecked cast relies on Make having stored a MetalEntity; null stays null.
renderer::MetalEntity* SpriteEntity::metal_entity() const {
  return static_cast<renderer::MetalEntity*>(metal_entity_.get());
}

}  // namespace kvtcore::vector
