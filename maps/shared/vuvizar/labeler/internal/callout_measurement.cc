/*
 * Turns the registered callouts into a measurement job and lays out each callout that needs it at
 * the fixed anchor points. The tracker hands out borrowed message pointers in the job, so the job
 * must be measured while those messages are alive. The measurer compares the job with what it
 * remembers of the previous one, reports new layouts and vanished ids, and then stores the new
 * state for the next call.
 */
#include "maps/shared/vuvizar/labeler/internal/callout_measurement.h"

#include "corelib/log/check.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_metadata.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_builder.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"

#include <utility>

namespace vuvizar::labeler {

CalloutStateTracker::CalloutStateTracker(const LabelerOptions* options,
                                         const StyleTracker* style_tracker,
                                         PlacedLabelIdSource placed_label_id_source)
    : options_(options), style_tracker_(style_tracker),
      placed_label_id_source_(std::move(placed_label_id_source)) {
  CHECK(options_ != nullptr) << "options";
}

CalloutStateTracker::~CalloutStateTracker() = default;

void CalloutStateTracker::AddCalloutCandidate(CalloutCandidateId id,
                                              const CalloutCandidate& candidate) {
  const PlacedLabelId placed_label_id = placed_label_id_source_();
  // For a known id try_emplace changes nothing, the message pointer included: a replacement
  // message takes effect only once the old entry has been removed.
  candidates_.try_emplace(id, UnownedCandidate{placed_label_id, &candidate});
}

void CalloutStateTracker::PrepareCalloutCandidates() {
  active_callout_candidates_.clear();
  for (const auto& [id, entry] : candidates_) {
    active_callout_candidates_.push_back({id, entry.placed_label_id});
  }
}

CalloutMeasurementJob
CalloutStateTracker::GenerateCalloutMeasurementJob(int32_t config_set_id,
                                                   bool force_recreate) const {
  CHECK(style_tracker_ != nullptr) << "style_tracker";
  CalloutMeasurementJob job;
  job.params = {viewport_zoom_, style_tracker_, config_set_id, options_};
  job.force_recreate = force_recreate;
  job.candidates.reserve(candidates_.size());
  // Reads the live table, not the snapshot of PrepareCalloutCandidates, so callouts added after
  // the snapshot are in the job. The order is that of the hash map.
  for (const auto& [id, entry] : candidates_) {
    job.candidates.push_back({entry.placed_label_id, id, entry.candidate});
  }
  return job;
}

CalloutMeasurer::~CalloutMeasurer() = default;

namespace {

void FillPlacedLabel(const dive_raved_client::LabelRenderOp& op, PlacedLabelId placed_label_id,
                     const LabelNodeLabel& node, PlacedLabel& label) {
  label.set_id(placed_label_id.value());
  label.set_z_grade(op.z_grade());
  label.set_z_within_grade(op.z_within_grade());
  // The assignment replaces the whole container, so it must come before the extension copy, whose
  // result it would otherwise discard.
  if (op.has_maps_metadata_container()) {
    *label.mutable_maps_metadata_container() = op.maps_metadata_container();
  }
  CopyExtensionsToMapsMetadataContainer(op, nullptr, *label.mutable_maps_metadata_container());
  SetBoundingBoxFromRectangle(node.GetPrimaryGroupBounds(), *label.add_tap_collision_bounds());
  node.EmitPlacedElements(PlacedLabelContext{}, label);
  if (op.has_min_additional_zoom_eighths()) {
    // Eighths of a zoom level: 12 becomes 1.5. Without the field the label gets no cull limit.
    label.set_cull_below_zoom(static_cast<float>(op.min_additional_zoom_eighths()) * 0.125f);
  }
}

}  // namespace

MeasuredCalloutUpdate CalloutMeasurer::MeasureCallouts(CalloutMeasurementJob job) {
  CHECK(job.params.style_tracker != nullptr) << "style_tracker";
  const EpochResourcesIdentifier epoch = job.params.style_tracker->GetCurrentEpoch();
  LabelNodeRecreationOptions recreation;
  // The measured_ members still describe the last job here; they are overwritten only at the end.
  recreation.previous_epoch_resources_identifier = measured_epoch_;
  recreation.previous_config_set_id = measured_config_set_id_;
  recreation.previous_zoom = measured_zoom_;
  recreation.current_epoch_resources_identifier = epoch;
  recreation.current_config_set_id = job.params.config_set_id;
  recreation.current_zoom = job.params.zoom;
  recreation.force = job.force_recreate;
  const bool recreate = ShouldRecreateLabelNode(recreation);

  // Ids are struck from this set as the job names them, so what is left at the end is gone. The
  // clear puts the moved-from member into a known empty state.
  KVTx_corex::flat_hash_set<CalloutCandidateId> previous = std::move(measured_callouts_);
  measured_callouts_.clear();
  KVTx_corex::flat_hash_set<CalloutCandidateId> incomplete;
  MeasuredCalloutUpdate update;
  for (const CalloutMeasurementJob::CalloutMeasurementCandidate& entry : job.candidates) {
    const bool was_measured = previous.erase(entry.id) > 0;
    const bool was_incomplete = incomplete_callouts_.contains(entry.id);
    // Recorded before the skip below; otherwise a callout that was skipped now would count as new
    // in the next job, and its removal would go unreported.
    measured_callouts_.insert(entry.id);
    if (was_measured && !recreate && !was_incomplete) continue;

    const dive_raved_client::LabelRenderOp& op = entry.candidate->callout();
    MeasuredCallout measured;
    measured.set_callout_candidate_id(entry.id.value());
    measured.set_placed_label_id(entry.placed_label_id.value());
    KVTx_corex::flat_hash_map<int32_t, Vec2f> offsets;
    for (const auto& offset : entry.candidate->anchor_offsets()) {
      // If a message lists an anchor twice, the later offset wins.
      offsets[offset.anchor()] = Vec2f(offset.offset_x(), offset.offset_y());
    }
    for (const auto anchor : kAllAnchorPoints) {
      const auto offset = offsets.find(anchor);
      const std::unique_ptr<LabelNodeLabel> node = BuildCalloutLabelNode(
          entry.id, op, anchor, offset == offsets.end() ? Vec2f(0, 0) : offset->second, job.params,
          epoch);
      if (node == nullptr) {
        // One failed anchor marks the callout for another try, but the others are still reported:
        // with seven of eight laid out, the update carries seven placements.
        incomplete.insert(entry.id);
        continue;
      }
      MeasuredCallout::Placement& placement = *measured.add_placements();
      placement.set_anchor_point(static_cast<AnchorPoint>(anchor));
      FillPlacedLabel(op, entry.placed_label_id, *node, *placement.mutable_placed_label());
    }
    // A callout without placements gets no entry but stays in measured_callouts_, so its later
    // disappearance is still listed as a removal.
    if (measured.placements_size() > 0) *update.add_measured_callouts() = std::move(measured);
  }
  for (const CalloutCandidateId id : previous) update.add_removed_callout_ids(id.value());
  // Replaced only after the loop, which reads the previous job's set to decide on retries.
  incomplete_callouts_ = std::move(incomplete);
  measured_zoom_ = job.params.zoom;
  measured_config_set_id_ = job.params.config_set_id;
  measured_epoch_ = epoch;
  return update;
}

}  // namespace vuvizar::labeler
