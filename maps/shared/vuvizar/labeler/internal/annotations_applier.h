#pragma once

// Annotations at the level of whole candidate lists. TargetedAnnotations sorts a pass's
// annotations by how they pick their labels; AnnotationsApplier swaps each targeted candidate
// for an annotated copy that the candidate builds itself, and keeps those copies in their
// bundles from one pass to the next so that unchanged annotations rebuild no label. Early
// filtering (early_filtering.h) asks the applier whether a boost may still rescue a candidate.
//
// Annotated copies are owned by the annotated list of their bundle. A call that finds targeted
// annotations takes every list back and either reuses or destroys each copy; a call that finds
// none leaves them where they are. Labeling thread only.

#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/labeler/internal/model/annotation_util.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vuvizar::labeler {

class LabelCandidate;
class LabelCandidateBundleRepository;
class LabelerOptions;
class RenderOpInfo;
class StyleTracker;

struct TargetedAnnotations {
  AnnotationsByFeature by_feature;
  AnnotationsByPlace by_place;
  // Only those whose zoom window holds the pass zoom.
  std::vector<AnnotationOpInfo> by_predicate;

  bool empty() const { return by_feature.empty() && by_place.empty() && by_predicate.empty(); }
};

// The first entry with a given non-zero annotation id wins; entries that target nothing are
// dropped.
TargetedAnnotations GatherTargetedAnnotations(std::span<const AnnotationOpInfo> annotations,
                                              float zoom);

// Whether an annotation in force at `zoom` targets the label. Labels styled inline never are.
bool IsTargetedByAnyAnnotation(const RenderOpInfo& info, const TargetedAnnotations& targeted,
                               const StyleTracker& tracker, float zoom);

class AnnotationsApplier {
 public:
  struct ViewportState {
    KVTx_corex::flat_hash_set<int32_t> experiment_ids;
    // floor(zoom * 8): copies survive zoom changes within one eighth.
    int32_t zoom_eighths = 0;
    int32_t config_set_id = 0;
  };

  // None of the pointers may be null (fatal check naming it); all outlive the applier.
  AnnotationsApplier(const StyleTracker* style_tracker,
                     std::shared_ptr<IdCounter<LabelCandidateId>> label_candidate_id_counter,
                     const LabelerOptions* labeler_options);
  AnnotationsApplier(const AnnotationsApplier&) = delete;
  AnnotationsApplier& operator=(const AnnotationsApplier&) = delete;
  virtual ~AnnotationsApplier();

  // Each candidate, in input order, or the annotated copy that replaces it. Experiment ids to
  // log are appended to `experiments_to_log`.
  virtual std::vector<LabelCandidate*>
  ApplyAnnotations(std::vector<LabelCandidate*> candidates,
                   std::span<const AnnotationOpInfo> annotations,
                   LabelCandidateBundleRepository& repository,
                   const KVTx_corex::flat_hash_set<int32_t>& experiment_ids, float zoom,
                   int32_t config_set_id, std::vector<int32_t>& experiments_to_log);
  // A boost that lowers the candidate's minimum zoom targets it, whatever the annotation's own
  // zoom window. False for a candidate without an epoch.
  virtual bool HasBoostingAnnotation(const LabelCandidate& candidate,
                                     const TargetedAnnotations& targeted) const;

  // Whether the values equal the stored ones; stores them either way.
  bool
  CheckAndUpdateAnnotationStateStability(const KVTx_corex::flat_hash_set<int32_t>& experiment_ids,
                                         float zoom, int32_t config_set_id);

 private:
  const StyleTracker* style_tracker_;
  std::shared_ptr<IdCounter<LabelCandidateId>> label_candidate_id_counter_;
  const LabelerOptions* labeler_options_;
  std::optional<ViewportState> last_viewport_state_;
  EpochResourcesIdentifier last_epoch_;
};

}  // namespace vuvizar::labeler
