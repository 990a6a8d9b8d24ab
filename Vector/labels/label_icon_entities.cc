#include "Vector/labels/label_icon_entities.h"

#include "Vector/base/Metal/metal_sprite_builders.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/Metal/texture_atlas_element.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/label_elements/label_transforms.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles_provider/label_placement_geometry.h"
#include "platform/metal/texture.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_uniform_state.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kvtcore::vector {

namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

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
  reffed_ptr<renderer::MetalEntity> entity = CreateSpriteEntityFromAtlas(
      shared, element, {sprite.offset.x / s, sprite.offset.y / s}, s, true, pass, name);
  const bool array = element.texture() != nullptr && element.texture()->texture() != nullptr &&
                     element.texture()->texture()->arrayLength() >= 2;
  if (auto pipeline = array ? shared.arrayTexturedFadePipelineRenderState()
                            : shared.texturedFadePipelineRenderState();
      pipeline != nullptr) {
    entity->SetRenderState(std::move(pipeline), pass);
  }
  entity->SetUniformState(std::make_shared<renderer::MetalFadeUniformState>(1, 0, 1.0f), pass);
  entity->set_name(name);
  entity->SetDrawsInScreenPlane(true);
  return entity;
}

reffed_ptr<renderer::BaseEntity> CreateGLIconEntity(const Sprite& sprite,
                                                    const GLTextureAtlasIcon& icon,
                                                    renderer::KVTPassID pass,
                                                    const std::string& name) {
  const std::array<float, 20> vertices = LabelIconQuadVertices(sprite, icon);
  static constexpr uint16_t kIndices[6] = {0, 1, 2, 0, 3, 1};
  reffed_ptr<renderer::GLEntity> entity(new renderer::GLEntity, kAdoptReference);
  entity->set_name(name);
  entity->SetDrawsInScreenPlane(true);
  entity->SetVertexData(reffed_ptr<renderer::VertexData>(
                            new renderer::InterleavedVertexData(
                                vertices.data(), static_cast<int>(sizeof vertices), kIndices,
                                static_cast<int>(sizeof kIndices),
                                renderer::InterleavedVertexData::kPosition3D |
                                    renderer::InterleavedVertexData::kTextureCoordinate2D,
                                4, name),
                            kAdoptReference),
                        pass);
  entity->SetState(reffed_ptr<renderer::EntityState>(icon.texture_state()), pass);
  // Atlas images are premultiplied.
  entity->SetState(reffed_ptr<renderer::EntityState>(
                       new renderer::BlendState(GL_ONE, GL_ONE_MINUS_SRC_ALPHA), kAdoptReference),
                   pass);
  entity->SetState(reffed_ptr<renderer::EntityState>(
                       new renderer::AdjustableTextureShaderState(true), kAdoptReference),
                   pass);
  return entity;
}

}  // namespace

std::array<float, 20> LabelIconQuadVertices(const Sprite& sprite, const GLTextureAtlasIcon& icon) {
  const TextureAtlasRegion& region = icon.region();
  const float b = static_cast<float>(icon.padding());
  const float w = sprite.scale * static_cast<float>(icon.width());
  const float h = sprite.scale * static_cast<float>(icon.height());
  const float left = sprite.offset.x - w / 2 - b, right = sprite.offset.x + w / 2 + b;
  const float bottom = sprite.offset.y - h / 2 - b, top = sprite.offset.y + h / 2 + b;
  const math::Vector2f uv_top_left = region.top_left_texture_coordinate;
  const math::Vector2f uv_bottom_right = region.bottom_right_texture_coordinate;
  const float u_left = uv_top_left.x, v_top = uv_top_left.y;
  const float u_right = uv_bottom_right.x, v_bottom = uv_bottom_right.y;
  return {left, bottom, 0, u_left, v_bottom, right, top,    0, u_right, v_top,
          left, top,    0, u_left, v_top,    right, bottom, 0, u_right, v_bottom};
}

reffed_ptr<renderer::BaseEntity> CreateEntityForIcon(const Sprite& sprite,
                                                     const KVTEntityResources* resources,
                                                     renderer::KVTPassID pass,
                                                     const std::string& name) {
  if (sprite.element == nullptr) return nullptr;
  if (const auto& metal = sprite.element->metal_element(); metal != nullptr) {
    const KVTMetalSharedResources* shared = MetalResourcesOf(resources);
    if (shared == nullptr) return nullptr;
    return CreateMetalIconEntity(sprite, *metal, *shared, pass, name);
  }
  const auto& icon = sprite.element->gl_icon();
  if (icon == nullptr || icon->texture_state() == nullptr) return nullptr;
  return CreateGLIconEntity(sprite, *icon, pass, name);
}

