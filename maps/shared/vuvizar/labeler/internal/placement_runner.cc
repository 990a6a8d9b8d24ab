/*
 * Decides which label candidates get a place on the map in one pass and reports how that differs
 * from the pass before. RunLabelingPass builds a fresh BSP tree, offers the candidates in
 * sub-passes, settles hover and selection, and has FinishLabelingPass emit new, updated and
 * removed labels. Placed labels block later ones through the tree, so the order of candidates acts
 * as their priority. placed_labels_ is filled and emptied within a pass, while the previous_
 * members carry ids, camera and animation classes to the next one. params_ points into the running
 * job and is null between passes.
 */
#include "maps/shared/vuvizar/labeler/internal/placement_runner.h"

#include "maps/shared/vuvizar/core/projection_callbacks.h"
#include "maps/shared/vuvizar/labeler/internal/model/default_label_animations.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"
#include "schemas/dive_raved_client/labeling_geometry.schema.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace vuvizar::labeler {
namespace {

// Labels in this band around the viewport block others but are not sent (field 31).
constexpr int kOffscreenMargin = 128;
// Line labels not shown last pass are fitted with this much spare length (options
// `placement_lookup`).
constexpr int32_t kExtraLineLengthPixels = 10;

// The result refers into `params` and must not outlive them. It is empty when nothing is selected,
// and callers pass it on in that state.
zvk::optional_ref<const SelectedStateBundle> Selected(const LabelingParams& params) {
  if (!params.selected_state) return {};
  return zvk::optional_ref<const SelectedStateBundle>(*params.selected_state);
}

// A candidate without a render op has nothing to compare and never counts as hovered.
bool IsHoveredLabel(const LabelCandidate& candidate, const LabelingParams& params) {
  const auto& op = candidate.GetRenderOpInfo().label_render_op();
  if (op == nullptr || !params.hovered_label) return false;
  return IdentifierMatchesLabel(params.hovered_label->label_identifier(), *op);
}

// Only the exact rectangle from (0, 0) to (0, 0) stands for "no box". A box without area
// elsewhere, such as (5, 5) to (5, 5), is still entered in the tree.
bool IsEmptyRectangle(const Rectangle<Vec2f>& r) {
  return r == Rectangle<Vec2f>(Vec2f(0, 0), Vec2f(0, 0));
}

}  // namespace

// The candidate writes itself into `out` first and the steps after that amend the result.
// EmitPlacedLabel therefore has to stay ahead of them, or it could overwrite the cleared cull zoom
// and the hover colours.
void FinalizeAndEmitPlacedLabel(const LabelingParams& params,
                                IndexedAnimationMap<dive_raved_client::Animation>& animations,
                                LabelCandidate& candidate, PlacedLabel& out) {
  PlacedLabelContext context;
  if (params.options->identity_key_mode() != 0) context.animation_indices = &animations.indices();
  const zvk::optional_ref<const SelectedStateBundle> selected = Selected(params);
  candidate.EmitPlacedLabel(context, selected, out);
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  const int32_t tag = info.MultiRepresentationTag();
  // Two values mean that there is no representation to report: 0 and the tag for labels with a
  // single representation.
  if (tag != 0 && tag != kModelNonMultiRepresentationalTag) {
    out.mutable_maps_metadata_container()
        ->MutableExtension(dive_raved_client::MetadataExtensions::label_interactivity_metadata)
        ->set_representation_tag(tag);
  }
  if (IsLabelSelected(selected, info)) {
    out.mutable_maps_metadata_container()
        ->MutableExtension(dive_raved_client::MetadataExtensions::placed_label_logging_metadata)
        ->set_is_selected(true);
    out.clear_cull_below_zoom();
  }
  // Required labels go out without a cull zoom just like selected ones, but without the selection
  // mark.
  if (info.IsRequired()) out.clear_cull_below_zoom();
  if (IsHoveredLabel(candidate, params) && params.style_tracker != nullptr) {
    // The epoch's style data name the hovered label's colours as named style 169.
    const EpochResourcesIdentifier epoch = params.style_tracker->GetCurrentEpoch();
    const StyleTracker::ResolvedNamedStyle named =
        params.style_tracker->GetResolvedNamedStyle(epoch, 169);
    // The named style may resolve to something other than a style id; the label then keeps the
    // colours the candidate gave it.
    if (const StyleId* id = std::get_if<StyleId>(&named)) {
      // The id was resolved in `epoch`, so the style is looked up in that epoch too, not in the
      // one the label may carry itself.
      const dive_raved_client::LabelStyle* style =
          GetLabelStyle(*params.style_tracker, info.label_candidate_bundle_id(),
                        params.config_set_id, epoch, params.zoom, StyleReference(*id));
      if (style != nullptr) {
        for (PlacedElement& element : *out.mutable_elements()) {
          if (!element.has_text()) continue;
          element.mutable_text()->set_color(style->text_color());
          element.mutable_text()->set_outline_color(style->text_outline_color());
        }
      }
    }
  }
}

PlacementRunner::PlacementRunner(bool hysteresis_enabled)
    : result_tracker_(hysteresis_enabled), hysteresis_enabled_(hysteresis_enabled) {}

PlacementRunner::~PlacementRunner() = default;

// The same margin sizes the BSP tree and limits placement, so a label that may be placed also lies
// in the area the tree was made for. With the option on, a viewport from 0 to 400 accepts labels
// from -128 to 528.
int PlacementRunner::ViewportMargin() const {
  return params_->options->skip_inflight_boundary_check() ? kOffscreenMargin : 0;
}

