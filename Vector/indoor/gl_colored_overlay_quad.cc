/*
 * Builds a blended, optionally stencilled rectangle of one colour and hands back the entity with a
 * fade handle. Entity and handle refer to the same shader state, so a later SetAlpha changes what
 * the entity draws without rebuilding it. All states are set for the one pass that the caller
 * names.
 */
#include "Vector/indoor/gl_colored_overlay_quad.h"

#include "Vector/base/stencil_type.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "tiles/KVTTileCoords.h"

#include <utility>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

class GLColoredOverlayFade final : public ColoredOverlayFade {
 public:
  explicit GLColoredOverlayFade(reffed_ptr<renderer::ColoredShaderState> shader)
      : shader_(std::move(shader)) {}

  void SetAlpha(float alpha) override { shader_->set_alpha(alpha); }
  uint32_t UniformColor() const override { return 0; }

 private:
  const reffed_ptr<renderer::ColoredShaderState> shader_;
};

}  // namespace

ColoredOverlayQuad MakeGLColoredOverlayQuad(const KVTVectorMapSharedResources* shared,
                                            renderer::KVTPassID pass, uint32_t color,
                                            bool stencilCheck, float alpha) {
  constexpr float kExtent = kColoredOverlayQuadExtent;
  const float vertices[] = {-kExtent, -kExtent, kExtent, kExtent,
                            -kExtent, kExtent,  kExtent, -kExtent};
  // Both triangles share the diagonal from corner 0 to corner 1 and run counter-clockwise, so they
  // cover the rectangle without overlap and face the same way.
  const uint16_t indices[] = {0, 1, 2, 0, 3, 1};
  reffed_ptr<renderer::VertexData> data(
      new renderer::InterleavedVertexData(vertices, sizeof vertices, indices, sizeof indices,
                                          renderer::InterleavedVertexData::kPosition2D,
                                          /*GL_TRIANGLES=*/4, "ColoredOverlayVertexData"),
      kAdoptReference);
  reffed_ptr<renderer::GLEntity> entity(new renderer::GLEntity, kAdoptReference);
  entity->SetVertexData(data, pass);
  // The colour's own alpha goes into the state here and the fade factor is set separately:
  // 0x80FF0000 gives red 1 and alpha 128 / 255, about 0.5, whatever `alpha` is.
  reffed_ptr<renderer::ColoredShaderState> shader(
      new renderer::ColoredShaderState(
          ColoredOverlayChannel(color, 16) / 255.0f, ColoredOverlayChannel(color, 8) / 255.0f,
          ColoredOverlayChannel(color, 0) / 255.0f, ColoredOverlayChannel(color, 24) / 255.0f),
      kAdoptReference);
  shader->set_alpha(alpha);
  entity->SetState(shader, pass);
  // Without shared resources the entity keeps just its vertex data and shader, and `stencilCheck`
  // has no effect.
  if (shared != nullptr) {
    entity->SetState(shared->basicBlend(), pass);
    if (stencilCheck) {
      auto stencil = shared->stencilStateForType(kStencilTypeIndoorInverseRead,
                                                 *KVTTileCoords::initWithZoom(0, 0, 0));
      if (stencil != nullptr) entity->SetState(stencil, pass);
    }
  }
  ColoredOverlayQuad quad;
  quad.entity = entity;
  // The move comes last because the entity needed the same shader above.
  quad.fade = std::make_unique<GLColoredOverlayFade>(std::move(shader));
  return quad;
}

}  // namespace kvtcore::vector
