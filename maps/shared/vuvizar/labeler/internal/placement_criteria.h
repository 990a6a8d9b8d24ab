#pragma once

// The policy companions of the placement runner:
// - PlacementInstructionProvider: whether and how a candidate is tried in a sub-pass. With
//   hysteresis, what the previous pass showed comes first, and the rest may fill in only as far
//   as the camera's movement justifies.
// - PlacementResultTracker: every candidate's result code and box in this pass and the last,
//   hysteresis caches keyed by labels (not candidate objects, which are rebuilt), placed
//   instances of repeated labels and the padded boxes that keep them apart.
// - BucketRestrictionsTracker: how many labels of a density bucket may show at once, across
//   passes; owned by the engine.
// Labeling thread only; no locks. Missing entries read as result 0 or "absent".

#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/core/rectangle.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "messages/static_reflection.h"
#include "schemas/dive_raved_client/map_element_id.schema.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace maps_shared::geom {
class Camera;
}  // namespace maps_shared::geom

namespace vuvizar::labeler {

struct LabelingParams;

enum class LabelingSubPass : int32_t {
  kRequiredPrimary = 0,
  kRequiredSecondary = 1,
  kRemaining = 2,
  kHysteresisRetain = 3,
  kHysteresisFill = 4,
};

enum class CandidatePlacementMode : int32_t {
  kNone = 0,
  kPrimaryOnly = 1,
  kAddSecondary = 2,
  kKeepSecondaryAlignment = 3,
  kFull = 4,
};

// A candidate's result in one pass; 0 is no result.
enum CandidateLabelingResult : int32_t {
  kNoResult = 0,
  kPlaced = 1,
  kOutsideViewport = 2,
  kOverlapsLabel = 5,
  kExcluded = 6,
  kPreferredRepresentationPlaced = 10,
  kBucketRestricted = 13,
  kHeldByHysteresis = 14,
  kNoStartPosition = 16,
  kNotLabelable = 17,
  kNoBounds = 18,
  kPlacedLabelIdTaken = 19,
  kTooManyInstances = 20,
  kTooCloseToIdenticalLabel = 21,
  kPrepareBoundsFailed = 1000,
};

enum class HysteresisCoverageMode : int32_t {
  kNoCoverage = 0,
  kFullCoverage = 1,
  kZoomOutCoverage = 2,
  kZoomInCoverage = 3,
};

struct CameraPositionDifferenceAttribute {
  bool location_changed = false;
  bool zoomed_out = false;
  bool zoomed_in = false;
  bool tilt_decreased = false;
  bool tilt_increased = false;
  bool rotation_changed = false;
  bool look_ahead_changed = false;
};

CameraPositionDifferenceAttribute CompareCameraPositions(const maps_shared::geom::Camera& previous,
                                                         float previous_zoom,
                                                         const maps_shared::geom::Camera& current,
                                                         float current_zoom);

struct CandidatePlacementCriteria {
  CandidatePlacementMode mode = CandidatePlacementMode::kNone;
  // The secondary alignment to start from.
  std::optional<Alignment> alignment;
};

// What the hysteresis cache remembers of a label's placement.
struct LabelCharacteristics {
  int32_t representation_preference = 0;
  bool has_secondary_group = false;
  // Only when the secondary group was shown.
  std::optional<Alignment> secondary_alignment;
};
LabelCharacteristics GetCharacteristics(const LabelCandidate& candidate);

class PlacementResultTracker {
 public:
  explicit PlacementResultTracker(bool hysteresis_enabled)
      : hysteresis_enabled_(hysteresis_enabled) {}

  // Rolls this pass into the previous one.
  void PrepareForNextPass();
  CandidateLabelingResult GetCurrResultForExactCandidate(const LabelCandidate& candidate) const;
  // A placement (1) or a loss to a preferred representation (10) is not overwritten in the
  // cache by a later lesser result of the same representation in the same pass.
  void SetResultForCandidate(const LabelCandidate& candidate, CandidateLabelingResult result);
  void SetBoundingBoxForCandidate(const LabelCandidate& candidate, const Rectangle<Vec2f>& box);
  // By candidate id, else (with hysteresis) by the label's keys: a rebuilt candidate inherits.
  CandidateLabelingResult GetPrevResultForCandidate(const LabelCandidate& candidate) const;
  bool WasRelatedRepresentationPlacedInPrevPass(const LabelCandidate& candidate,
                                                int32_t& preference_out) const;
  std::optional<LabelCharacteristics>
  GetCharacteristicsForSimilarLabelPlacedInPrevPass(const LabelCandidate& candidate) const;
  void AddRepeatedLabelToRepeatTracker(const LabelCandidate& candidate);
  size_t GetCurrentlyPlacedRepeatCount(const LabelCandidate& candidate) const;
  bool WasRepeatedLabelPlacedInPrevPass(const LabelCandidate& candidate) const;
  bool ViolatesCloseLabelThreshold(const LabelingParams& params,
                                   const LabelCandidate& candidate) const;
  void MaybeAddCloseLabelThresholdBounds(const LabelingParams& params,
                                         const LabelCandidate& candidate);

