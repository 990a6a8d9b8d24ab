#pragma once

// kvt_image_tile_overlay::TileFadeAnimation: fades one overlay image tile in. Its shader's colour
// multiplier (GL) or its uniform alpha (Metal, scaled by the target alpha) goes from 0 to full
// along 2t - t^2 in 0.25 s of the renderer's clock, starting at the first frame that runs it;
// once finished the behaviour leaves the renderer. Every frame it runs asks for a redraw.
//
// The animation itself is back-end neutral; what it moves sits behind Target, one per back end
// (gl_tile_fade_animation.h and Metal/metal_tile_fade_animation.h make the animations), so a
// change to one back end does not rebuild the other.
//
// Thread safety: made, committed and re-targeted on the rendering thread only.

#include "renderer/animation3d.h"
#include "renderer/behavior.h"

#include <memory>
#include <string>

namespace kvt_image_tile_overlay {

class TileFadeAnimation final : public kvtcore::renderer::Behavior,
                                public kvtcore::renderer::Animation3D {
 public:
  static constexpr double kFadeSeconds = 0.25;

  // The value a back end fades: set once per frame the animation runs.
  class Target {
   public:
    virtual ~Target() = default;
    // `value` is the eased progress, 0 to 1; `targetAlpha` the tile's opacity.
    virtual void Apply(float value, float targetAlpha) = 0;
  };

  TileFadeAnimation(std::unique_ptr<Target> target, float targetAlpha);

  kvtcore::renderer::RenderUpdateFlags
  Initialize(kvtcore::renderer::EntityRenderer* renderer) override;
  kvtcore::renderer::RenderUpdateFlags Commit(kvtcore::renderer::EntityRenderer* renderer) override;
  // "<TileFadeAnimation>".
  std::string StringValue() const override;
  bool SupportsMetal() const override { return true; }

  void setTargetAlpha(float alpha) { target_alpha_ = alpha; }

 private:
  ~TileFadeAnimation() override;

  const std::unique_ptr<Target> target_;
  float target_alpha_ = 1.0f;
  bool initialized_ = false;
};

}  // namespace kvt_image_tile_overlay
