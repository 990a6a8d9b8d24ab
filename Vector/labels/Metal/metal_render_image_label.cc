/*
 * Builds the Metal entity that shows an image label's picture and later sets its opacity through a
 * uniform. Both functions return whether Metal is responsible for the label, not whether anything
 * was drawn or changed, so a caller can tell a label that belongs elsewhere from one that Metal
 * took without result.
 */
#include "Vector/labels/Metal/metal_render_image_label.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/labels/render_image_label.h"
#include "Vector/text_entities/Metal/textured_quad_metal_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/ios/cg_image_image_data.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_uniform_state.h"

// The Metal half of an image label: the picture on a textured quad drawn by the textured fade
// pipeline, whose fade uniform the label's opacity drives.

namespace kvtcore::vector {

bool RenderImageLabel::CreateMetalEntity(const renderer::ios::CFDataImageData& image,
                                         const std::array<QuadVertex, 4>& corners,
                                         const ZOrdering& ordering) {
  const auto& shared = resources_->sharedResources();
  const std::shared_ptr<KVTMetalSharedResources>& metal = shared->metalResources();
  if (metal == nullptr || !metal->isMetalActive()) return false;
  // From here on Metal is the active back end, so a missing device or a failed entity still
  // returns true and merely leaves entities_ without a new quad.
  if (metal->device() == nullptr) return true;
  const auto vector_resources = shared->metalVectorResources();
  renderer::TexturedVertex vertices[4];
  for (size_t i = 0; i < 4; ++i) {
    vertices[i] = {corners[i].x, corners[i].y, corners[i].u, corners[i].v};
  }
  auto buffer = std::make_shared<renderer::MetalTypedBufferObject<renderer::TexturedVertex>>(
      metal->device(), vertices, 4, "RenderImageLabel");
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity = CreateTexturedQuadMetalEntity(
      vector_resources.get(), image, buffer, metal->texturedFadePipelineRenderState(), ordering,
      "RenderImageLabel", icons_pass_);
  if (entity == nullptr) return true;
  entity->SetDrawsInScreenPlane(true);
  // FadeMetalImageEntity looks for a state of exactly this kind on the pass it is given, so the
  // state has to sit on the pass the quad draws in.
  entity->SetUniformState(std::make_shared<renderer::MetalFadeUniformState>(1, 0, 1.0f),
                          icons_pass_);
  entities_.push_back(entity);
  return true;
}

bool FadeMetalImageEntity(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha) {
  auto* metal = dynamic_cast<renderer::MetalEntity*>(entity);
  if (metal == nullptr) return false;
  auto uniforms =
      std::dynamic_pointer_cast<renderer::MetalFadeUniformState>(metal->UniformState(pass));
  // Without a fade state on this pass the alpha is dropped and the result is still true; a null
  // entity fails the cast above and gives false.
  if (uniforms != nullptr) uniforms->fade = alpha;
  return true;
}

}  // namespace kvtcore::vector
