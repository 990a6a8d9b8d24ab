#pragma once

// kvtcore::vector::FadingRenderLabel: what the feature labeler's point and line labels share as
// drawable render labels: the feature they show, their opacity fades and their visibility by
// zoom (from two zooms below the feature's minimum, until the label has left).
//
// Thread safety: rendering thread only, apart from the feature, which is set before the label
// is handed to the renderer.

#include "Vector/label_elements/label_opacity.h"
#include "Vector/labels/drawable_render_label.h"

#include <memory>

namespace kvtcore::renderer {
class Time;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class FadingRenderLabel : public DrawableRenderLabel {
 public:
  void set_feature(std::shared_ptr<const LabelableFeature> feature);
  const LabelableFeature* labelable_feature() const override { return feature_.get(); }
  void set_ghosted(bool ghosted) override { opacity_.set_ghosted(ghosted); }
  void PrepareForAddition() override { opacity_.PrepareForAddition(); }
  void PrepareForRemoval() override { opacity_.PrepareForRemoval(); }
  void UpdateVisibility(float zoom) override;
  bool visible() const override { return visible_; }
  float current_alpha() const override { return opacity_.alpha(); }
  const LabelOpacity& opacity() const { return opacity_; }
  LabelOpacity& opacity() { return opacity_; }

 protected:
  // Advances the fade on the renderer's clock and returns the clock; null without a renderer
  // (then nothing moves).
  const renderer::Time* UpdateOpacity(renderer::EntityRenderer* renderer);

 private:
  std::shared_ptr<const LabelableFeature> feature_;
  float min_zoom_ = 0;
  LabelOpacity opacity_;
  bool visible_ = true;
};

}  // namespace kvtcore::vector