// `job` is taken by value and stays alive for the whole call, which is what lets params_ point
// into it. The steps depend on their order: setup turns the last results into previous ones,
// placement fills placed_labels_, and hover and selection then adjust it before it is emitted.
PlacedLabelUpdate PlacementRunner::RunLabelingPass(LabelingJob job) {
  SetupLabelingPass(job);
  RunLabelingPassState state{PlacementInstructionProvider(&result_tracker_),
                             job.bucket_restrictions_tracker};
  ProcessLabelingCandidates(state, job.candidates);
  MarkHoveredLabelsAsUpdated();
  EnsureSelectedPlacement(job.candidates);
  // Empties placed_labels_, so hover and selection must be settled before this call.
  PlacedLabelUpdate update = FinishLabelingPass();
  for (int32_t id : job.annotation_experiments_to_log) update.add_counterfactual_experiment_ids(id);
  if (job.params.options->avoidance_region_outlines()) {
    for (const ScreenPolygon& polygon : job.params.avoidance_regions) {
      dive_raved_client::Point2List* list = update.add_polyline_avoidance_regions();
      for (size_t i = 0; i < polygon.NumberOfVertices(); ++i) {
        const Vec2f v = polygon.VertexAtIndex(i);
        auto* coord = list->add_points();
        coord->set_x(v.x);
        coord->set_y(v.y);
      }
    }
  }
  // `job` ends with this call, so the pointer into it must not stay behind.
  params_ = nullptr;
  return update;
}

// Brings state kept between passes up to date before a candidate is tried. On the first pass there
// is no previous camera and camera_difference_ stays as it was.
void PlacementRunner::SetupLabelingPass(LabelingJob& job) {
  params_ = &job.params;
  sub_pass_ = LabelingSubPass::kRequiredPrimary;
  if (job.bucket_restrictions_tracker != nullptr && job.params.projection != nullptr) {
    // Bucket reservations outlive a pass. Places of labels that left the viewport or the candidate
    // list are freed first, or they would go on refusing labels that are visible now.
    job.bucket_restrictions_tracker->ClearReservedLabelsOutsideOfViewport(
        job.candidates, *job.params.projection, job.params.viewport_rectangle);
  }
  if (previous_camera_ != nullptr) {
    camera_difference_ = CompareCameraPositions(*previous_camera_, previous_zoom_,
                                                job.params.camera, job.params.zoom);
  }
  bsp_tree_ = CreateBSPTreeForViewport(*job.params.options, job.params.viewport_rectangle,
                                       static_cast<float>(ViewportMargin()));
  InitializeLabelingCollections();
}

// Must run exactly once per pass. The result tracker reaches back one pass only, so a second
// PrepareForNextPass would lose the results that hysteresis is about to read. placed_labels_ needs
// no clearing here, since FinishLabelingPass has emptied it.
void PlacementRunner::InitializeLabelingCollections() {
  updated_labels_.clear();
  new_labels_.clear();
  previous_secondary_alignments_.clear();
  result_tracker_.PrepareForNextPass();
  placed_representations_.clear();
  selected_label_placed_ = false;
}

// Expects the required candidates at the front of the span, because counting stops at the first
// that is not required: with required, required, optional, required the count is 2. Within a
// sub-pass candidates are tried in span order, and an earlier one takes the room.
void PlacementRunner::ProcessLabelingCandidates(RunLabelingPassState& state,
                                                std::span<LabelCandidate* const> candidates) {
  size_t required = 0;
  while (required < candidates.size() && candidates[required]->GetRenderOpInfo().IsRequired()) {
    ++required;
  }
  for (size_t i = 0; i < required; ++i) {
    ProcessLabelingCandidate(state, *candidates[i], HysteresisCoverageMode::kNoCoverage);
  }
  // Secondary groups wait until the required primaries have had their turn, so a secondary group
  // is placed with those primaries already in the tree.
  sub_pass_ = LabelingSubPass::kRequiredSecondary;
  for (size_t i = 0; i < required; ++i) {
    ProcessLabelingCandidate(state, *candidates[i], HysteresisCoverageMode::kNoCoverage);
  }
  if (hysteresis_enabled_) {
    // Labels shown last pass get their turn before hidden ones compete for the room; in the
    // opposite order a newcomer could push out a label that was already visible.
    sub_pass_ = LabelingSubPass::kHysteresisRetain;
    const HysteresisCoverageMode coverage =
        PlacementInstructionProvider::DetermineHysteresisCoverage(
            params_->major_input_change, camera_difference_, params_->camera);
    for (size_t i = required; i < candidates.size(); ++i) {
      ProcessLabelingCandidate(state, *candidates[i], coverage);
    }
    sub_pass_ = LabelingSubPass::kHysteresisFill;
    // Starts from the front again and so offers the required candidates once more, unlike the
    // retain loop. The provider decides whether anything is left to do for them.
    for (LabelCandidate* candidate : candidates)
      ProcessLabelingCandidate(state, *candidate, coverage);
  } else {
    sub_pass_ = LabelingSubPass::kRemaining;
    for (size_t i = required; i < candidates.size(); ++i) {
      ProcessLabelingCandidate(state, *candidates[i], HysteresisCoverageMode::kNoCoverage);
    }
  }
}

