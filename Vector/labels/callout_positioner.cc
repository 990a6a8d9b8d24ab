/*
 * Turns a strategy's answer for one callout into changes on its render label. UpdateForCallout
 * opens the shared state's pass, lets the strategy search with a rank calculator built for this
 * call, gives the result to the callout and reads it back, then hides the label or shows and
 * positions it. The frames enter the shared state last, so a callout handled later in the same
 * pass is ranked against them. SetPosition replaces the picture only when the arrow, the size or a
 * missing or invalid image demands it.
 */
#include "Vector/labels/callout_positioner.h"

#include "Vector/labels/KVTCallout.h"
#include "Vector/labels/callout_rank_calculator.h"
#include "Vector/labels/callout_shared_state.h"
#include "Vector/labels/render_image_label.h"
#include "renderer/ios/cg_image_image_data.h"
#include "renderer/vector/camera.h"

#include <cmath>

namespace kvtcore::vector {

namespace {

// Missing params or a missing camera give zoom 0. Converting NaN or infinity to an integer is
// undefined in C++, hence the finite check; other zooms lose their fraction, so 15.8 becomes 15.
int32_t ZoomLevel(const RenderCalloutParams* params) {
  if (params == nullptr || params->camera == nullptr) return 0;
  const float zoom = params->camera->GetCameraPosition().zoom;
  return std::isfinite(zoom) ? static_cast<int32_t>(zoom) : 0;
}

}  // namespace

CalloutImageLabelState RenderImageLabelRenderCallout::label_state() const {
  return CalloutImageLabelState::CreateFromLabel(*label_);
}

void RenderImageLabelRenderCallout::SetVisible(bool visible) {
  // The flag is the inverse of visible, so unequal values mean the label is already in the wanted
  // state and changed_ must stay as it is.
  if (label_->should_hide() != visible) return;
  changed_ = true;
  label_->set_should_hide(!visible);
}

void RenderImageLabelRenderCallout::SetPosition(const model::Point2D& ground_point,
                                                CalloutArrowPosition arrow,
                                                const model::Rectangle2f& frame, bool small_size,
                                                bool variant) {
  if (!ignore_ground_position_ && label_->ground_position().position != ground_point) {
    model::AbsolutePosition position;
    position.position = ground_point;
    label_->set_ground_position(position);
    changed_ = true;
  }
  const CalloutImageLabelState state = label_state();
  if (callout_ != nullptr &&
      (!label_->has_image_data() || !callout_->isImageValidForPosition(arrow, small_size) ||
       state.arrow_position != arrow || state.small_size != small_size)) {
    const int32_t zoom = ZoomLevel(params_);
    const auto& style = params_ != nullptr ? params_->global_style_table : nullptr;
    const auto& resources = params_ != nullptr ? params_->resource_manager : nullptr;
    label_->set_image_data(
        callout_->rendererImageDataWithArrowPosition(arrow, zoom, small_size, style, resources));
    // The layout is requested with the same arrow, zoom and size as the picture, so that the
    // anchor belongs to the image just set.
    const CalloutImageLayout layout =
        callout_->layoutForArrowPosition(arrow, zoom, small_size, style, resources);
    label_->set_image_anchor_point(
        {static_cast<float>(layout.anchor_x), static_cast<float>(layout.anchor_y)});
    changed_ = true;
  }
  CalloutImageLabelState placed;
  placed.ground_point = ground_point;
  placed.arrow_position = arrow;
  placed.small_size = small_size;
  placed.variant = variant;
  label_->set_image_identifier(placed.LabelImageIdentifier());
  if (!(label_->screen_rectangle() == frame)) label_->set_screen_rectangle(frame);
}

void CalloutPositioner::UpdateForCallout(RenderCallout* render_callout,
                                         const std::shared_ptr<KVTCallout>& callout, uint32_t pass,
                                         const RenderCalloutParams& params) {
  const std::shared_ptr<CalloutSharedState> state = shared_state_.lock();
  if (state == nullptr || render_callout == nullptr || callout == nullptr ||
      callout->strategy() == nullptr || params.camera == nullptr) {
    return;
  }
  // Has to precede the search, which reads the snapshots and placed frames that a new pass resets;
  // for further callouts of the same pass it returns at once.
  state->StartCalloutUpdatePass(pass, *params.camera);
  const CalloutImageLabelState label_state = render_callout->label_state();
  const CalloutRankCalculator rank_calculator(state);
  callout->labelerDidFinishWithStrategyResult(callout->strategy()->FindCalloutPosition(
      callout, label_state, rank_calculator, state, &params));
  // The callout's own copy: an arrow it has no picture for has been made invalid there.
  const CalloutStrategy::StrategyResult result = callout->lastStrategyResult();
  // A hidden callout leaves before it is counted or adds a frame, so it takes no space from later
  // ones.
  if (!result.valid || result.rank >= CalloutStrategy::kUnplaceableRank) {
    render_callout->SetVisible(false);
    return;
  }
  render_callout->SetVisible(true);
  if (callout->model() != nullptr)
    state->increment_visible_callout_count(callout->model()->modelType());
  render_callout->SetPosition(result.ground_point, result.arrow_position, result.frame,
                              result.small_size, result.variant);
  state->add_callout_screen_frame(result.frame);
  state->add_callout_screen_frame(result.secondary_frame);
}

}  // namespace kvtcore::vector
