#include "Vector/labels/fading_render_label.h"

#include "model/geometry/zoom_range.h"
#include "renderer/entity_renderer.h"

#include <utility>

namespace kvtcore::vector {

void FadingRenderLabel::set_feature(std::shared_ptr<const LabelableFeature> feature) {
  min_zoom_ = feature != nullptr ? feature->min_zoom : 0;
  feature_ = std::move(feature);
}

void FadingRenderLabel::UpdateVisibility(float zoom) {
  visible_ = opacity_.removal_state() != 2 && !KVTShouldZoomRestrictLabel(zoom, min_zoom_ - 2, 30);
}

const renderer::Time* FadingRenderLabel::UpdateOpacity(renderer::EntityRenderer* renderer) {
  const renderer::Time* time = renderer != nullptr ? renderer->time() : nullptr;
  set_alpha_changed_this_frame(time != nullptr && opacity_.Update(*time));
  return time;
}

}  // namespace kvtcore::vector
