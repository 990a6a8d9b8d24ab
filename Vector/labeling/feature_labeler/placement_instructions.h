#pragma once

// kvtcore::vector::PlacementInstructionProvider: how hard the feature labeler tries a feature
// in each sub-pass. Required features go first, primary groups only, then again with their
// secondary groups; without hysteresis every other feature then gets a full try. With
// hysteresis the labels shown in the previous pass are carried over first (keeping their
// secondary position where possible), and only then are new features tried, as far as the
// camera change calls for: nothing new on a still camera, everything after a turn or tilt,
// and on a pure zoom only the representations that suit the new zoom better.
//
// Thread safety: labeling thread only.

#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/labeler/internal/placement_criteria.h"
#include "model/style/alignment.h"

#include <cstdint>
#include <memory>

namespace kvtcore::vector {

class LabelableFeature;
class PlacementResultTracker;
class LabelPlacementCandidate;

// The sub-passes, coverage modes and placement modes are the label engine's own: both labelers
// try a candidate in the same steps and the same ways.
using vuvizar::labeler::CandidatePlacementMode;
using vuvizar::labeler::HysteresisCoverageMode;
using vuvizar::labeler::LabelingSubPass;

struct CandidatePlacementCriteria {
  CandidatePlacementMode mode = CandidatePlacementMode::kNone;
  // The secondary alignment to keep; points into a label that outlives the decision.
  const model::Alignment* preferred_alignment = nullptr;
};

// Camera changes between two passes.
enum CameraChange : uint64_t {
  kCameraTargetMoved = 0x01,
  kCameraZoomedOut = 0x02,
  kCameraZoomedIn = 0x04,
  kCameraViewingAngleDecreased = 0x08,
  kCameraViewingAngleIncreased = 0x10,
  kCameraBearingChanged = 0x20,
  kCameraLookaheadChanged = 0x40,
  kCameraCenterOffsetChanged = 0x80,
};

using LabelForFeature =
    KVTx_corex::flat_hash_map<const LabelableFeature*, std::shared_ptr<LabelPlacementCandidate>>;

class PlacementInstructionProvider {
 public:
  using Feature = std::shared_ptr<LabelableFeature>;

  // Marks `feature` settled in this pass where the decision is final; in the last hysteresis
  // sub-pass a feature left without a try and without a result gets result 14.
  CandidatePlacementCriteria GetCandidatePlacementCriteria(const Feature& feature,
                                                           LabelingSubPass sub_pass,
                                                           HysteresisCoverageMode coverage,
                                                           PlacementResultTracker* tracker,
                                                           const LabelForFeature& label_for_feature,
                                                           uint64_t camera_changes, bool required);
  CandidatePlacementCriteria GetCandidatePlacementCriteriaForHysteresis(
      const Feature& feature, LabelingSubPass sub_pass, HysteresisCoverageMode coverage,
      const PlacementResultTracker& tracker, const LabelForFeature& label_for_feature,
      uint64_t camera_changes) const;
  static bool DoesCandidateRespectRepresentationPrecedence(const Feature& feature,
                                                           HysteresisCoverageMode coverage,
                                                           const PlacementResultTracker& tracker,
                                                           uint64_t camera_changes);
  static HysteresisCoverageMode DetermineHysteresisCoverage(bool force, uint64_t camera_changes,
                                                            double viewing_angle);

  // A new pass: nothing is settled.
  void ClearSettled() { settled_.clear(); }

 private:
  // The new-placement decision for a feature whose labeling result in this pass so far is
  // `current` (0 for none).
  static CandidatePlacementCriteria
  CriteriaForNewPlacement(const Feature& feature, int32_t current, HysteresisCoverageMode coverage,
                          const PlacementResultTracker& tracker,
                          const LabelForFeature& label_for_feature, uint64_t camera_changes);

  // By address: the job's iterator keeps the features alive for the pass, and a raw key costs
  // no reference counting on every lookup and insertion.
  KVTx_corex::flat_hash_set<const LabelableFeature*> settled_;
};

// The current secondary alignment of the feature's label, when it shows its secondary group.
const model::Alignment* GetPrevLabelSecondaryAlignment(const LabelableFeature* feature,
                                                       const LabelForFeature& label_for_feature);

}  // namespace kvtcore::vector
