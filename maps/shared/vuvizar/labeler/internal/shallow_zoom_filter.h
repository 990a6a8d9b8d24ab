#pragma once

// The shallow-zoom-level filter of initial culling: while a coarse tile of an overlay stays
// loaded beside the finer tiles replacing it, a label of the coarse tile is dropped where the
// overlay's deepest tiles already cover the ground, so that the two do not repeat each other.
// A bundle counts when it has an overlay, a tile zoom and a flat world tile. The deepest zoom
// and its covered area follow the repository and are rebuilt lazily, only after a deepest
// tile left or a deeper one arrived. Labeling thread only.

#include "maps/shared/vuvizar/labeler/internal/candidate_culling.h"

namespace vuvizar::labeler {

class LabelCandidateBundleRepository;

// Neither pointer may be null (fatal check naming it); both outlive the filter, which observes
// the repository until the returned predicate (true = keep) and its copies are gone.
CandidateFilter
MakeShallowZoomLevelLabelCandidateFilter(const LabelerOptions* options,
                                         const LabelCandidateBundleRepository* repository);

}  // namespace vuvizar::labeler
