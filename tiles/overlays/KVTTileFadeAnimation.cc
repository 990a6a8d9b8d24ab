#include "tiles/overlays/KVTTileFadeAnimation.h"

#include "base/class_name.h"
#include "platform/foundation/string_format.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/interpolation.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/time.h"

#include <utility>

namespace kvt_image_tile_overlay {

using kvtcore::KVTx_base::reffed_ptr;

TileFadeAnimation::TileFadeAnimation(
    reffed_ptr<kvtcore::renderer::AdjustableTextureShaderState> shader)
    : Behavior("TileFadeAnimation", 0, 0), shader_(std::move(shader)) {}

TileFadeAnimation::TileFadeAnimation(
    std::shared_ptr<kvtcore::renderer::MetalFadeUniformState> uniform, float targetAlpha)
    : Behavior("TileFadeAnimation", 0, 0), uniform_(std::move(uniform)),
      target_alpha_(targetAlpha) {}

TileFadeAnimation::~TileFadeAnimation() = default;

kvtcore::renderer::RenderUpdateFlags
TileFadeAnimation::Initialize(kvtcore::renderer::EntityRenderer* renderer) {
  // A behaviour may be initialised again when it is re-added; the fade keeps its first start.
  if (initialized_) return 0;
  initialized_ = true;
  interpolation = std::make_unique<kvtcore::renderer::QuadraticEaseOutInterpolation>();
  duration = kvtcore::renderer::PlatformCalculateAnimationDuration(kFadeSeconds);
  start_time = renderer->time()->CurrentUpTime();
  return 0;
}

kvtcore::renderer::RenderUpdateFlags
TileFadeAnimation::Commit(kvtcore::renderer::EntityRenderer* renderer) {
  const float value = Update(renderer->time());
  if (uniform_ != nullptr) {
    uniform_->fade = value * target_alpha_;
  } else if (shader_ != nullptr) {
    shader_->set_tint_color({value, value, value, value});
  }
  if (finished) renderer->RemoveBehavior(reffed_ptr<Behavior>(this));
  return 1;
}

std::string TileFadeAnimation::StringValue() const {
  return platform::foundation::StringWithFormat(
      "<%s>", kvtcore::KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__));
}

}  // namespace kvt_image_tile_overlay