// Takes one candidate through the checks that need no geometry, then tries to place it and records
// the outcome. A candidate comes here once per sub-pass that includes it, so a later result
// replaces an earlier one of the same pass.
void PlacementRunner::ProcessLabelingCandidate(RunLabelingPassState& state,
                                               LabelCandidate& candidate,
                                               HysteresisCoverageMode coverage) {
  const bool dedupe = params_->max_instances_per_road_label.has_value();
  const CandidatePlacementCriteria criteria =
      state.instruction_provider.GetCandidatePlacementCriteria(
          candidate, sub_pass_, coverage, camera_difference_,
          candidate.GetRenderOpInfo().IsRequired(), dedupe);
  // No result is recorded here, so one from an earlier sub-pass, or the held mark set by the
  // provider, stays in force.
  if (criteria.mode == CandidatePlacementMode::kNone) return;
  if (IsRejectedByHigherPreferenceRepresentationPlacement(candidate)) {
    result_tracker_.SetResultForCandidate(candidate, kPreferredRepresentationPlaced);
    return;
  }
  // A label that already holds a place in its bucket passes even when the bucket is full, so one
  // kept from the last pass is not refused on its own account.
  if (state.bucket_restrictions_tracker != nullptr &&
      !state.bucket_restrictions_tracker->DoesLabelPassBucketRestrictions(candidate)) {
    result_tracker_.SetResultForCandidate(candidate, kBucketRestricted);
    return;
  }
  if (LabelExceedsMaxInstances(candidate)) {
    result_tracker_.SetResultForCandidate(candidate, kTooManyInstances);
    return;
  }
  const CandidateLabelingResult r = TryToPlaceLabel(candidate, criteria);
  // Recorded only after the attempt, because TryToAddLabel takes kNoResult to mean that the
  // candidate has not been tried in this pass.
  result_tracker_.SetResultForCandidate(candidate, r);
  // The box is stored for failed attempts too, as long as the candidate has bounds.
  if (candidate.HasBoundsForLabeling()) {
    result_tracker_.SetBoundingBoxForCandidate(candidate, candidate.BoundingBox());
  }
  if (r == kPlaced) {
    // Only placed repeats are counted, and LabelExceedsMaxInstances compares later copies with
    // that count.
    if (dedupe && IsRepeatedLabelAndEligibleForDeduping(candidate)) {
      result_tracker_.AddRepeatedLabelToRepeatTracker(candidate);
    }
    if (params_->options->close_label_threshold_for_repeats() &&
        candidate.GetRenderOpInfo().IsRepeated()) {
      result_tracker_.MaybeAddCloseLabelThresholdBounds(*params_, candidate);
    }
  } else if (!(r == kOverlapsLabel && params_->options->reserve_buckets_on_overlap())) {
    // Reached for all results but two: kPlaced, and kOverlapsLabel when the option lets a collided
    // label hold its density bucket as well.
    return;
  }
  // Labels in the off-screen band reserve no density bucket.
  if (params_->options->skip_inflight_boundary_check() && !IsLabelWithinViewport(candidate, 0)) {
    return;
  }
  if (state.bucket_restrictions_tracker != nullptr) {
    state.bucket_restrictions_tracker->ReserveLabel(candidate);
  }
}

// On equal preference the representation placed first wins. With one of value 3 on the map,
// another of 3 is turned away, while one of 4 goes on and, if it fits, replaces it in AddLabel.
bool PlacementRunner::IsRejectedByHigherPreferenceRepresentationPlacement(
    const LabelCandidate& candidate) const {
  if (!candidate.IsMultiRepresentation()) return false;
  const auto it = placed_representations_.find(candidate.GetPrimaryRepresentationId());
  // The holder itself is let through, so it can come back in a later sub-pass for its secondary
  // group.
  if (it == placed_representations_.end() || it->second == &candidate) return false;
  return it->second->GetRenderOpInfo().RepresentationPreferenceValue() >=
         candidate.GetRenderOpInfo().RepresentationPreferenceValue();
}

// Sub-passes are compared by their order in the enum, so those declared before kRemaining are
// exempt from the limit; reordering the enum would change which labels it hits.
bool PlacementRunner::LabelExceedsMaxInstances(const LabelCandidate& candidate) const {
  if (!params_->max_instances_per_road_label || sub_pass_ < LabelingSubPass::kRemaining) {
    return false;
  }
  if (!IsRepeatedLabelAndEligibleForDeduping(candidate) ||
      candidate.GetRenderOpInfo().feature_id().second == 0) {
    return false;
  }
  // The cast through unsigned turns a negative limit into a huge one: -1 becomes 4294967295 with
  // 32-bit unsigned and is not reached in practice. A limit of 0 refuses even the first copy,
  // since 0 >= 0.
  return result_tracker_.GetCurrentlyPlacedRepeatCount(candidate) >=
         static_cast<size_t>(static_cast<unsigned>(*params_->max_instances_per_road_label));
}

// Asking more of a newcomer than of a label already shown keeps one from flickering when its
// line's length wavers around the limit. A label 100 pixels long needs 110 to appear but only 100
// to stay.
LabelCandidate::TuningParameters
PlacementRunner::GetBoundsParametersForLabel(const LabelCandidate& candidate) const {
  if (params_->options->placement_lookup() && candidate.GetRenderOpInfo().HasLinePosition() &&
      result_tracker_.GetPrevResultForCandidate(candidate) != kPlaced) {
    return {kExtraLineLengthPixels};
  }
  return {0};
}

