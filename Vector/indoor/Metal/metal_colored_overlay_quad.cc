/*
 * Builds the overlay's entity and a fade object that share one uniform state, so changing the
 * alpha later rewrites a single colour and leaves the buffer and render states alone. Geometry,
 * pipeline and stencil are attached only as far as the Metal resources provide them, whereas
 * primitive type, draw range and uniform are set in either case.
 */
#include "Vector/indoor/Metal/metal_colored_overlay_quad.h"

#include "Vector/base/stencil_type.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_uniform_state.h"
#include "tiles/KVTTileCoords.h"

#include <utility>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// Where the simple vertex function finds its matrix, and the uniform colour function its colour.
constexpr int32_t kMatrixBufferIndex = 1;
constexpr int32_t kColorBufferIndex = 0;

// The colour's bytes premultiplied by its alpha and scaled by `alpha`, R first.
uint32_t PremultipliedBytes(uint32_t argb, float alpha) {
  // With an alpha channel of 128, a red of 255 and `alpha` 0.5, the factor is about 0.251, and red
  // and the resulting alpha both become 64. `alpha` must lie in 0 to 1: the mask wraps instead of
  // clamping, so a factor of 1.2 would turn 255 into 306 and then 50.
  const float factor = ColoredOverlayChannel(argb, 24) / 255.0f * alpha;
  auto scaled = [&](uint32_t component) {
    return static_cast<uint32_t>(static_cast<float>(component) * factor + 0.5f) & 0xff;
  };
  return scaled(ColoredOverlayChannel(argb, 16)) | scaled(ColoredOverlayChannel(argb, 8)) << 8 |
         scaled(ColoredOverlayChannel(argb, 0)) << 16 | scaled(255) << 24;
}

// Keeps the unscaled colour so that each SetAlpha starts from it; scaling the stored uniform again
// would compound the fades. UniformColor returns the premultiplied bytes, not the ARGB value.
class MetalColoredOverlayFade final : public ColoredOverlayFade {
 public:
  MetalColoredOverlayFade(uint32_t argb, std::shared_ptr<renderer::MetalColorUniformState> color)
      : argb_(argb), color_(std::move(color)) {}

  void SetAlpha(float alpha) override { color_->color = PremultipliedBytes(argb_, alpha); }
  uint32_t UniformColor() const override { return color_->color; }

 private:
  const uint32_t argb_;
  const std::shared_ptr<renderer::MetalColorUniformState> color_;
};

}  // namespace

ColoredOverlayQuad MakeMetalColoredOverlayQuad(const KVTVectorMapSharedResources* shared,
                                               renderer::KVTPassID pass, uint32_t color,
                                               bool stencilCheck, float alpha) {
  auto metal = shared != nullptr ? shared->metalResources() : nullptr;
  reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity, kAdoptReference);
  auto uniform = std::make_shared<renderer::MetalColorUniformState>(
      kMatrixBufferIndex, kColorBufferIndex, PremultipliedBytes(color, alpha));
  if (metal != nullptr) {
    constexpr float kExtent = kColoredOverlayQuadExtent;
    // The corners run in strip order: the first three and the last three vertices each form a
    // triangle, together covering the square. Their count must match the buffer's 4 and the draw
    // range below.
    const renderer::SimpleVertex vertices[] = {
        {-kExtent, -kExtent}, {kExtent, -kExtent}, {-kExtent, kExtent}, {kExtent, kExtent}};
    auto buffer = std::make_shared<renderer::MetalTypedBufferObject<renderer::SimpleVertex>>(
        metal->device(), vertices, 4, "ColoredOverlayVertices");
    entity->SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(buffer, 0, 0), pass);
    if (auto pipeline = metal->simpleUniformColorBlendPipelineRenderState()) {
      entity->SetRenderState(pipeline, pass);
    }
    // If the vector resources or the stencil state are missing, the quad is drawn without the
    // stencil. The state is requested for the zoom 0 tile, which spans the whole world, as the
    // overlay belongs to no single tile.
    if (stencilCheck) {
      if (auto vector = shared->metalVectorResources()) {
        if (auto stencil = vector->stencilStateForType(kStencilTypeIndoorInverseRead,
                                                       *KVTTileCoords::initWithZoom(0, 0, 0))) {
          entity->SetRenderState(stencil, pass);
        }
      }
    }
  }
  entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass);
  entity->SetDrawRange({0, 4}, pass);
  entity->SetUniformState(uniform, pass);
  ColoredOverlayQuad quad;
  quad.entity = entity;
  // The entity already holds its own reference to the uniform, so it can be moved here; moving it
  // before SetUniformState would hand the entity a null pointer.
  quad.fade = std::make_unique<MetalColoredOverlayFade>(color, std::move(uniform));
  return quad;
}

}  // namespace kvtcore::vector
