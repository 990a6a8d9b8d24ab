#pragma once

// MultipleRepresentationsSplitter: a point candidate whose operation offers alternate
// representations is followed in the candidate list by one alternate candidate per
// representation. Alternates live in their bundle's alternate list and are pooled at each
// split: one whose primary candidate keeps its id and whose tag is still offered comes back as
// the same object with the same id, so placement history follows it; the others are destroyed.
// Labeling thread only.

#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"

#include <memory>
#include <vector>

namespace vuvizar::labeler {

class LabelCandidate;
class LabelCandidateBundleRepository;

class MultipleRepresentationsSplitter {
 public:
  // The counter must not be null (fatal check); new alternates take their ids from it.
  explicit MultipleRepresentationsSplitter(
      std::shared_ptr<IdCounter<LabelCandidateId>> label_candidate_id_counter);

  // The input in its order, then the alternates by (candidate, representation) order. Every
  // candidate's bundle must be in the repository.
  std::vector<LabelCandidate*>
  SplitMultipleRepresentations(std::vector<LabelCandidate*> candidates,
                               LabelCandidateBundleRepository& repository) const;

 private:
  std::shared_ptr<IdCounter<LabelCandidateId>> label_candidate_id_counter_;
};

}  // namespace vuvizar::labeler