// Exempts the same early sub-passes as LabelExceedsMaxInstances. The runner adds threshold bounds
// only for repeats it has placed, so a copy that failed adds none.
bool PlacementRunner::IsTooCloseToIdenticalLabel(const LabelCandidate& candidate) const {
  if (sub_pass_ < LabelingSubPass::kRemaining ||
      !params_->options->close_label_threshold_for_repeats() ||
      !candidate.GetRenderOpInfo().IsRepeated()) {
    return false;
  }
  return result_tracker_.ViolatesCloseLabelThreshold(*params_, candidate);
}

CandidateLabelingResult
PlacementRunner::TryToPlaceLabel(LabelCandidate& candidate,
                                 const CandidatePlacementCriteria& criteria) {
  // Without bounds the candidate can go on only if this pass may prepare missing ones.
  if (!candidate.HasBoundsForLabeling() && !params_->prepare_missing_bounds) return kNotLabelable;
  bool bounds_changed = false;
  if (!candidate.PrepareLabelingBounds(*params_, criteria.alignment,
                                       GetBoundsParametersForLabel(candidate), &bounds_changed)) {
    return kPrepareBoundsFailed;
  }
  // Asked after the bounds are prepared, so the distance is judged with those of this pass.
  if (IsTooCloseToIdenticalLabel(candidate)) return kTooCloseToIdenticalLabel;
  // Set before the attempt, so it says that a selected label was tried, not that it got a place.
  // EnsureSelectedPlacement reads it when deciding whether the label must be sent again.
  if (IsLabelSelected(Selected(*params_), candidate.GetRenderOpInfo()))
    selected_label_placed_ = true;
  return TryToAddLabel(candidate, criteria.mode, bounds_changed);
}

// Chooses the starting position, clears the tree of entries that must not block this candidate,
// and then decides. On failure the tree gets back the other representation taken out for the test;
// on success AddLabel completes the change.
CandidateLabelingResult PlacementRunner::TryToAddLabel(LabelCandidate& candidate,
                                                       CandidatePlacementMode mode,
                                                       bool bounds_changed) {
  if (mode == CandidatePlacementMode::kNone || !candidate.HasBoundsForLabeling()) return kNoBounds;
  // Saves the alignment the label was sent with before the search can move it. Only the first
  // attempt of a pass may do so, since a later one would save an alignment chosen in this pass and
  // FinishLabelingPass would miss the change.
  if (candidate.HasSecondaryGroup() && previous_placed_labels_.contains(candidate.GetId()) &&
      result_tracker_.GetCurrResultForExactCandidate(candidate) == kNoResult) {
    previous_secondary_alignments_[&candidate] = candidate.GetCurrentSecondaryAlignment();
  }
  const bool primary_only =
      mode == CandidatePlacementMode::kPrimaryOnly || !candidate.HasSecondaryGroup();
  candidate.SetSecondaryGroupVisible(!primary_only);
  if (!candidate.SelectFirstCandidate(*params_, primary_only)) return kNoStartPosition;
  // AddLabel enters the label again if it succeeds, so the entry from its primary-only round goes
  // first.
  if (mode == CandidatePlacementMode::kAddSecondary) RemoveLabelFromBSPTree(candidate);
  LabelCandidate* other = nullptr;
  if (candidate.IsMultiRepresentation()) {
    const auto it = placed_representations_.find(candidate.GetPrimaryRepresentationId());
    if (it != placed_representations_.end()) {
      other = it->second;
      // The representation now on the map would give way to this candidate, so it must not block
      // it. If the candidate wins, AddLabel drops the other from the maps without touching the
      // tree again.
      RemoveLabelFromBSPTree(*other);
    }
  }
  const CandidateLabelingResult d = MakeLabelPlacementDecision(candidate, mode);
  if (d == kPlaced) {
    AddLabel(candidate, bounds_changed);
  } else {
    // A label that fails to add its secondary group loses its place; its box stays out of the
    // tree, since a label that is not placed must block nothing.
    if (mode == CandidatePlacementMode::kAddSecondary) RemoveLabel(candidate);
    if (other != nullptr && other != &candidate) AddLabelToBSPTree(*other);
  }
  return d;
}

// The viewport is checked after the arrangement, because the bounds depend on the secondary
// position chosen there. A placed label id held by another candidate is a refusal, unless both are
// representations of the same thing; AddLabel then evicts the holder.
CandidateLabelingResult PlacementRunner::MakeLabelPlacementDecision(LabelCandidate& candidate,
                                                                    CandidatePlacementMode mode) {
  const CandidateLabelingResult r = FindValidLabelArrangement(candidate, mode);
  if (r != kPlaced) return r;
  if (!IsLabelWithinViewport(candidate, ViewportMargin())) return kOutsideViewport;
  const auto it = placed_labels_.find(candidate.GetPlacedLabelId());
  if (it == placed_labels_.end() || it->second == &candidate) return kPlaced;
  if (!candidate.IsMultiRepresentation()) return kPlacedLabelIdTaken;
  return candidate.GetPrimaryRepresentationId() == it->second->GetPrimaryRepresentationId()
             ? kPlaced
             : kPlacedLabelIdTaken;
}

