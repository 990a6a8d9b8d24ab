#pragma once

// ApplyRestrictions: drops the candidates the host's restrictions hide (augmented-reality
// minimap modes, indoor level views, the timeline, hidden incidents, the transit mode). The
// selected label is never dropped. Indoor level sets are shared by every indoor restriction of
// the list; each restriction's own viewed level and flags apply to it alone. Labeling thread
// only.

#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "util/zvk/any_span.h"
#include "util/zvk/optional_ref.h"

#include <optional>
#include <vector>

namespace vuvizar::labeler {

// Order kept.
std::vector<LabelCandidate*>
ApplyRestrictions(std::vector<LabelCandidate*> candidates,
                  zvk::AnySpan<const Restriction> restrictions,
                  zvk::optional_ref<const SelectedLabel> selected,
                  std::optional<LabelCandidateBundleId> selected_bundle);

}  // namespace vuvizar::labeler
