#pragma once

// vuvizar::labeler::PlacementRunner: decides, once per labeling pass, which candidates are shown
// and where. Candidates arrive sorted (required ones first) and are placed greedily in
// sub-passes against a BSP tree of the boxes placed so far: required primary groups, then their
// secondary groups, then either every other candidate or (with hysteresis) first what the last
// pass showed and then what the camera's movement lets back in. The selected label is forced
// onto the map. The difference to the previous pass becomes one PlacedLabelUpdate.
//
// The runner keeps the last pass's labels, camera and hysteresis caches: that memory is what
// keeps labels stable from frame to frame. Labeling thread only; it never calls the host.

#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/labeler/internal/bsp_tree.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/placement_criteria.h"
#include "util/zvk/linked_hash_map.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace vuvizar::labeler {

// Indices of animations in order of first insertion; a key keeps its first index.
template <typename T>
class IndexedAnimationMap {
 public:
  int32_t Insert(const T* animation) {
    const auto [it, inserted] = indices_.insert({animation, static_cast<int32_t>(indices_.size())});
    return it->second;
  }
  zvk::linked_hash_map<const T*, int32_t>& indices() { return indices_; }
  const zvk::linked_hash_map<const T*, int32_t>& indices() const { return indices_; }

 private:
  zvk::linked_hash_map<const T*, int32_t> indices_;
};

// Fills `out` for a label being sent: the candidate's own fields, then the pass's additions
// (representation tag, selection, hovered colours); selected and required labels carry no
// culling zoom.
void FinalizeAndEmitPlacedLabel(const LabelingParams& params,
                                IndexedAnimationMap<dive_raved_client::Animation>& animations,
                                LabelCandidate& candidate, PlacedLabel& out);

class PlacementRunner {
 public:
  struct PlacedLabelData {
    PlacedLabelId placed_label_id;
    bool is_counterfactual = false;
  };

  explicit PlacementRunner(bool hysteresis_enabled);
  virtual ~PlacementRunner();

  // `job` stays alive for the call; nothing of it is kept but copies.
  PlacedLabelUpdate RunLabelingPass(LabelingJob job);

  const KVTx_corex::flat_hash_map<LabelCandidateId, PlacedLabelData>&
  previous_placed_labels() const {
    return previous_placed_labels_;
  }
  const KVTx_corex::flat_hash_set<uint64_t>& previous_unannotated_source_ids() const {
    return previous_unannotated_source_ids_;
  }
  const PlacementResultTracker& result_tracker() const { return result_tracker_; }
  uint32_t emitted_label_count() const { return emitted_label_count_; }

 private:
  struct RunLabelingPassState {
    PlacementInstructionProvider instruction_provider;
    BucketRestrictionsTracker* bucket_restrictions_tracker;
  };

  void SetupLabelingPass(LabelingJob& job);
  void InitializeLabelingCollections();
  void ProcessLabelingCandidates(RunLabelingPassState& state,
                                 std::span<LabelCandidate* const> candidates);
  void ProcessLabelingCandidate(RunLabelingPassState& state, LabelCandidate& candidate,
                                HysteresisCoverageMode coverage);
  bool IsRejectedByHigherPreferenceRepresentationPlacement(const LabelCandidate& candidate) const;
  bool LabelExceedsMaxInstances(const LabelCandidate& candidate) const;
  CandidateLabelingResult TryToPlaceLabel(LabelCandidate& candidate,
                                          const CandidatePlacementCriteria& criteria);
  LabelCandidate::TuningParameters
  GetBoundsParametersForLabel(const LabelCandidate& candidate) const;
  bool IsTooCloseToIdenticalLabel(const LabelCandidate& candidate) const;
  CandidateLabelingResult TryToAddLabel(LabelCandidate& candidate, CandidatePlacementMode mode,
                                        bool bounds_changed);
  CandidateLabelingResult MakeLabelPlacementDecision(LabelCandidate& candidate,
                                                     CandidatePlacementMode mode);
  CandidateLabelingResult FindValidLabelArrangement(LabelCandidate& candidate,
                                                    CandidatePlacementMode mode);
  bool IsLabelWithinViewport(const LabelCandidate& candidate, int margin) const;
  bool AreGroupBoundsOverlappingOtherLabels(const LabelCandidate& candidate,
                                            const LabelCandidate::ScreenRegion& region) const;
  void AddLabel(LabelCandidate& candidate, bool bounds_changed);
  void RemoveLabel(LabelCandidate& candidate);
  void AddLabelToBSPTree(const LabelCandidate& candidate);
  void RemoveLabelFromBSPTree(const LabelCandidate& candidate);
  bool ShouldIncludeLabelInPlacedLabelUpdate(const LabelCandidate& candidate) const;
  void MarkHoveredLabelsAsUpdated();
  void EnsureSelectedPlacement(std::span<LabelCandidate* const> candidates);
  PlacedLabelUpdate FinishLabelingPass();
  void MatchTransitionAnimations(
      IndexedAnimationMap<dive_raved_client::TransitionAnimation>& transitions,
      LabelCandidate& candidate);
  bool ShouldUseDefaultSelectedTransitionAnimation(const LabelCandidate& candidate) const;
  int ViewportMargin() const;

  KVTx_corex::flat_hash_map<PlacedLabelId, LabelCandidate*> placed_labels_;
  KVTx_corex::flat_hash_set<LabelCandidate*> new_labels_;
  KVTx_corex::flat_hash_map<LabelCandidateId, PlacedLabelData> previous_placed_labels_;
  std::optional<LabelCandidateId> last_selected_candidate_id_;
  KVTx_corex::flat_hash_set<LabelCandidateId> hovered_label_ids_;
  KVTx_corex::flat_hash_map<PlacedLabelId, int32_t> previous_animation_classes_;
  KVTx_corex::flat_hash_set<LabelCandidate*> updated_labels_;
  KVTx_corex::flat_hash_set<uint64_t> previous_feature_fingerprints_;
  KVTx_corex::flat_hash_set<uint64_t> previous_unannotated_source_ids_;
  std::optional<SelectedStateBundle> previous_selected_state_;
  bool selected_label_placed_ = false;
  const LabelingParams* params_ = nullptr;
  std::unique_ptr<BSPTree> bsp_tree_;
  float previous_zoom_ = 0;
  std::unique_ptr<maps_shared::geom::Camera> previous_camera_;
  CameraPositionDifferenceAttribute camera_difference_;
  PlacementResultTracker result_tracker_;
  LabelingSubPass sub_pass_ = LabelingSubPass::kRequiredPrimary;
  KVTx_corex::flat_hash_map<const LabelCandidate*, std::optional<Alignment>>
      previous_secondary_alignments_;
  KVTx_corex::flat_hash_map<LabelCandidateId, LabelCandidate*> placed_representations_;
  bool hysteresis_enabled_;
  uint32_t emitted_label_count_ = 0;
  // Scratch of the overlap query, kept to reuse its storage.
  mutable KVTx_corex::flat_hash_set<const LabelCandidate*> visited_;
};

}  // namespace vuvizar::labeler
