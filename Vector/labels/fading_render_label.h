#pragma once

// kvtcore::vector::FadingRenderLabel: what the feature labeler's point and line labels share as
// drawable render labels: the feature they show (its zooms bound their visibility) and the
// render label's own opacity fades, moved along the renderer's clock once per frame.
//
// Thread safety: rendering thread only, apart from the feature, which is set before the label
// is handed to the renderer.

#include "Vector/labels/drawable_render_label.h"
#include "Vector/labels/sprite.h"

#include <memory>

namespace kvtcore::renderer {
class Time;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class FadingRenderLabel : public DrawableRenderLabel {
 public:
  virtual void set_feature(std::shared_ptr<const LabelableFeature> feature);
  const LabelableFeature* labelable_feature() const override { return feature_.get(); }
  float current_alpha() const override { return alpha(); }
  // Some element carries a text animation: its colours change through the uniforms of a
  // styled text group (Metal only).
  bool HasTextAnimations() const;

 protected:
  // Advances the fade on the renderer's clock and returns the clock; null without a renderer
  // (then nothing moves).
  const renderer::Time* UpdateOpacity(renderer::EntityRenderer* renderer);
  // The sort key of the label's icon sprite number `index`, owned by `owner` (the drawing
  // label): the feature's z order and rank, none without a feature.
  KVTx_base::reffed_ptr<SpriteOrdering> IconSpriteOrdering(int32_t index, const void* owner) const;

 private:
  std::shared_ptr<const LabelableFeature> feature_;
};

}  // namespace kvtcore::vector