// Tests the primary group first and then looks for a position for the secondary one. Exclusion
// areas bind required labels too, whereas overlap with other labels does not stop a required
// primary. The candidate is left at the position that fitted, or back at its initial alignment if
// none did.
CandidateLabelingResult PlacementRunner::FindValidLabelArrangement(LabelCandidate& candidate,
                                                                   CandidatePlacementMode mode) {
  const LabelCandidate::ScreenRegion* primary = candidate.PrimaryGroupBounds();
  if (primary == nullptr) return kNoBounds;
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  bool also_avoidance = false;
  if (params_->style_tracker != nullptr) {
    // A label's own epoch goes before the current one, so its style is read from the data the
    // label came with.
    const EpochResourcesIdentifier epoch =
        info.epoch_resources_identifier().value_or(params_->style_tracker->GetCurrentEpoch());
    const dive_raved_client::LabelStyle* style = GetOverallLabelStyle(
        *params_->style_tracker, std::nullopt, info.label_candidate_bundle_id(),
        params_->config_set_id, epoch, params_->zoom, info.feature_id().second, false, info);
    also_avoidance = style != nullptr && style->enable_polyline_avoidance();
  }
  if (params_->IsLabelGroupExcluded(*primary, also_avoidance)) return kExcluded;
  if (!info.IsRequired() && AreGroupBoundsOverlappingOtherLabels(candidate, *primary)) {
    return kOverlapsLabel;
  }
  if (mode == CandidatePlacementMode::kPrimaryOnly || !candidate.HasSecondaryGroup() ||
      !candidate.IsSecondaryGroupVisible()) {
    return kPlaced;
  }
  // `excluded` is set but never cleared, so after the search it tells whether any position tried
  // lay in an excluded area, even if others merely overlapped.
  const auto fits = [&](const LabelCandidate::ScreenRegion* region, bool avoidance,
                        bool& excluded) {
    if (region == nullptr) return false;
    if (params_->IsLabelGroupExcluded(*region, avoidance)) {
      excluded = true;
      return false;
    }
    return !AreGroupBoundsOverlappingOtherLabels(candidate, *region);
  };
  bool excluded = false;
  if (fits(candidate.SecondaryGroupBounds(), also_avoidance, excluded)) return kPlaced;
  // In keep mode only the alignment shown before is tried, so a retained label does not jump to
  // another side of its point.
  if (mode != CandidatePlacementMode::kKeepSecondaryAlignment) {
    // A false return from TryAlternateSecondaryPosition skips that position. The loop ends only if
    // such a call uses up the position as well.
    while (candidate.HasAnotherAlternateSecondaryPosition()) {
      if (!candidate.TryAlternateSecondaryPosition(*params_)) continue;
      if (fits(candidate.SecondaryGroupBounds(), false, excluded)) return kPlaced;
    }
  }
  // No position fits: the label goes back to the one the search began at, so the next search
  // begins there too. Left at the last one tried, each failed search would start the next one
  // elsewhere, and where a label lands would follow how many passes ran before, and so the
  // machine's speed, rather than the map.
  candidate.ResetToInitialSecondaryAlignment(*params_);
  // An optional secondary group is dropped and the label stands with its primary group alone.
  if (candidate.IsSecondaryGroupOptional()) {
    candidate.SetSecondaryGroupVisible(false);
    return kPlaced;
  }
  // A required label accepts overlaps but no exclusion. If one position overlaps and the next is
  // excluded, the result is kExcluded.
  if (info.IsRequired() && !excluded) return kPlaced;
  return excluded ? kExcluded : kOverlapsLabel;
}

// One region touching the grown viewport is enough. With a viewport starting at 0, a label from
// -100 to -60 is inside at margin 128 and outside at margin 0. A candidate without bounds counts
// as inside, so missing geometry alone does not rule it out.
bool PlacementRunner::IsLabelWithinViewport(const LabelCandidate& candidate, int margin) const {
  const std::vector<const LabelCandidate::ScreenRegion*> bounds = candidate.Bounds();
  if (bounds.empty()) return true;
  constexpr float kMax = std::numeric_limits<float>::max();
  const Rectangle<Vec2f>& v = params_->viewport_rectangle;
  const float m = static_cast<float>(margin);
  // Clamped to the finite float range, so an infinite viewport edge becomes the largest finite
  // value.
  const Rectangle<Vec2f> grown(
      Vec2f(std::max(v.min().x - m, -kMax), std::max(v.min().y - m, -kMax)),
      Vec2f(std::min(v.max().x + m, kMax), std::min(v.max().y + m, kMax)));
  for (const LabelCandidate::ScreenRegion* region : bounds) {
    if (region != nullptr && grown.IntersectsRegion(*region)) return true;
  }
  return false;
}

// The tree proposes candidates and the callback tests their actual regions, returning true to go
// on and false to stop at the first overlap. visited_ is scratch storage shared between calls, so
// although the method is const, two queries must not run at once.
bool PlacementRunner::AreGroupBoundsOverlappingOtherLabels(
    const LabelCandidate& candidate, const LabelCandidate::ScreenRegion& region) const {
  const bool counterfactual = candidate.GetRenderOpInfo().IsCounterfactual();
  bool overlapping = false;
  visited_.clear();
  bsp_tree_->ForEachIntersectingLabelCandidateInternal(
      region,
      [&](const LabelCandidate* placed) {
        // The label may still be in the tree from an earlier sub-pass and must not collide with
        // itself.
        if (placed == &candidate) return true;
        const RenderOpInfo& info = placed->GetRenderOpInfo();
        // Counterfactual labels do not push aside ordinary ones, but a counterfactual candidate is
        // blocked by both kinds.
        if (info.IsCounterfactual() && !counterfactual) return true;
        // Such a label tolerates others over its primary group; only its visible secondary group
        // blocks.
        if (info.IsRequired() && info.AllowPrimaryOverlaps()) {
          const LabelCandidate::ScreenRegion* secondary = placed->SecondaryGroupBounds();
          overlapping = placed->HasSecondaryGroup() && placed->IsSecondaryGroupVisible() &&
                        secondary != nullptr && region.IntersectsRegion(*secondary);
        } else {
          // The primary and the shown secondary group are the label's bounds; asked one by one
          // so that the hottest query of a pass allocates nothing.
          const LabelCandidate::ScreenRegion* primary = placed->PrimaryGroupBounds();
          const LabelCandidate::ScreenRegion* secondary = placed->SecondaryGroupBounds();
          overlapping = (primary != nullptr && region.IntersectsRegion(*primary)) ||
                        (secondary != nullptr && region.IntersectsRegion(*secondary));
        }
        return !overlapping;
      },
      visited_);
  return overlapping;
}

