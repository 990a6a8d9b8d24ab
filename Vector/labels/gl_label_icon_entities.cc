/*
 * Turns an icon sprite into a textured GL quad and later changes that quad's opacity. Creation
 * first checks that the element has an icon with a texture, then computes the corners and puts
 * geometry, texture, blending and shader on one pass. The fade finds the shader again through the
 * entity and that pass, so both steps must be given the same pass id.
 */
#include "Vector/labels/gl_label_icon_entities.h"

#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/labels/label_icon_entities.h"
#include "Vector/labels/sprite.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"

#include <GLES2/gl2.h>

// The GL half of a label's icon entities: one quad of the atlas icon, premultiplied blending and
// an adjustable texture shader whose alpha the label's fade drives.

namespace kvtcore::vector {

namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

reffed_ptr<renderer::BaseEntity> CreateGLIconEntity(const Sprite& sprite,
                                                    const GLTextureAtlasIcon& icon,
                                                    renderer::KVTPassID pass,
                                                    const std::string& name) {
  const std::array<float, 20> vertices = LabelIconQuadVertices(sprite, icon);
  // Two triangles share the diagonal from left-bottom (0) to right-top (1): 0, 1, 2 covers the
  // upper left half and 0, 3, 1 the lower right. Both run counterclockwise with y up.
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
  // The padding is added after scaling, so the scale does not change it. Width 20, scale 2,
  // padding 1 and offset 5 give w = 40, left = 5 - 20 - 1 = -16 and right = 5 + 20 + 1 = 26.
  const float left = sprite.offset.x - w / 2 - b, right = sprite.offset.x + w / 2 + b;
  const float bottom = sprite.offset.y - h / 2 - b, top = sprite.offset.y + h / 2 + b;
  const math::Vector2f uv_top_left = region.top_left_texture_coordinate;
  const math::Vector2f uv_bottom_right = region.bottom_right_texture_coordinate;
  const float u_left = uv_top_left.x, v_top = uv_top_left.y;
  const float u_right = uv_bottom_right.x, v_bottom = uv_bottom_right.y;
  // The bottom vertices take v_bottom and the top ones v_top; swapping them would flip the icon.
  return {left, bottom, 0, u_left, v_bottom, right, top,    0, u_right, v_top,
          left, top,    0, u_left, v_top,    right, bottom, 0, u_right, v_bottom};
}

reffed_ptr<renderer::BaseEntity>
CreateGLLabelIconEntity(const Sprite& sprite, renderer::KVTPassID pass, const std::string& name) {
  const auto& icon = sprite.element->gl_icon();
  // CreateGLIconEntity dereferences the icon, so the null cases end here and the caller gets no
  // entity.
  if (icon == nullptr || icon->texture_state() == nullptr) return nullptr;
  return CreateGLIconEntity(sprite, *icon, pass, name);
}

bool SetGLLabelIconAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                         bool* changed) {
  auto* gl = dynamic_cast<renderer::GLEntity*>(entity);
  if (gl == nullptr) return false;
  auto* shader = dynamic_cast<renderer::AdjustableTextureShaderState*>(
      gl->State(renderer::EntityState::kShaderState, pass).get());
  // A GL entity counts as handled even without such a shader or with an equal alpha. `*changed` is
  // set but not cleared, so one flag can gather the results of several calls.
  if (shader == nullptr || shader->alpha() == alpha) return true;
  shader->set_alpha(alpha);
  *changed = true;
  return true;
}

}  // namespace kvtcore::vector
