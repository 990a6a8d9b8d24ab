/*
 * Builds the GL entities of an image tile and adjusts the image while it is on screen. The quad
 * starts with a shader from the entity resources, and Show later gives it a shader of its own.
 * That private shader is the state that SetAlpha and StartFade work on, so both have no effect
 * until Show has run. The mask and the image meet only in the stencil, through states the shared
 * resources look up by tile coordinates, one to write and one to test.
 */
#include "tiles/image_overlays/gl_image_tile_overlay.h"

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/base/pooled_texture_state.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/image_data.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/image_overlays/overlay_image_part.h"
#include "tiles/overlays/KVTTileFadeAnimation.h"
#include "tiles/overlays/gl_tile_fade_animation.h"

#include <utility>

namespace kvt_image_tile_overlay {

namespace {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;

// GL_CLAMP_TO_EDGE.
constexpr uint32_t kClampToEdge = 33071;

// The tile's opacity and fade are the alpha and tint of its own textured shader.
class GLOverlayImagePart final : public OverlayImagePart {
 public:
  // Keeps a borrowed pointer without a null check; MakeGLOverlayImagePart has already turned null
  // away.
  explicit GLOverlayImagePart(kvtcore::renderer::GLEntity* image) : image_(image) {}

  void TestStencil(const KVTVectorMapSharedResources& shared, const KVTTileCoords& coords,
                   kvtcore::renderer::KVTPassID pass) override {
    image_->SetState(shared.stencilStateForType(kStencilTest, coords), pass);
  }

  void Show(const KVTVectorMapSharedResources& shared, float alpha,
            kvtcore::renderer::KVTPassID pass) override {
    // The shader the quad was created with belongs to the entity resources, so an alpha set there
    // could show on other tiles. A new one per call keeps the opacity to this image.
    shader_ = reffed_ptr<kvtcore::renderer::AdjustableTextureShaderState>(
        new kvtcore::renderer::AdjustableTextureShaderState(true), kAdoptReference);
    shader_->set_alpha(alpha);
    image_->SetState(shader_, pass);
    // Needed even for an opaque image: CreateGLImageQuad gives that one no blend state, and
    // without blending an alpha of 0.5 would not let the map below show through.
    image_->SetState(shared.premultipliedAlphaBlend(), pass);
  }

  // Changes the shader the image already holds, so no state has to be set again. Before Show the
  // value is dropped, not remembered.
  void SetAlpha(float alpha) override {
    if (shader_ != nullptr) shader_->set_alpha(alpha);
  }

  reffed_ptr<TileFadeAnimation> StartFade() override {
    if (shader_ == nullptr) return nullptr;
    // Only the tint goes to zero, which hides the image at once. The alpha stays in the shader, so
    // the animation needs no target opacity: an image at 0.5 still has its 0.5 there during the
    // fade.
    shader_->set_tint_color({0, 0, 0, 0});
    return MakeGLTileFadeAnimation(shader_);
  }

 private:
  // The tile holds its image entity for as long as it holds this part.
  kvtcore::renderer::GLEntity* const image_;
  // Null until Show, then shared with the image entity and with a running fade animation.
  reffed_ptr<kvtcore::renderer::AdjustableTextureShaderState> shader_;
};

}  // namespace

reffed_ptr<kvtcore::renderer::BaseEntity>
CreateGLImageQuad(const KVTEntityResources& entityResources,
                  const reffed_ptr<kvtcore::renderer::ImageData>& image,
                  const kvtcore::vector::ZOrdering& ordering, kvtcore::renderer::KVTPassID pass) {
  const auto& shared = entityResources.sharedResources();
  const auto& resources = entityResources.resources();
  // Both sets of resources are needed: the shared ones supply texture pool and blend state, the
  // others the quad's vertices and the shaders.
  if (shared == nullptr || resources == nullptr) return nullptr;
  reffed_ptr<kvtcore::vector::GLVectorMapEntity> entity(new kvtcore::vector::GLVectorMapEntity,
                                                        kAdoptReference);
  entity->ordering = ordering;
  // Clamping on both axes keeps filtering at the tile's border from picking up texels of the
  // opposite edge, which would show as seams between neighbouring tiles.
  entity->SetState(reffed_ptr<kvtcore::renderer::EntityState>(
                       new kvtcore::vector::PooledTextureState(shared->texturePool(), image,
                                                               kClampToEdge, kClampToEdge),
                       kAdoptReference),
                   pass);
  entity->SetVertexData(resources->quadVertexData(), pass);
  // Shader and blend state go together: a premultiplied image needs both, while an opaque one is
  // drawn directly with no blend state set. The image must not be null.
  if (image->HasAlpha()) {
    entity->SetState(resources->premultipliedTextureShader(), pass);
    entity->SetState(shared->premultipliedAlphaBlend(), pass);
  } else {
    entity->SetState(resources->directTextureShader(), pass);
  }
  // Takes a reference of its own, so the entity outlives the local pointer that adopted the first
  // one.
  return reffed_ptr<kvtcore::renderer::BaseEntity>(entity.get());
}

reffed_ptr<kvtcore::renderer::BaseEntity>
CreateGLStencilMask(const KVTEntityResources& entityResources, const KVTTileCoords& coords,
                    kvtcore::renderer::KVTPassID pass) {
  const auto& shared = entityResources.sharedResources();
  const auto& resources = entityResources.resources();
  if (shared == nullptr || resources == nullptr) return nullptr;
  reffed_ptr<kvtcore::renderer::GLEntity> mask(new kvtcore::renderer::GLEntity, kAdoptReference);
  // The same vertices as the image quad, so the mask covers exactly the area the image will be
  // drawn in.
  mask->SetVertexData(resources->quadVertexData(), pass);
  // The shader's colour does not matter, as colour writes are turned off below; it is there so
  // that the quad gets rasterized and reaches the stencil.
  mask->SetState(reffed_ptr<kvtcore::renderer::EntityState>(
                     new kvtcore::renderer::DefaultShaderState, kAdoptReference),
                 pass);
  mask->SetState(shared->stencilStateForType(kStencilWrite, coords), pass);
  // Without this the mask would paint its quad over whatever is already drawn there.
  mask->SetState(shared->colorMaskOffState(), pass);
  return reffed_ptr<kvtcore::renderer::BaseEntity>(mask.get());
}

std::unique_ptr<OverlayImagePart> MakeGLOverlayImagePart(kvtcore::renderer::BaseEntity* image) {
  // A null image or an entity of another back end casts to null and gives no part.
  auto* glImage = dynamic_cast<kvtcore::renderer::GLEntity*>(image);
  if (glImage == nullptr) return nullptr;
  return std::make_unique<GLOverlayImagePart>(glImage);
}

}  // namespace kvt_image_tile_overlay
