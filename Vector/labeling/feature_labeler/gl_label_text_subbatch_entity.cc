/*
 * Draws one sub-batch of label glyphs through a GL entity backed by a vertex buffer of fixed size.
 * The constructor wires buffer, array, texture, blending and shader to a single pass; after that
 * only WriteVertexData runs, refilling the buffer and setting how many vertices are drawn. The
 * factory needs a glyph group because the texture is taken from it.
 */
#include "Vector/labeling/feature_labeler/label_text_subbatch_entity.h"

#include "Vector/base/billboarded_quad_shader.h"
#include "Vector/labeling/feature_labeler/label_text_batch.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/vertex_array_object.h"

#include <GLES2/gl2.h>

#include <span>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

class GLLabelTextSubbatchEntity final : public LabelTextSubbatchEntity {
 public:
  GLLabelTextSubbatchEntity(const SameTextureGlyphBatch& subbatch,
                            const text::RenderableGlyphGroup& group, renderer::KVTPassID pass) {
    // The buffer is sized once for a full sub-batch, so later writes never reallocate it.
    const int capacity = static_cast<int>(subbatch.capacity());
    // The offsets must match ColoredTexturedVertex: two floats in bytes 0 to 7, two more in 8 to
    // 15, then four bytes from 16, normalized so that 255 reads as 1.0.
    static const renderer::VertexAttribute kAttributes[] = {
        {0, 2, GL_FLOAT, false, 0},
        {4, 2, GL_FLOAT, false, 8},
        {2, 4, GL_UNSIGNED_BYTE, true, 16},
    };
    gl_buffer_ = reffed_ptr<renderer::SafeVBOWithAttributes<renderer::ColoredTexturedVertex>>(
        new renderer::SafeVBOWithAttributes<renderer::ColoredTexturedVertex>(
            nullptr, capacity, GL_DYNAMIC_DRAW, "LabelTextBatch", kAttributes, 3),
        kAdoptReference);
    gl_array_ = reffed_ptr<renderer::VertexArrayObject>(
        new renderer::VertexArrayObject(
            reffed_ptr<renderer::VBOWithAttributes>(gl_buffer_.get()), GL_TRIANGLES),
        kAdoptReference);
    // Nothing is drawn until the first write, as the buffer starts without data.
    gl_array_->SetRenderedElementCount(0);
    reffed_ptr<renderer::GLEntity> entity(new renderer::GLEntity, kAdoptReference);
    entity->set_name("LabelTextBatch");
    entity->SetDrawsInScreenPlane(true);
    entity->SetVertexData(reffed_ptr<renderer::VertexData>(gl_array_.get()), pass);
    // One group's texture serves for all, since a sub-batch holds glyphs of a single texture.
    if (group.gl_texture() != nullptr) entity->SetState(group.gl_texture(), pass);
    entity->SetState(
        reffed_ptr<renderer::EntityState>(
            new renderer::BlendState(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), kAdoptReference),
        pass);
    entity->SetState(reffed_ptr<renderer::EntityState>(
                         new BillboardedQuadShaderState(BillboardedQuadShaderProgram::kAlphaOnly),
                         kAdoptReference),
                     pass);
    entity_ = entity;
  }

  void WriteVertexData(SameTextureGlyphBatch& subbatch) override {
    void* mapped = gl_buffer_->BindAndMapBufferUnsafe();
    // A failed mapping leaves the previous vertex count in place.
    if (mapped == nullptr) return;
    const size_t n =
        subbatch.WriteGLVertices(std::span(static_cast<renderer::ColoredTexturedVertex*>(mapped),
                                           static_cast<size_t>(gl_buffer_->capacity())));
    // Unmapped before any draw, because GL cannot draw from a mapped buffer.
    gl_buffer_->UnmapBuffer();
    gl_array_->SetRenderedElementCount(static_cast<int>(n));
  }

 private:
  // Held by concrete type because WriteVertexData maps the buffer and sets the count on the array
  // that reads from it.
  reffed_ptr<renderer::SafeVBOWithAttributes<renderer::ColoredTexturedVertex>> gl_buffer_;
  reffed_ptr<renderer::VertexArrayObject> gl_array_;
};

}  // namespace

std::unique_ptr<LabelTextSubbatchEntity>
NewGLLabelTextSubbatchEntity(const SameTextureGlyphBatch& subbatch, renderer::KVTPassID pass) {
  const text::RenderableGlyphGroup* group = subbatch.AnyGroup();
  // A sub-batch without groups has no texture to offer; on null, PrepareSubbatches skips it for
  // this frame.
  if (group == nullptr) return nullptr;
  return std::make_unique<GLLabelTextSubbatchEntity>(subbatch, *group, pass);
}

}  // namespace kvtcore::vector
