/*
 * Turns a feature, a sub-pass and the camera change into a placement mode, with a secondary
 * alignment to keep where there is one. Decisions draw on the tracker's results for this pass and
 * the previous one, and on the labels stored per feature. The settled set links the sub-passes: a
 * feature entered there gets the default mode, kNone, until ClearSettled is called. The coverage
 * that limits new placements is worked out separately, by DetermineHysteresisCoverage, and passed
 * in.
 */
#include "Vector/labeling/feature_labeler/placement_instructions.h"

#include "Vector/indoor/label_placement_candidate.h"
#include "Vector/labeling/feature_labeler/placement_result_tracker.h"
#include "Vector/render_tiles/labelable_feature.h"

#include <limits>

namespace kvtcore::vector {

namespace {

using Mode = CandidatePlacementMode;

// The result is borrowed from the map's shared_ptr, so it must not be used after the label is
// released. Null means there is no label.
const LabelPlacementCandidate* LabelOf(const LabelableFeature* feature,
                                       const LabelForFeature& labels) {
  auto it = labels.find(feature);
  return it == labels.end() ? nullptr : it->second.get();
}

}  // namespace

// Null covers both a missing label and one whose secondary group is hidden, so callers need a
// single test.
const model::Alignment* GetPrevLabelSecondaryAlignment(const LabelableFeature* feature,
                                                       const LabelForFeature& label_for_feature) {
  const LabelPlacementCandidate* label = LabelOf(feature, label_for_feature);
  if (label == nullptr || !label->IsSecondaryGroupVisible()) return nullptr;
  return label->GetCurrentSecondaryAlignment();
}

CandidatePlacementCriteria PlacementInstructionProvider::GetCandidatePlacementCriteria(
    const Feature& feature, LabelingSubPass sub_pass, HysteresisCoverageMode coverage,
    PlacementResultTracker* tracker, const LabelForFeature& label_for_feature,
    uint64_t camera_changes, bool required) {
  if (feature == nullptr || settled_.contains(feature.get())) return {};
  switch (sub_pass) {
  // Nothing is settled here, which lets kRequiredSecondary take up the same feature again.
  case LabelingSubPass::kRequiredPrimary:
    return {required ? Mode::kPrimaryOnly : Mode::kNone};
  case LabelingSubPass::kRequiredSecondary:
    // The secondary group is added only once this exact candidate has result 1, so the primary
    // sub-pass has to run first.
    if (required && feature->has_secondary_group() &&
        tracker->GetCurrResultForExactCandidate(feature) == 1) {
      settled_.insert(feature.get());
      return {Mode::kAddSecondary};
    }
    return {};
  case LabelingSubPass::kRemaining:
    if (required) return {};
    // Settled as soon as the full try is handed out, whatever comes of it.
    settled_.insert(feature.get());
    return {Mode::kFull};
  case LabelingSubPass::kHysteresisRetain:
  case LabelingSubPass::kHysteresisFill: {
    if (required) return {};
    CandidatePlacementCriteria criteria;
    if (sub_pass == LabelingSubPass::kHysteresisFill) {
      // One lookup of the current result serves the decision and the result 14.
      const FeatureLabelingResult current = tracker->GetCurrResultForCandidate(feature).result;
      criteria = CriteriaForNewPlacement(feature, current, coverage, *tracker, label_for_feature,
                                         camera_changes);
      // Result 14 is written only over 0, so a feature that already has a result in this pass
      // keeps it.
      if (criteria.mode == Mode::kNone && current == 0) {
        tracker->SetResultForCandidate(feature, 14);
      }
    } else {
      criteria = GetCandidatePlacementCriteriaForHysteresis(feature, sub_pass, coverage, *tracker,
                                                            label_for_feature, camera_changes);
    }
    // kPrimaryOnly and kKeepSecondaryAlignment stay unsettled on purpose: a label retained with
    // its primary group only can still get kAddSecondary in the fill sub-pass.
    if (criteria.mode == Mode::kFull || criteria.mode == Mode::kAddSecondary) {
      settled_.insert(feature.get());
    }
    return criteria;
  }
  }
  return {};
}

// Const counterpart of the hysteresis branch above: it neither settles the feature nor records
// result 14.
CandidatePlacementCriteria PlacementInstructionProvider::GetCandidatePlacementCriteriaForHysteresis(
    const Feature& feature, LabelingSubPass sub_pass, HysteresisCoverageMode coverage,
    const PlacementResultTracker& tracker, const LabelForFeature& label_for_feature,
    uint64_t camera_changes) const {
  if (sub_pass == LabelingSubPass::kHysteresisFill) {
    return CriteriaForNewPlacement(feature, tracker.GetCurrResultForCandidate(feature).result,
                                   coverage, tracker, label_for_feature, camera_changes);
  }
  if (sub_pass != LabelingSubPass::kHysteresisRetain) return {};

  // One lookup of the previous result serves both questions.
  const FeatureLabelingResult previous = tracker.GetPrevResultForCandidate(feature).result;
  // May be null when the previous result was not 1 and no similar label is found; the code below
  // allows for that.
  const Feature similar =
      previous == 1 ? feature : tracker.GetSimilarLabelPlacedInPrevPassByKeys(feature);
  // Tested before the collision check below, so ad and promoted points get a full try even if they
  // went through collision detection last time without reaching result 1.
  if (feature->is_point_feature() && (feature->is_ad() || feature->is_promoted)) {
    return {Mode::kFull, GetPrevLabelSecondaryAlignment(similar.get(), label_for_feature)};
  }
  // Such a feature has nothing to retain. It stays unsettled, so the fill sub-pass can consider it
  // as new.
  if (previous != 1 &&
      PlacementResultTracker::WasCandidateConsideredForCollisionDetection(previous)) {
    return {};
  }
  if (similar != nullptr && feature->has_secondary_group() && similar->has_secondary_group()) {
    const model::Alignment* alignment =
        GetPrevLabelSecondaryAlignment(similar.get(), label_for_feature);
    // A secondary group that was hidden stays hidden for now, so that retained labels do not grow
    // before the others are carried over.
    return {alignment != nullptr ? Mode::kKeepSecondaryAlignment : Mode::kPrimaryOnly, alignment};
  }
  return {Mode::kFull};
}

CandidatePlacementCriteria PlacementInstructionProvider::CriteriaForNewPlacement(
    const Feature& feature, FeatureLabelingResult current, HysteresisCoverageMode coverage,
    const PlacementResultTracker& tracker, const LabelForFeature& label_for_feature,
    uint64_t camera_changes) {
  // Already placed in this pass: the only thing left to try is a secondary group its label does
  // not show. Without a label the answer is kNone.
  if (current == 1 && feature->is_point_feature() && feature->has_secondary_group()) {
    const LabelPlacementCandidate* label = LabelOf(feature.get(), label_for_feature);
    const bool hidden = label != nullptr && !label->IsSecondaryGroupVisible();
    return {hidden ? Mode::kAddSecondary : Mode::kNone};
  }
  // Any other nonzero result means the feature has been dealt with in this pass and is not tried
  // again.
  if (current != 0) return {};
  switch (coverage) {
  case HysteresisCoverageMode::kFullCoverage:
    return {Mode::kFull};
  case HysteresisCoverageMode::kZoomOutCoverage:
  case HysteresisCoverageMode::kZoomInCoverage:
    return {DoesCandidateRespectRepresentationPrecedence(feature, coverage, tracker, camera_changes)
                ? Mode::kFull
                : Mode::kNone};
  case HysteresisCoverageMode::kNoCoverage:
    return {};
  }
  return {};
}

bool PlacementInstructionProvider::DoesCandidateRespectRepresentationPrecedence(
    const Feature& feature, HysteresisCoverageMode coverage, const PlacementResultTracker& tracker,
    uint64_t camera_changes) {
  // Read only after the tracker reports a related representation. If that one had preference 5,
  // zooming in admits 6 and up, zooming out 4 and down; an equal value is refused either way.
  int32_t preference = std::numeric_limits<int32_t>::min();
  if (feature->is_point_feature() && feature->multi_representation_id() != 0 &&
      tracker.WasRelatedRepresentationPlacedInPrevPass(feature, &preference)) {
    if (camera_changes & kCameraZoomedIn) return feature->preference_value() > preference;
    if (camera_changes & kCameraZoomedOut) return feature->preference_value() < preference;
    return false;
  }
  // With no related representation to compare against, new features come in on a zoom in but not
  // on a zoom out.
  return coverage == HysteresisCoverageMode::kZoomInCoverage;
}

// The order of the tests sets their priority: force wins even on a still camera, and a turn or a
// decreased viewing angle wins over a zoom in the same change.
HysteresisCoverageMode
PlacementInstructionProvider::DetermineHysteresisCoverage(bool force, uint64_t camera_changes,
                                                          double viewing_angle) {
  if (force) return HysteresisCoverageMode::kFullCoverage;
  if (camera_changes == 0) return HysteresisCoverageMode::kNoCoverage;
  if (camera_changes & (kCameraViewingAngleDecreased | kCameraBearingChanged)) {
    return HysteresisCoverageMode::kFullCoverage;
  }
  // On a tilted camera any movement changes what is in front: everything is tried again.
  if (viewing_angle != 0 && (camera_changes & 0x3F) != 0)
    return HysteresisCoverageMode::kFullCoverage;
  // A zoom gets this far only at viewing angle 0, because the 0x3F mask above includes both zoom
  // bits. If both are set, zooming in wins.
  if (camera_changes & kCameraZoomedIn) return HysteresisCoverageMode::kZoomInCoverage;
  if (camera_changes & kCameraZoomedOut) return HysteresisCoverageMode::kZoomOutCoverage;
  // Left for changes without a zoom, such as a plain move seen from straight above, or a lookahead
  // or center offset change at any angle.
  return HysteresisCoverageMode::kNoCoverage;
}

}  // namespace kvtcore::vector
