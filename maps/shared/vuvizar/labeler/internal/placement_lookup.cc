/*
 * Checks a candidate's id against two collections the runner rebuilds as a pass ends, so a label
 * shown only in annotated form still counts.
 */
#include "maps/shared/vuvizar/labeler/internal/placement_lookup.h"

#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"

namespace vuvizar::labeler {

bool PlacementRunnerLookup::WasPlacedInPreviousPass(const LabelCandidate& candidate) const {
  const LabelCandidateId id = candidate.GetId();
  return runner_.previous_placed_labels().contains(id) ||
         runner_.previous_unannotated_source_ids().contains(static_cast<uint64_t>(id.value()));
}

}  // namespace vuvizar::labeler
