#pragma once

// kvt_image_tile_overlay::TileFadeAnimation: fades one overlay image tile in. Its shader's colour
// multiplier (GL) or its uniform alpha (Metal, scaled by the target alpha) goes from 0 to full
// along 2t - t^2 in 0.25 s of the renderer's clock, starting at the first frame that runs it;
// once finished the behaviour leaves the renderer. Every frame it runs asks for a redraw.
//
// Thread safety: made, committed and re-targeted on the rendering thread only.

#include "renderer/animation3d.h"
#include "renderer/behavior.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <string>

namespace kvtcore::renderer {
class AdjustableTextureShaderState;
class MetalFadeUniformState;
}  // namespace kvtcore::renderer

namespace kvt_image_tile_overlay {

class TileFadeAnimation final : public kvtcore::renderer::Behavior,
                                public kvtcore::renderer::Animation3D {
 public:
  static constexpr double kFadeSeconds = 0.25;

  explicit TileFadeAnimation(
      kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::AdjustableTextureShaderState> shader);
  TileFadeAnimation(std::shared_ptr<kvtcore::renderer::MetalFadeUniformState> uniform,
                    float targetAlpha);

  kvtcore::renderer::RenderUpdateFlags
  Initialize(kvtcore::renderer::EntityRenderer* renderer) override;
  kvtcore::renderer::RenderUpdateFlags Commit(kvtcore::renderer::EntityRenderer* renderer) override;
  // "<TileFadeAnimation>".
  std::string StringValue() const override;
  bool SupportsMetal() const override { return true; }

  void setTargetAlpha(float alpha) { target_alpha_ = alpha; }

 private:
  ~TileFadeAnimation() override;

  const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::AdjustableTextureShaderState> shader_;
  const std::shared_ptr<kvtcore::renderer::MetalFadeUniformState> uniform_;
  float target_alpha_ = 1.0f;
  bool initialized_ = false;
};

}  // namespace kvt_image_tile_overlay
