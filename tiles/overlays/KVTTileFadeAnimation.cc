/*
 * Runs a tile's fade as a renderer behaviour. Initialize sets the curve, the duration and the
 * start time once, and Commit then passes the eased progress to the target on each frame until the
 * animation has finished and takes itself off the renderer. Initialize has to come first, because
 * progress is measured from the start time it records.
 */
#include "tiles/overlays/KVTTileFadeAnimation.h"

#include "base/class_name.h"
#include "platform/foundation/string_format.h"
#include "renderer/entity_renderer.h"
#include "renderer/interpolation.h"
#include "renderer/time.h"

#include <utility>

namespace kvt_image_tile_overlay {

using kvtcore::KVTx_base::reffed_ptr;

TileFadeAnimation::TileFadeAnimation(std::unique_ptr<Target> target, float targetAlpha)
    : Behavior("TileFadeAnimation", 0, 0), target_(std::move(target)), target_alpha_(targetAlpha) {}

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
  if (target_ != nullptr) target_->Apply(value, target_alpha_);
  // Removal comes after Apply, so the target has received its final value before the behaviour
  // goes. The pointer made here is a counted reference for the length of the call.
  if (finished) renderer->RemoveBehavior(reffed_ptr<Behavior>(this));
  return 1;
}

std::string TileFadeAnimation::StringValue() const {
  return platform::foundation::StringWithFormat(
      "<%s>", kvtcore::KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__));
}

}  // namespace kvt_image_tile_overlay
