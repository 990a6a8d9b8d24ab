/*
 * Builds a fade whose target writes into a shared Metal uniform state. The factory wraps the
 * uniform in a target, and the animation takes that target over together with the opacity to
 * reach.
 */
#include "tiles/overlays/Metal/metal_tile_fade_animation.h"

#include "renderer/metal/metal_uniform_state.h"
#include "tiles/overlays/KVTTileFadeAnimation.h"

#include <utility>

namespace kvt_image_tile_overlay {

namespace {

class MetalTileFadeTarget final : public TileFadeAnimation::Target {
 public:
  explicit MetalTileFadeTarget(std::shared_ptr<kvtcore::renderer::MetalFadeUniformState> uniform)
      : uniform_(std::move(uniform)) {}

  void Apply(float value, float targetAlpha) override {
    // The product replaces the old fade, so repeated calls don't accumulate: value 0.5 with
    // targetAlpha 0.8 stores 0.4.
    if (uniform_ != nullptr) uniform_->fade = value * targetAlpha;
  }

 private:
  const std::shared_ptr<kvtcore::renderer::MetalFadeUniformState> uniform_;
};

}  // namespace

kvtcore::KVTx_base::reffed_ptr<TileFadeAnimation>
MakeMetalTileFadeAnimation(std::shared_ptr<kvtcore::renderer::MetalFadeUniformState> uniform,
                           float targetAlpha) {
  return kvtcore::KVTx_base::reffed_ptr<TileFadeAnimation>(
      new TileFadeAnimation(std::make_unique<MetalTileFadeTarget>(std::move(uniform)), targetAlpha),
      kvtcore::KVTx_base::kAdoptReference);
}

}  // namespace kvt_image_tile_overlay
