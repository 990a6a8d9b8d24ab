/*
 * Builds the Metal entities of an image tile and adjusts the image while it is on screen. The quad
 * and the mask meet only in the stencil: both take their state from the vector resources by tile
 * coordinates, the mask to write and the image to test. MakeMetalOverlayImagePart wraps an
 * existing image entity in a part that changes that entity's states in place. Within the part,
 * Show comes first, because it creates the fade uniform that SetAlpha and StartFade work on.
 */
#include "tiles/image_overlays/Metal/metal_image_tile_overlay.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/Metal/textured_quad_metal_entity.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/image_data.h"
#include "renderer/ios/cf_data_image_data.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_uniform_state.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/image_overlays/overlay_image_part.h"
#include "tiles/overlays/KVTTileFadeAnimation.h"
#include "tiles/overlays/Metal/metal_tile_fade_animation.h"

#include <utility>

namespace kvt_image_tile_overlay {

namespace {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;

// The tile's opacity and fade are one fade uniform, read by the textured fade pipeline.
class MetalOverlayImagePart final : public OverlayImagePart {
 public:
  // Keeps a borrowed pointer without a null check; MakeMetalOverlayImagePart has already turned
  // null away.
  explicit MetalOverlayImagePart(kvtcore::renderer::MetalEntity* image) : image_(image) {}

  void TestStencil(const KVTVectorMapSharedResources& shared, const KVTTileCoords& coords,
                   kvtcore::renderer::KVTPassID pass) override {
    // Without vector resources the image keeps the state it has and is drawn without a stencil
    // test.
    if (auto vector = shared.metalVectorResources()) {
      image_->SetRenderState(vector->stencilStateForType(kStencilTest, coords), pass);
    }
  }

  void Show(const KVTVectorMapSharedResources& shared, float alpha,
            kvtcore::renderer::KVTPassID pass) override {
    // Each call makes a new uniform, so a fade started before a second Show goes on driving the
    // old one and no longer reaches the image.
    fadeUniformState_ = std::make_shared<kvtcore::renderer::MetalFadeUniformState>(1, 0, alpha);
    image_->SetUniformState(fadeUniformState_, pass);
    // The opacity takes effect only through this pipeline, so uniform and pipeline are set
    // together and for the same pass.
    image_->SetRenderState(shared.metalResources()->texturedFadePipelineRenderState(), pass);
  }

  // Writes into the uniform the image already holds, so no state has to be set again. Before Show
  // the value is dropped, not remembered; Show brings its own alpha.
  void SetAlpha(float alpha) override {
    if (fadeUniformState_ != nullptr) fadeUniformState_->fade = alpha;
  }

  reffed_ptr<TileFadeAnimation> StartFade() override {
    if (fadeUniformState_ == nullptr) return nullptr;
    // The current opacity is handed over as the fade's target before the field is cleared. At
    // opacity 0.5 the animation gets 0.5 and the image starts from 0; in the reverse order the
    // target would be 0 and the image would stay hidden.
    auto fade = MakeMetalTileFadeAnimation(fadeUniformState_, fadeUniformState_->fade);
    fadeUniformState_->fade = 0;
    return fade;
  }

 private:
  // The tile holds its image entity for as long as it holds this part.
  kvtcore::renderer::MetalEntity* const image_;
  // Null until Show, then shared with the image's uniform state and with a running fade animation.
  std::shared_ptr<kvtcore::renderer::MetalFadeUniformState> fadeUniformState_;
};

}  // namespace

reffed_ptr<kvtcore::renderer::BaseEntity>
CreateMetalImageQuad(const KVTVectorMapSharedResources& shared,
                     const reffed_ptr<kvtcore::renderer::ImageData>& image,
                     const kvtcore::vector::ZOrdering& ordering, const std::string& name,
                     kvtcore::renderer::KVTPassID pass) {
  const auto& metal = shared.metalResources();
  auto vector = shared.metalVectorResources();
  if (vector == nullptr) return nullptr;
  // The image is dereferenced here without a check, so callers must pass a non-null one.
  auto pipeline = image->HasAlpha() ? metal->texturedBlendPipelineRenderState()
                                    : metal->texturedNoBlendPipelineRenderState();
  // Only image data of this one class can become a Metal texture here; any other kind ends in a
  // null entity.
  const auto* pixels = dynamic_cast<const kvtcore::renderer::ios::CFDataImageData*>(image.get());
  if (pixels == nullptr) return nullptr;
  auto entity = kvtcore::vector::CreateTexturedQuadMetalEntity(
      vector.get(), *pixels, metal->texturedQuadVertexBuffer(), std::move(pipeline), ordering, name,
      pass);
  if (entity == nullptr) return nullptr;
  // Built from the raw pointer without kAdoptReference, so it takes a reference of its own, which
  // keeps the entity alive when the local pointer lets go.
  return reffed_ptr<kvtcore::renderer::BaseEntity>(entity.get());
}

reffed_ptr<kvtcore::renderer::BaseEntity>
CreateMetalStencilMask(const KVTVectorMapSharedResources& shared, const KVTTileCoords& coords,
                       kvtcore::renderer::KVTPassID pass) {
  const auto& metal = shared.metalResources();
  auto vector = shared.metalVectorResources();
  auto quad = metal->simpleQuadVertexBuffer();
  if (vector == nullptr || quad == nullptr) return nullptr;
  // A new entity starts with one reference, and adopting takes that one over instead of adding a
  // second that nobody would release.
  reffed_ptr<kvtcore::renderer::MetalEntity> mask(new kvtcore::renderer::MetalEntity,
                                                  kAdoptReference);
  mask->SetRenderState(vector->stencilStateForType(kStencilWrite, coords), pass);
  // This pipeline leaves the colours alone, so the mask marks the tile's area in the stencil
  // without painting over it.
  mask->SetRenderState(metal->stencilOnlyPipelineRenderState(), pass);
  mask->SetRenderState(std::make_shared<kvtcore::renderer::MetalBufferRenderState>(quad, 0, 0),
                       pass);
  mask->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass);
  // Covers the whole buffer, from vertex 0 through its full count, as a single strip.
  mask->SetDrawRange({0, quad->count()}, pass);
  return reffed_ptr<kvtcore::renderer::BaseEntity>(mask.get());
}

std::unique_ptr<OverlayImagePart> MakeMetalOverlayImagePart(kvtcore::renderer::BaseEntity* image) {
  // A null image also casts to null, so it gives no part, just as an entity of another back end
  // does.
  auto* metalImage = dynamic_cast<kvtcore::renderer::MetalEntity*>(image);
  if (metalImage == nullptr) return nullptr;
  return std::make_unique<MetalOverlayImagePart>(metalImage);
}

}  // namespace kvt_image_tile_overlay