bool SetLabelIconEntityAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha) {
  if (auto* metal = dynamic_cast<renderer::MetalEntity*>(entity)) {
    auto fade =
        std::dynamic_pointer_cast<renderer::MetalFadeUniformState>(metal->UniformState(pass));
    if (fade == nullptr || fade->fade == alpha) return false;
    fade->fade = alpha;
    return true;
  }
  if (auto* gl = dynamic_cast<renderer::GLEntity*>(entity)) {
    auto* shader = dynamic_cast<renderer::AdjustableTextureShaderState*>(
        gl->State(renderer::EntityState::kShaderState, pass).get());
    if (shader == nullptr || shader->alpha() == alpha) return false;
    shader->set_alpha(alpha);
    return true;
  }
  return false;
}

LabelIconEntities::LabelIconEntities() = default;
LabelIconEntities::~LabelIconEntities() = default;

bool LabelIconEntities::Prepare(const std::vector<reffed_ptr<Sprite>>& sprites, bool in_batch,
                                const KVTEntityResources* resources, renderer::KVTPassID pass,
                                const std::string& name, renderer::EntityRenderer* renderer,
                                const renderer::Behavior* behavior) {
  if (in_batch) return Drop(renderer, behavior);
  bool changed = false;
  if (entities_.empty() && pass != 0)
    changed = CreateEntitiesForIcons(sprites, resources, pass, name);
  if (!added_ && !entities_.empty() && renderer != nullptr) {
    for (const auto& entity : entities_) {
      renderer->AddEntity(const_cast<renderer::Behavior*>(behavior), entity);
    }
    added_ = true;
    changed = true;
  }
  for (size_t i = 0; i < entities_.size(); ++i) {
    const Sprite& sprite = *sprites_[i];
    Shown& shown = shown_[i];
    if (plane_transform_.has_value()) {
      if (!(shown.plane_transform == plane_transform_)) {
        entities_[i]->SetTransform(*plane_transform_);
        entities_[i]->SetDrawsInScreenPlane(false);
        shown = {{std::numeric_limits<float>::quiet_NaN(), 0}, 0, plane_transform_};
        changed = true;
      }
    } else if (shown.plane_transform.has_value() ||
               !(shown.screen_position == sprite.screen_position) ||
               shown.rotation != sprite.rotation) {
      // The quad lies around the sprite's offset, y up; screen y grows downward.
      math::Matrix4f transform = Translation2D(sprite.screen_position.x, -sprite.screen_position.y);
      if (sprite.rotation != 0) transform = transform * RotationAboutZ(sprite.rotation);
      entities_[i]->SetTransform(transform);
      entities_[i]->SetDrawsInScreenPlane(true);
      shown = {sprite.screen_position, sprite.rotation, std::nullopt};
      changed = true;
    }
    if (SetLabelIconEntityAlpha(entities_[i].get(), pass_, sprite.alpha)) changed = true;
  }
  return changed;
}

bool LabelIconEntities::CreateEntitiesForIcons(const std::vector<reffed_ptr<Sprite>>& sprites,
                                               const KVTEntityResources* resources,
                                               renderer::KVTPassID pass, const std::string& name) {
  pass_ = pass;
  for (const reffed_ptr<Sprite>& sprite : sprites) {
    if (sprite == nullptr) continue;
    reffed_ptr<renderer::BaseEntity> entity = CreateEntityForIcon(*sprite, resources, pass, name);
    if (entity == nullptr) continue;
    entities_.push_back(std::move(entity));
    sprites_.push_back(sprite);
    // Not yet put anywhere: the first update moves it.
    shown_.push_back({{std::numeric_limits<float>::quiet_NaN(), 0}, 0, std::nullopt});
  }
  return !entities_.empty();
}

bool LabelIconEntities::Drop(renderer::EntityRenderer* renderer,
                             const renderer::Behavior* behavior) {
  RemoveFromRenderer(renderer, behavior);
  const bool had = !entities_.empty();
  entities_.clear();
  sprites_.clear();
  shown_.clear();
  return had;
}

void LabelIconEntities::RemoveFromRenderer(renderer::EntityRenderer* renderer,
                                           const renderer::Behavior* behavior) {
  if (added_ && renderer != nullptr) {
    for (const auto& entity : entities_) {
      renderer->RemoveEntity(const_cast<renderer::Behavior*>(behavior), entity);
    }
  }
  added_ = false;
}

}  // namespace kvtcore::vector
