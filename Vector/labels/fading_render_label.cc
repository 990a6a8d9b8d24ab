/*
 * Keeps a label's feature and zoom range in step, advances its opacity on the renderer's clock and
 * builds the sort key of its icon sprites from the feature held.
 */
#include "Vector/labels/fading_render_label.h"

#include "renderer/entity_renderer.h"

#include <algorithm>
#include <utility>

namespace kvtcore::vector {

void FadingRenderLabel::set_feature(std::shared_ptr<const LabelableFeature> feature) {
  // The range is read before the move below empties `feature`. Without a feature the lower bound
  // drops to 0 and the upper one stays as it was.
  set_zoom_range(feature != nullptr ? feature->min_zoom : 0,
                 feature != nullptr ? feature->max_zoom : max_zoom());
  feature_ = std::move(feature);
}

bool FadingRenderLabel::HasTextAnimations() const {
  return std::any_of(animations().begin(), animations().end(),
                     [](const auto& entry) { return entry.second.text != nullptr; });
}

const renderer::Time* FadingRenderLabel::UpdateOpacity(renderer::EntityRenderer* renderer) {
  const renderer::Time* time = renderer != nullptr ? renderer->time() : nullptr;
  // The flag is written on each call, so a call without a clock clears what the last frame left.
  set_alpha_changed_this_frame(time != nullptr && opacity().Update(*time));
  return time;
}

KVTx_base::reffed_ptr<SpriteOrdering>
FadingRenderLabel::IconSpriteOrdering(int32_t index, const void* owner) const {
  const LabelableFeature* feature = labelable_feature();
  const SpriteOrdering::ZOrder z =
      feature != nullptr ? SpriteOrdering::ZOrder{feature->z_order.first, feature->z_order.second}
                         : SpriteOrdering::ZOrder{};
  const int32_t rank = feature != nullptr ? feature->rank : 0;
  return KVTx_base::reffed_ptr<SpriteOrdering>(
      new SpriteOrdering(z, 0, rank, index, clone_invariant_id(), owner),
      KVTx_base::kAdoptReference);
}

}  // namespace kvtcore::vector
