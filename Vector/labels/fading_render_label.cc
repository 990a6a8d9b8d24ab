#include "Vector/labels/fading_render_label.h"

#include "renderer/entity_renderer.h"

#include <algorithm>
#include <utility>

namespace kvtcore::vector {

void FadingRenderLabel::set_feature(std::shared_ptr<const LabelableFeature> feature) {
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
  set_alpha_changed_this_frame(time != nullptr && opacity().Update(*time));
  return time;
}

}  // namespace kvtcore::vector
