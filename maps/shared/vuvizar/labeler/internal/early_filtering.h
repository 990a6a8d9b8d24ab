#pragma once

// RunEarlyFiltering: drops, before any expensive preparation, the candidates a pass cannot
// show: those below their minimum zoom (unless a boosting annotation targets them) and those
// whose style hides them completely (unless a style-modifying annotation in force targets
// them). The selected label, candidates without a primary group and multi-representation
// candidates are never dropped for their style. Labeling thread only.

#include "maps/shared/vuvizar/labeler/internal/model/annotation_util.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "util/zvk/optional_ref.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vuvizar::labeler {

class AnnotationsApplier;
class LabelCandidate;
class StyleTracker;

// The kept candidates in input order.
std::vector<LabelCandidate*>
RunEarlyFiltering(std::vector<LabelCandidate*> candidates,
                  std::span<const AnnotationOpInfo> annotations, float zoom,
                  const StyleTracker& tracker, zvk::optional_ref<const SelectedLabel> selected,
                  std::optional<LabelCandidateBundleId> selected_bundle,
                  const AnnotationsApplier& applier, int32_t config_set_id);

}  // namespace vuvizar::labeler