// A label without a box is left out of the tree and so blocks nothing.
void PlacementRunner::AddLabelToBSPTree(const LabelCandidate& candidate) {
  const Rectangle<Vec2f> box = candidate.BoundingBox();
  if (!IsEmptyRectangle(box)) bsp_tree_->Add(box, &candidate);
}

// The box is asked from the candidate again rather than remembered from when it was added.
void PlacementRunner::RemoveLabelFromBSPTree(const LabelCandidate& candidate) {
  const Rectangle<Vec2f> box = candidate.BoundingBox();
  if (!IsEmptyRectangle(box)) bsp_tree_->Remove(box, &candidate);
}

// Enters a label that has passed its tests and evicts whatever it replaces. `bounds_changed`
// matters only for a label that was sent in the previous pass.
void PlacementRunner::AddLabel(LabelCandidate& candidate, bool bounds_changed) {
  if (!candidate.HasBoundsForLabeling()) return;
  const PlacedLabelId id = candidate.GetPlacedLabelId();
  // Already placed in this pass, as when the secondary group is added. TryToAddLabel took it out
  // of the tree, and the other records still hold.
  if (const auto it = placed_labels_.find(id);
      it != placed_labels_.end() && it->second == &candidate) {
    AddLabelToBSPTree(candidate);
    return;
  }
  if (candidate.IsMultiRepresentation()) {
    LabelCandidate*& slot = placed_representations_[candidate.GetPrimaryRepresentationId()];
    LabelCandidate* previous = slot;
    // The slot must name the new label before RemoveLabel runs. RemoveLabel erases the entry only
    // if it still points to the label being removed, so in the opposite order it would erase the
    // entry and leave `slot` dangling.
    slot = &candidate;
    if (previous != nullptr && previous != &candidate) {
      // Replaces the kPlaced recorded earlier, so the next pass does not take the evicted
      // representation for a shown one.
      result_tracker_.SetResultForCandidate(*previous, kPreferredRepresentationPlaced);
      RemoveLabel(*previous);
    }
  }
  // Looked up again because the eviction above may have changed the map. A holder found here was
  // not taken out of the tree by that step, so this is done now.
  if (const auto it = placed_labels_.find(id);
      it != placed_labels_.end() && it->second != &candidate) {
    LabelCandidate* holder = it->second;
    RemoveLabelFromBSPTree(*holder);
    RemoveLabel(*holder);
  }
  placed_labels_[id] = &candidate;
  AddLabelToBSPTree(candidate);
  // A label that was sent last pass goes out again only if its bounds changed; an unchanged one
  // causes no traffic.
  if (previous_placed_labels_.contains(candidate.GetId())) {
    if (bounds_changed) updated_labels_.insert(&candidate);
  } else {
    new_labels_.insert(&candidate);
  }
}

// Takes the label out of the pass's maps but not out of the tree. Callers that go on placing
// labels must see to the tree entry themselves, or the label keeps blocking others.
void PlacementRunner::RemoveLabel(LabelCandidate& candidate) {
  if (!candidate.HasBoundsForLabeling()) return;
  placed_labels_.erase(candidate.GetPlacedLabelId());
  updated_labels_.erase(&candidate);
  new_labels_.erase(&candidate);
  if (candidate.IsMultiRepresentation()) {
    const auto it = placed_representations_.find(candidate.GetPrimaryRepresentationId());
    if (it != placed_representations_.end() && it->second == &candidate) {
      placed_representations_.erase(it);
    }
  }
}

// A label that has moved into the off-screen band is not included, and FinishLabelingPass then
// reports it as removed if it was sent before.
bool PlacementRunner::ShouldIncludeLabelInPlacedLabelUpdate(const LabelCandidate& candidate) const {
  return !params_->options->skip_inflight_boundary_check() || IsLabelWithinViewport(candidate, 0);
}

// Labels whose hover state flipped are sent again, in either direction, so that the colours are
// both applied and taken back. If 7 was hovered and 9 is now, both are updated; if 7 stays
// hovered, neither is.
void PlacementRunner::MarkHoveredLabelsAsUpdated() {
  if (!params_->hovered_label && hovered_label_ids_.empty()) return;
  const KVTx_corex::flat_hash_set<LabelCandidateId> was_hovered = std::move(hovered_label_ids_);
  // A moved-from set has no guaranteed content, so it is emptied before being refilled.
  hovered_label_ids_.clear();
  for (const auto& [id, candidate] : placed_labels_) {
    const bool was = was_hovered.contains(candidate->GetId());
    const bool is = IsHoveredLabel(*candidate, *params_);
    if (was != is) updated_labels_.insert(candidate);
    if (is) hovered_label_ids_.insert(candidate->GetId());
  }
}