  bool hysteresis_enabled() const { return hysteresis_enabled_; }

 private:
  struct CandidateLabelingResultData {
    CandidateLabelingResult result = kNoResult;
    Rectangle<Vec2f> bounding_box{Vec2f(0, 0), Vec2f(0, 0)};
  };
  struct Entry {
    CandidateLabelingResult result = kNoResult;
    LabelCharacteristics characteristics;
  };
  using Cache =
      KVTx_corex::flat_hash_map<PrimaryHysteresisCacheKey,
                                KVTx_corex::flat_hash_map<SecondaryHysteresisCacheKey, Entry>>;
  using Repeats = KVTx_corex::flat_hash_map<uint64_t, KVTx_corex::flat_hash_set<LabelCandidateId>>;

  bool UsesCache(const LabelCandidate& candidate) const {
    return hysteresis_enabled_ && candidate.HasValidHysteresisKey();
  }

  Cache previous_hysteresis_cache_;
  Cache current_hysteresis_cache_;
  KVTx_corex::flat_hash_map<LabelCandidateId, CandidateLabelingResultData> previous_results_;
  KVTx_corex::flat_hash_map<LabelCandidateId, CandidateLabelingResultData> current_results_;
  bool hysteresis_enabled_;
  Repeats current_repeats_;
  Repeats previous_repeats_;
  KVTx_corex::flat_hash_map<
      dive_raved_client::MapElementId, std::vector<Bounds<Vec2f>>,
      KVTx_proto2::static_reflection::HasherIgnoringExtensions<dive_raved_client::MapElementId>,
      KVTx_proto2::static_reflection::EqIgnoringExtensions<dive_raved_client::MapElementId>>
      close_label_bounds_;
};

// The padding that keeps instances of a repeated label apart: the style's, else the op's.
std::optional<std::pair<float, float>>
GetCloseLabelThresholdPadding(const LabelingParams& params, const LabelCandidate& candidate);

class PlacementInstructionProvider {
 public:
  explicit PlacementInstructionProvider(PlacementResultTracker* result_tracker)
      : result_tracker_(result_tracker) {}

  CandidatePlacementCriteria GetCandidatePlacementCriteria(
      const LabelCandidate& candidate, LabelingSubPass sub_pass, HysteresisCoverageMode coverage,
      const CameraPositionDifferenceAttribute& difference, bool is_required, bool dedupe_repeats);
  CandidatePlacementCriteria GetCandidatePlacementCriteriaForHysteresis(
      const LabelCandidate& candidate, LabelingSubPass sub_pass, HysteresisCoverageMode coverage,
      const CameraPositionDifferenceAttribute& difference, bool dedupe_repeats) const;
  static HysteresisCoverageMode
  DetermineHysteresisCoverage(bool force_full_coverage,
                              const CameraPositionDifferenceAttribute& difference,
                              const maps_shared::geom::Camera& current);
  static bool DoesCandidateRespectRepresentationPrecedence(
      const LabelCandidate& candidate, HysteresisCoverageMode coverage,
      const PlacementResultTracker& tracker, const CameraPositionDifferenceAttribute& difference);

 private:
  PlacementResultTracker* result_tracker_;
  // Candidates given a final mode by an earlier sub-pass of this pass.
  KVTx_corex::flat_hash_set<LabelCandidateId> decided_candidates_;
};

// Density buckets: a reservation lasts from the pass that placed the label until it leaves the
// viewport or its bundle goes, across passes in which it is not placed.
class BucketRestrictionsTracker {
 public:
  virtual ~BucketRestrictionsTracker() = default;

  virtual bool DoesLabelPassBucketRestrictions(const LabelCandidate& candidate) const;
  virtual void ReserveLabel(const LabelCandidate& candidate);
  virtual void ReleaseLabel(const LabelCandidate& candidate);
  virtual void ClearReservedLabelsOutsideOfViewport(std::span<LabelCandidate* const> candidates,
                                                    const camera::ProjectionCallbacks& projection,
                                                    const Rectangle<Vec2f>& viewport);
  bool IsLabelReserved(const LabelCandidate& candidate) const;
  // A negative limit refuses the label like a new bucket with a limit below 1.
  bool IsLabelReservable(const LabelCandidate& candidate) const;

 private:
  KVTx_corex::flat_hash_map<int32_t, KVTx_corex::flat_hash_set<LabelCandidateId>> reserved_labels_;
};

}  // namespace vuvizar::labeler
