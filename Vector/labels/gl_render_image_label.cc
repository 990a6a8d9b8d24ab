/*
 * Puts a label's picture on a four-vertex strip and appends the entity to the label's list; a
 * separate function sets the alpha of such an entity. Vertices, texture, blending and shader go on
 * `icons_pass_`, and the fade finds the shader only when it is given that same pass.
 */
#include "Vector/labels/gl_render_image_label.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/base/pooled_texture_state.h"
#include "Vector/labels/render_image_label.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"
#include "renderer/ios/cg_image_image_data.h"

#include <GLES2/gl2.h>

// The GL half of an image label: the picture as a pooled texture on a triangle strip, drawn with
// premultiplied blending and an adjustable texture shader whose alpha the label's opacity drives.

namespace kvtcore::vector {

void RenderImageLabel::CreateGLEntity(const renderer::ios::CFDataImageData& image,
                                      const std::array<QuadVertex, 4>& corners,
                                      const ZOrdering& ordering) {
  const auto& shared = resources_->sharedResources();
  struct Vertex {
    float x, y, z, u, v;
  };
  Vertex vertices[4];
  // The corners are copied in the order given and drawn as a strip, so they must come in zigzag
  // order: the triangles use corners 0, 1, 2 and 1, 2, 3.
  for (size_t i = 0; i < 4; ++i) {
    vertices[i] = {corners[i].x, corners[i].y, 0, corners[i].u, corners[i].v};
  }
  // There is no index data: the strip takes the vertices in their own order.
  KVTx_base::reffed_ptr<renderer::VertexData> data(
      new renderer::InterleavedVertexData(vertices, static_cast<int>(sizeof vertices), nullptr, 0,
                                          renderer::InterleavedVertexData::kPosition3D |
                                              renderer::InterleavedVertexData::kTextureCoordinate2D,
                                          GL_TRIANGLE_STRIP, StringValue()),
      KVTx_base::kAdoptReference);
  // The image is passed without kAdoptReference, so the pointer does not take over the caller's
  // reference. The cast is needed because `reffed_ptr<ImageData>` holds a non-const pointer.
  KVTx_base::reffed_ptr<renderer::TextureState> texture(
      new PooledTextureState(shared->texturePool(),
                             KVTx_base::reffed_ptr<renderer::ImageData>(
                                 const_cast<renderer::ios::CFDataImageData*>(&image)),
                             0, false, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE),
      KVTx_base::kAdoptReference);
  KVTx_base::reffed_ptr<GLVectorMapEntity> entity(new GLVectorMapEntity,
                                                  KVTx_base::kAdoptReference);
  entity->ordering = ordering;
  entity->SetDrawsInScreenPlane(true);
  entity->SetVertexData(data, icons_pass_);
  entity->SetState(texture, icons_pass_);
  // The picture's pixels are premultiplied.
  if (shared->premultipliedAlphaBlend() != nullptr) {
    entity->SetState(shared->premultipliedAlphaBlend(), icons_pass_);
  }
  // Each entity gets a shader state of its own, so setting its alpha does not fade other labels;
  // the blend state, by contrast, is shared.
  entity->SetState(
      KVTx_base::reffed_ptr<renderer::EntityState>(new renderer::AdjustableTextureShaderState(true),
                                                   KVTx_base::kAdoptReference),
      icons_pass_);
  entities_.push_back(entity);
}

void FadeGLImageEntity(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha) {
  auto* gl = dynamic_cast<renderer::GLEntity*>(entity);
  if (gl == nullptr) return;
  auto* shader = dynamic_cast<renderer::AdjustableTextureShaderState*>(
      gl->State(renderer::EntityState::kShaderState, pass).get());
  // An entity without this kind of shader on the pass keeps its look, and the caller is not told.
  if (shader != nullptr) shader->set_alpha(alpha);
}

}  // namespace kvtcore::vector