// Sees to it that a selected label in view is on the map even if it lost its place in the normal
// sub-passes, and that selected labels with other placed ids give way to it. A light selection
// gets no such treatment.
void PlacementRunner::EnsureSelectedPlacement(std::span<LabelCandidate* const> candidates) {
  if (!params_->selected_state || params_->selected_state->selected_label.light_selection()) {
    last_selected_candidate_id_.reset();
    return;
  }
  const zvk::optional_ref<const SelectedStateBundle> selected = Selected(*params_);
  std::vector<LabelCandidate*> s;
  for (LabelCandidate* c : candidates) {
    const RenderOpInfo& info = c->GetRenderOpInfo();
    if (IsLabelSelected(selected, info) && !info.IsCounterfactual() &&
        IsLabelWithinViewport(*c, ViewportMargin())) {
      s.push_back(c);
    }
  }
  if (s.empty()) {
    last_selected_candidate_id_.reset();
    return;
  }
  bool sorted = false;
  if (s.front()->IsMultiRepresentation() &&
      params_->selected_state->selected_label.skip_selected_style()) {
    // Higher rank comes first and equal ranks keep their candidate order, so the fallback below
    // picks the highest ranked representation.
    std::stable_sort(s.begin(), s.end(), [](const LabelCandidate* a, const LabelCandidate* b) {
      return a->GetRenderOpInfo().Rank() > b->GetRenderOpInfo().Rank();
    });
    sorted = true;
  }
  LabelCandidate* kept = nullptr;
  bool found = false;
  bool pruned = false;
  for (LabelCandidate* c : s) {
    // Tests whether the id is in use, not whether this very candidate holds it; representations
    // may share an id.
    if (!placed_labels_.contains(c->GetPlacedLabelId())) continue;
    if (kept == nullptr) {
      kept = c;
    } else if (c->GetPlacedLabelId() == kept->GetPlacedLabelId()) {
      if (sorted) {
        new_labels_.erase(c);
        updated_labels_.erase(c);
        pruned = true;
      }
    } else {
      // The tree keeps its entry, which does no harm now that the sub-passes are over and the tree
      // is rebuilt for the next pass.
      RemoveLabel(*c);
    }
    found = true;
  }
  if (!(found && !pruned)) {
    if (!found) {
      // Nothing selected was placed, so the first match is put in with its primary group alone and
      // without tests for overlap, exclusion or density.
      kept = s.front();
      kept->SetSecondaryGroupVisible(false);
    }
    bool bounds_changed = false;
    if (!kept->PrepareLabelingBounds(*params_, std::nullopt, {0}, &bounds_changed)) {
      last_selected_candidate_id_.reset();
      return;
    }
    // An entry already under this id is kept. When nothing was found the id is free and the label
    // goes in.
    placed_labels_.try_emplace(kept->GetPlacedLabelId(), kept);
    if (!previous_placed_labels_.contains(kept->GetId())) {
      new_labels_.insert(kept);
    } else if (bounds_changed || selected_label_placed_ || !last_selected_candidate_id_ ||
               *last_selected_candidate_id_ != kept->GetId()) {
      updated_labels_.insert(kept);
    }
  }
  // `kept` is set on every path to here: by the loop when something was found, else from the front
  // of the list.
  last_selected_candidate_id_ = kept->GetId();
}

// True only in the pass where a label becomes selected: selected now but not under the previous
// state. FinishLabelingPass must therefore replace previous_selected_state_ after the transitions
// are matched.
bool PlacementRunner::ShouldUseDefaultSelectedTransitionAnimation(
    const LabelCandidate& candidate) const {
  if (!params_->selected_state || !params_->selected_state->selected_state_style ||
      params_->selected_state->selected_label.skip_selected_style()) {
    return false;
  }
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  if (!IsLabelSelected(Selected(*params_), info)) return false;
  const zvk::optional_ref<const SelectedStateBundle> previous =
      previous_selected_state_
          ? zvk::optional_ref<const SelectedStateBundle>(*previous_selected_state_)
          : zvk::optional_ref<const SelectedStateBundle>();
  return !IsLabelSelected(previous, info);
}

// A transition given for the pair of previous and current animation class goes before the default
// one. Without either, the candidate keeps the index -1 that FinishLabelingPass has just set.
void PlacementRunner::MatchTransitionAnimations(
    IndexedAnimationMap<dive_raved_client::TransitionAnimation>& transitions,
    LabelCandidate& candidate) {
  if (params_->transition_animation_map == nullptr) return;
  const dive_raved_client::TransitionAnimation* animation = nullptr;
  const std::optional<int32_t> to = candidate.AnimationClass();
  const auto from = previous_animation_classes_.find(candidate.GetPlacedLabelId());
  if (to && from != previous_animation_classes_.end()) {
    const auto it = params_->transition_animation_map->find({from->second, *to});
    if (it != params_->transition_animation_map->end()) animation = it->second;
  }
  if (animation == nullptr) {
    if (!ShouldUseDefaultSelectedTransitionAnimation(candidate)) return;
    animation = &GetDefaultSelectedTransitionAnimation();
  }
  candidate.SetTransitionAnimationIndex(transitions.Insert(animation));
}

