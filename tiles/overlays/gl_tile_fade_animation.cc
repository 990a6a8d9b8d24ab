/*
 * Builds a fade whose target sets the tint colour of a tile's shader state. The animation takes
 * the target over, and the target keeps a counted reference to the shader.
 */
#include "tiles/overlays/gl_tile_fade_animation.h"

#include "renderer/gl/builtin_shaders.h"
#include "tiles/overlays/KVTTileFadeAnimation.h"

#include <memory>
#include <utility>

namespace kvt_image_tile_overlay {

namespace {

using kvtcore::KVTx_base::reffed_ptr;

class GLTileFadeTarget final : public TileFadeAnimation::Target {
 public:
  explicit GLTileFadeTarget(reffed_ptr<kvtcore::renderer::AdjustableTextureShaderState> shader)
      : shader_(std::move(shader)) {}

  void Apply(float value, float /*targetAlpha*/) override {
    // The four components get the same number, so value 0.5 sets {0.5, 0.5, 0.5, 0.5}.
    if (shader_ != nullptr) shader_->set_tint_color({value, value, value, value});
  }

 private:
  const reffed_ptr<kvtcore::renderer::AdjustableTextureShaderState> shader_;
};

}  // namespace

reffed_ptr<TileFadeAnimation>
MakeGLTileFadeAnimation(reffed_ptr<kvtcore::renderer::AdjustableTextureShaderState> shader) {
  // The 1.0 has no effect on the tint, because Apply ignores its targetAlpha.
  return reffed_ptr<TileFadeAnimation>(
      new TileFadeAnimation(std::make_unique<GLTileFadeTarget>(std::move(shader)), 1.0f),
      kvtcore::KVTx_base::kAdoptReference);
}

}  // namespace kvt_image_tile_overlay
