#pragma once

// The appear animations of markers and the sprite they animate.
//
// `AnimatedSpriteEntity` is a sprite with an "animating" flag: the marker behaviour sets it when
// it attaches an appear animation and clears it when the marker is replaced or cleared, which
// tells the animation to stop touching the sprite and leave the renderer.
//
// `CenterPopAnimation` grows the placed sprite (its placement's scale) about its anchor from
// nothing to 120 % at 80 % of 0.15 s and settles to 100 %; `FadeInAnimation` drives its alpha from
// 0 to 1 over 0.18 s. Both start at their requested start time (seconds on the renderer clock; 0 or
// less: their first frame), so a marker replaced mid-animation continues where the old sprite was
// instead of starting over. Each commit returns "redraw" while the animation runs, and the
// animation removes itself from the renderer once finished or once its sprite stops animating.
//
// Thread safety: rendering thread only.

#include "Vector/markup/sprite_entity.h"
#include "renderer/animation3d.h"
#include "renderer/behavior.h"

#include <string>

namespace kvtcore::vector {

class AnimatedSpriteEntity : public SpriteEntity {
 public:
  AnimatedSpriteEntity(const KVTx_base::reffed_ptr<TextureAtlasElement>& element,
                       std::shared_ptr<KVTEntityResources> resources, const math::Vector2f& offset,
                       renderer::KVTPassID pass, const std::string& name)
      : SpriteEntity(element, std::move(resources), offset, pass, name) {}

  bool animating() const { return animating_; }
  void set_animating(bool animating) { animating_ = animating; }

 protected:
  ~AnimatedSpriteEntity() override = default;

 private:
  bool animating_ = false;
};

// What both appear animations share: the sprite, the animation and the requested start.
class StickerAppearAnimation : public renderer::Behavior {
 public:
  StickerAppearAnimation(const KVTx_base::reffed_ptr<AnimatedSpriteEntity>& entity,
                         const char* name, int32_t priority, uint32_t flags, double start_time);

  // Sets the curve, the duration and the start time the first time it runs; idempotent.
  renderer::RenderUpdateFlags Initialize(renderer::EntityRenderer* renderer) override;
  // Applies the animation's value, then leaves the renderer when finished or no longer wanted.
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  bool SupportsMetal() const override { return true; }

  // Applies the value at the renderer's current time to the sprite (the frame that creates the
  // animation calls it at once).
  void Apply(renderer::EntityRenderer* renderer);

  const KVTx_base::reffed_ptr<AnimatedSpriteEntity>& entity() const { return entity_; }
  const renderer::Animation3D& animation() const { return animation_; }
  double requested_start_time() const { return requested_start_time_; }

 protected:
  ~StickerAppearAnimation() override = default;
  virtual double Duration() const = 0;
  virtual std::unique_ptr<renderer::Interpolation> MakeInterpolation() const = 0;
  // Puts `value` on the sprite.
  virtual void ApplyValue(float value) = 0;

 private:
  const KVTx_base::reffed_ptr<AnimatedSpriteEntity> entity_;
  renderer::Animation3D animation_;
  const double requested_start_time_;
};

class CenterPopAnimation final : public StickerAppearAnimation {
 public:
  static constexpr double kDuration = 0.15;

  CenterPopAnimation(const KVTx_base::reffed_ptr<AnimatedSpriteEntity>& entity, const char* name,
                     int32_t priority, uint32_t flags, double start_time = 0)
      : StickerAppearAnimation(entity, name, priority, flags, start_time) {}

  // Sets the scale of the sprite's placement to the animation's value (nothing for a sprite
  // not placed).
  void Transform(renderer::EntityRenderer* renderer) { Apply(renderer); }
  std::string StringValue() const override { return "<CenterPopAnimation>"; }

 protected:
  double Duration() const override { return kDuration; }
  std::unique_ptr<renderer::Interpolation> MakeInterpolation() const override;
  void ApplyValue(float value) override;
};

class FadeInAnimation final : public StickerAppearAnimation {
 public:
  static constexpr double kDuration = 0.18;

  FadeInAnimation(const KVTx_base::reffed_ptr<AnimatedSpriteEntity>& entity, const char* name,
                  int32_t priority, uint32_t flags, double start_time = 0)
      : StickerAppearAnimation(entity, name, priority, flags, start_time) {}

  std::string StringValue() const override { return "<FadeInAnimation>"; }

 protected:
  double Duration() const override { return kDuration; }
  std::unique_ptr<renderer::Interpolation> MakeInterpolation() const override;
  void ApplyValue(float value) override;
};

}  // namespace kvtcore::vector
