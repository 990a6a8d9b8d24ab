/*
 * Drives a marker's sprite from its first appearance to its resting look, one value a frame.
 * Commit runs Apply, which initializes the animation if needed, reads the value for the renderer's
 * time and hands it to the subclass's ApplyValue. The sprite's animating flag is shared with the
 * marker behaviour and ends the animation early when cleared.
 */
#include "Vector/stickers/sticker_appear_animations.h"

#include "renderer/entity_renderer.h"
#include "renderer/interpolation.h"
#include "renderer/time.h"

#include <optional>

namespace kvtcore::vector {

StickerAppearAnimation::StickerAppearAnimation(
    const KVTx_base::reffed_ptr<AnimatedSpriteEntity>& entity, const char* name, int32_t priority,
    uint32_t flags, double start_time)
    : renderer::Behavior(name, priority, flags), entity_(entity),
      requested_start_time_(start_time) {}

renderer::RenderUpdateFlags StickerAppearAnimation::Initialize(renderer::EntityRenderer* renderer) {
  // A negative start time marks an animation not yet set up, so repeated calls keep the first
  // start.
  if (animation_.start_time >= 0) return 0;
  animation_.interpolation = MakeInterpolation();
  animation_.duration = renderer::PlatformCalculateAnimationDuration(Duration());
  animation_.start_time =
      requested_start_time_ > 0 ? requested_start_time_ : renderer->time()->CurrentUpTime();
  return 0;
}

void StickerAppearAnimation::Apply(renderer::EntityRenderer* renderer) {
  Initialize(renderer);
  if (entity_ == nullptr) return;
  ApplyValue(animation_.Update(renderer->time()));
}

renderer::RenderUpdateFlags StickerAppearAnimation::Commit(renderer::EntityRenderer* renderer) {
  Apply(renderer);
  if (entity_ == nullptr || animation_.finished || !entity_->animating()) {
    if (entity_ != nullptr) entity_->set_animating(false);
    // The last value has already been applied, and returning 1 below still gets it drawn.
    renderer->RemoveBehavior(KVTx_base::reffed_ptr<renderer::Behavior>(this));
  }
  return 1;
}

std::unique_ptr<renderer::Interpolation> CenterPopAnimation::MakeInterpolation() const {
  return renderer::PopInterpolation::MakePopInterpolation();
}

void CenterPopAnimation::ApplyValue(float value) {
  const SpritePlacement* placement = entity()->placement();
  if (placement == nullptr) return;
  // Copied so that position, size and rotation stay as placed.
  SpritePlacement grown = *placement;
  grown.scale = value;
  entity()->SetPlacement(grown);
}

std::unique_ptr<renderer::Interpolation> FadeInAnimation::MakeInterpolation() const {
  return std::make_unique<renderer::LinearInterpolation>();
}

void FadeInAnimation::ApplyValue(float value) {
  entity()->set_alpha(value);
}

}  // namespace kvtcore::vector
