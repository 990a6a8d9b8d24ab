/*
 * Turns a callout into an image label and keeps that label up to date from pass to pass.
 * PrepareLabelCandidate picks between the label already in the candidate slot and a new one; both
 * go through UpdateLabelForCallout, which runs the positioner over an adapter and decides whether
 * a change is reported now or kept for later. The positioner is a member, so the same one serves
 * the feature in every pass.
 */
#include "Vector/labeling/callout_labelable_feature.h"

#include "Vector/labeling/labeling_params.h"
#include "Vector/labels/KVTCallout.h"
#include "Vector/labels/render_image_label.h"

namespace kvtcore::vector {

namespace {

// A callout has no tile: only its source and rank matter to the labeling road.
LabelableFeatureValues ValuesFor(const KVTCallout* callout, std::shared_ptr<LabelSource> source) {
  LabelableFeatureValues values;
  values.label_source = std::move(source);
  values.rank = callout != nullptr ? callout->rank() : KVTCallout::kDefaultRank;
  return values;
}

}  // namespace

// The base is built first, while the parameter still holds the callout. After the move the flag
// must read callout_, not the parameter, which works because the header declares callout_ before
// the flag. The flag is read once, so a later change in the callout does not reach it.
CalloutLabelableFeature::CalloutLabelableFeature(std::shared_ptr<KVTCallout> callout,
                                                 std::weak_ptr<CalloutSharedState> shared_state,
                                                 std::shared_ptr<LabelSource> label_source)
    : LabelableFeature(ValuesFor(callout.get(), std::move(label_source))),
      callout_(std::move(callout)), positioner_(std::move(shared_state)),
      ignore_strategy_ground_position_(callout_ != nullptr &&
                                       callout_->ignoreStrategyGroundPosition()) {}

std::shared_ptr<platform::foundation::Object> CalloutLabelableFeature::feature() const {
  return callout_;
}

// 0 stands alike for a missing callout, a missing model and a model without an identifier.
uint64_t CalloutLabelableFeature::fprint() const {
  if (callout_ == nullptr || callout_->model() == nullptr) return 0;
  return callout_->model()->labelingIdentifier().value_or(0);
}

std::optional<std::string> CalloutLabelableFeature::vehicle_token() const {
  if (callout_ == nullptr || callout_->model() == nullptr) return std::nullopt;
  return callout_->model()->vehicleToken();
}

void CalloutLabelableFeature::PrepareLabelCandidate(
    const std::shared_ptr<CalloutLabelableFeature>& self, const LabelingParams& params,
    uint32_t pass, std::shared_ptr<LabelPlacementCandidate>& candidate, bool& changed) {
  changed = false;
  // An empty slot or a label of another kind fails the cast and is replaced below.
  if (auto existing = std::dynamic_pointer_cast<RenderImageLabel>(candidate)) {
    changed = UpdateLabelForCallout(existing, pass, params);
    return;
  }
  auto label = RenderImageLabel::CreateLabel(self, params.camera.get(), params.entity_resources);
  // The delay and the rank are set here at creation; the update path for an existing label does
  // not set them again.
  if (callout_ != nullptr) label->set_fade_in_delay(callout_->revealDelay());
  label->set_rank(rank);
  // A new label is added whole; what its first positioning changed needs no report.
  UpdateLabelForCallout(label, pass, params);
  candidate = std::move(label);
}

bool CalloutLabelableFeature::UpdateLabelForCallout(const std::shared_ptr<RenderImageLabel>& label,
                                                    uint32_t pass, const LabelingParams& params) {
  RenderCalloutParams render_params;
  render_params.camera = params.camera;
  render_params.camera_moving = params.camera_moving;
  render_params.camera_following_user = params.following_user;
  render_params.resource_manager = params.resource_manager;
  render_params.global_style_table = params.global_style_table;
  // The adapter is given the address of render_params, so the two share this stack frame.
  RenderImageLabelRenderCallout adapter(label, callout_, &render_params,
                                        ignore_strategy_ground_position_);
  positioner_.UpdateForCallout(&adapter, callout_, pass, render_params);

  // The flag carries a change over from an earlier pass. Say a callout shifts while the camera
  // moves, without the strategy's option: the flag is set and false returned. Each further moving
  // pass takes it and sets it again; the first pass after the stop returns true, even if nothing
  // changed in that pass.
  const bool needed_update = label->TakeNeedsToUpdate();
  if (!needed_update && !adapter.changed()) return false;
  if (!params.camera_moving) return true;
  const bool updates_while_moving = callout_ != nullptr && callout_->strategy() != nullptr &&
                                    callout_->strategy()->options().update_while_camera_moves;
  if (updates_while_moving || label->should_hide()) return true;
  // Held back until the camera stops, then reported by the first pass after.
  label->set_needs_to_update(true);
  return false;
}

}  // namespace kvtcore::vector
