/*
 * Draws sprites that share one texture as a single batch of triangles. Adding or removing a sprite
 * changes the CPU-side list in the state; when the state reports that other storage is needed, the
 * GL buffers are replaced too. UpdateSprites then writes the vertices into the mapped buffer and
 * sets how many of them are rendered, so it has to run after a change before Draw can show it.
 * Draw skips the entity while the list is empty.
 */
#include "Vector/labeling/feature_labeler/gl_multi_sprite_entity.h"

#include "Vector/base/billboarded_quad_shader.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/vertex_array_object.h"

#include <GLES2/gl2.h>

#include <span>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

reffed_ptr<renderer::BaseEntity> NewGLMultiSpriteEntity(const GLTextureAtlasIcon& icon,
                                                        renderer::KVTPassID pass,
                                                        const std::string& name) {
  return reffed_ptr<renderer::BaseEntity>(
      new GLMultiSpriteEntity(icon.texture_state(), pass, name), kAdoptReference);
}

GLMultiSpriteEntity::GLMultiSpriteEntity(reffed_ptr<renderer::TextureState> texture_state,
                                         renderer::KVTPassID pass, const std::string&)
    : texture_state_(std::move(texture_state)), pass_(pass) {
  SetDrawsInScreenPlane(true);
  SetState(reffed_ptr<renderer::EntityState>(
               new BillboardedQuadShaderState(BillboardedQuadShaderProgram::kPremultipliedAlpha),
               kAdoptReference),
           pass_);
  if (texture_state_ != nullptr) SetState(texture_state_, pass_);
  // The texture colours are already multiplied by alpha, so the source factor is one: white at
  // alpha 0.5 is stored as 0.5 and adds 0.5. GL_SRC_ALPHA would multiply twice and add 0.25.
  SetState(reffed_ptr<renderer::EntityState>(
               new renderer::BlendState(GL_ONE, GL_ONE_MINUS_SRC_ALPHA), kAdoptReference),
           pass_);
  AllocateBuffers();
}

GLMultiSpriteEntity::~GLMultiSpriteEntity() = default;

void GLMultiSpriteEntity::AllocateBuffers() {
  // The last number in each row is a byte offset that must match AlphaTexturedVertex: two 4-byte
  // floats end at 8, two more at 16, where the single float starts.
  static const renderer::VertexAttribute kAttributes[] = {
      {0, 2, GL_FLOAT, false, 0},
      {4, 2, GL_FLOAT, true, 8},
      {11, 1, GL_FLOAT, false, 16},
  };
  vertex_buffer_ = reffed_ptr<renderer::SafeVBOWithAttributes<AlphaTexturedVertex>>(
      new renderer::SafeVBOWithAttributes<AlphaTexturedVertex>(
          nullptr, static_cast<int>(capacity() * MultiSpriteList::kVerticesPerSprite),
          GL_DYNAMIC_DRAW, "MultiSprite Vertices", kAttributes, 3),
      kAdoptReference);
  vertex_array_ = reffed_ptr<renderer::VertexArrayObject>(
      new renderer::VertexArrayObject(reffed_ptr<renderer::VBOWithAttributes>(vertex_buffer_.get()),
                                      GL_TRIANGLES),
      kAdoptReference);
  // New buffers hold no sprite data, so nothing is rendered from them until the next rewrite,
  // which the dirty flag below asks for.
  vertex_array_->SetRenderedElementCount(0);
  SetVertexData(reffed_ptr<renderer::VertexData>(vertex_array_.get()), pass_);
  state_.dirty = true;
}

void GLMultiSpriteEntity::Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                               renderer::KVTPassID pass) {
  if (!state_.list.sprites().empty()) GLEntity::Draw(renderer, bin, pass);
}

std::string GLMultiSpriteEntity::StringValue() const {
  return DescribeMultiSprite(__PRETTY_FUNCTION__, capacity());
}

void GLMultiSpriteEntity::AddSprite(const SpriteRef& sprite) {
  // A batch binds one texture, so a sprite whose icon uses another texture state is dropped
  // silently, as is one with no element or icon.
  if (sprite == nullptr || sprite->element == nullptr || sprite->element->gl_icon() == nullptr ||
      sprite->element->gl_icon()->texture_state().get() != texture_state_.get()) {
    return;
  }
  if (state_.Add(sprite)) AllocateBuffers();
}

bool GLMultiSpriteEntity::RemoveSprite(const Sprite* sprite) {
  bool found = false;
  if (state_.Remove(sprite, &found)) AllocateBuffers();
  return found;
}

bool GLMultiSpriteEntity::UpdateSprites(const Camera* camera, bool unsnapped) {
  if (!state_.NeedsRewrite(camera, unsnapped)) return false;
  WriteVertexDataForSprites();
  state_.dirty = false;
  return true;
}

void GLMultiSpriteEntity::WriteVertexDataForSprites() {
  void* mapped = vertex_buffer_->BindAndMapBufferUnsafe();
  if (mapped == nullptr) return;
  // The span ends at the buffer's capacity, which tells the writer its limit; the returned count
  // becomes the rendered count, so stale vertices past it are not drawn.
  const size_t written =
      WriteGLSpriteVertices(state_.list.sprites(), state_.pixel_snapping,
                            std::span(static_cast<AlphaTexturedVertex*>(mapped),
                                      static_cast<size_t>(vertex_buffer_->capacity())));
  vertex_buffer_->UnmapBuffer();
  vertex_array_->SetRenderedElementCount(static_cast<int>(written));
}

int GLMultiSpriteEntity::rendered_vertex_count() const {
  return vertex_array_->rendered_element_count();
}

}  // namespace kvtcore::vector