// Turns the placed labels into an update and then into the memory for the next pass. Everything
// that compares with the previous pass must come before the previous_ members are rebuilt, and the
// candidates are read before placed_labels_ is cleared.
PlacedLabelUpdate PlacementRunner::FinishLabelingPass() {
  PlacedLabelUpdate update;
  const LabelerOptions& options = *params_->options;
  if (options.identity_key_mode() != 0) {
    IndexedAnimationMap<dive_raved_client::TransitionAnimation> transitions;
    for (const auto& [id, candidate] : placed_labels_) {
      // A candidate may live through several passes, and an index from an earlier one would point
      // into a table that no longer exists.
      candidate->SetTransitionAnimationIndex(-1);
      if (previous_feature_fingerprints_.contains(
              candidate->GetRenderOpInfo().feature_id().second)) {
        MatchTransitionAnimations(transitions, *candidate);
      }
    }
    for (const auto& [animation, index] : transitions.indices()) {
      *update.add_transition_animations() = *animation;
    }
  }
  // Cleared only now, because the transitions above needed the fingerprints of the last pass.
  previous_feature_fingerprints_.clear();
  // Holds the ids this pass really shows. It decides what is emitted, what counts as removed and
  // what is remembered.
  KVTx_corex::flat_hash_set<PlacedLabelId> visible;
  for (const auto& [id, candidate] : placed_labels_) {
    if (!ShouldIncludeLabelInPlacedLabelUpdate(*candidate)) continue;
    visible.insert(id);
    const uint64_t fingerprint = candidate->GetRenderOpInfo().feature_id().second;
    // Zero means that there is no feature, so such labels are not remembered and get no transition
    // next pass.
    if (fingerprint != 0) previous_feature_fingerprints_.insert(fingerprint);
  }
  IndexedAnimationMap<dive_raved_client::Animation> animations;
  const auto emit = [&](LabelCandidate* candidate) {
    // Off-screen labels and those evicted since they were marked end here.
    if (!visible.contains(candidate->GetPlacedLabelId())) return;
    PlacedLabel* label = candidate->GetRenderOpInfo().IsCounterfactual()
                             ? update.add_counterfactual_labels()
                             : update.add_placed_labels();
    FinalizeAndEmitPlacedLabel(*params_, animations, *candidate, *label);
  };
  for (LabelCandidate* candidate : new_labels_) emit(candidate);
  // Once text measurements are gone all placed labels are sent again. Otherwise those whose
  // secondary group ended at another alignment than the one last sent join the updated ones.
  if (params_->text_measurements_cleared) {
    for (const auto& [id, candidate] : placed_labels_) updated_labels_.insert(candidate);
  } else {
    for (const auto& [id, candidate] : placed_labels_) {
      const auto it = previous_secondary_alignments_.find(candidate);
      if (it != previous_secondary_alignments_.end() &&
          it->second != candidate->GetCurrentSecondaryAlignment()) {
        updated_labels_.insert(candidate);
      }
    }
  }
  for (LabelCandidate* candidate : updated_labels_) emit(candidate);
  for (const auto& [animation, index] : animations.indices()) {
    dive_raved_client::Animation* out = update.add_animations();
    // A null animation still takes up its entry, so the positions of those after it do not shift.
    if (animation != nullptr) *out = *animation;
  }
  // Compares placed label ids rather than candidates, so a label whose candidate was rebuilt is
  // not reported as removed. With 10 and 11 before and 11 and 12 now, only 10 is removed.
  for (const auto& [id, data] : previous_placed_labels_) {
    if (visible.contains(data.placed_label_id)) continue;
    const int64_t removed = static_cast<int64_t>(data.placed_label_id.value());
    if (data.is_counterfactual) {
      update.add_removed_counterfactual_label_ids(removed);
    } else {
      update.add_removed_label_ids(removed);
    }
  }
  previous_placed_labels_.clear();
  previous_animation_classes_.clear();
  previous_unannotated_source_ids_.clear();
  previous_placed_labels_.reserve(visible.size());
  previous_animation_classes_.reserve(visible.size());
  for (const PlacedLabelId& id : visible) {
    // The ids in `visible` were taken from placed_labels_, which has not changed since, so the
    // lookup cannot miss.
    LabelCandidate* c = placed_labels_.at(id);
    const RenderOpInfo& info = c->GetRenderOpInfo();
    previous_placed_labels_[c->GetId()] = {id, info.IsCounterfactual()};
    if (const std::optional<int32_t> cls = c->AnimationClass())
      previous_animation_classes_[id] = *cls;
    // Remembered for PlacementRunnerLookup, which uses it to recognise the source candidate of an
    // annotated label.
    if (info.label_family_key()) {
      if (const std::optional<uint64_t> source = c->GetUnannotatedSourceId()) {
        previous_unannotated_source_ids_.insert(*source);
      }
    }
  }
  placed_labels_.clear();
  // Copied, because params_ points into a job that ends with the pass.
  previous_camera_ = std::make_unique<maps_shared::geom::Camera>(params_->camera);
  previous_zoom_ = params_->zoom;
  previous_selected_state_ = params_->selected_state;
  if (params_->label_scaling_behavior != 0) {
    update.set_label_behavior_mode(
        static_cast<PlacedLabelUpdate_LabelBehaviorMode>(params_->label_scaling_behavior));
  }
  // Counts the labels shown, not those written to the update: with 50 unchanged labels the update
  // carries none of them and the count is still 50.
  emitted_label_count_ = static_cast<uint32_t>(visible.size());
  return update;
}

}  // namespace vuvizar::labeler
