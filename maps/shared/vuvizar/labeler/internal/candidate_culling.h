#pragma once

// The two culling stages around candidate preparation. The initial one drops candidates that
// cannot be in view (centre outside the view's frustum, world box off screen, or refused by a
// caller's filter) before the costly stages; the final one, after annotations, drops those that
// the tilt rule, their zoom window, their cutoff zoom, their styles or their distance from the
// camera target hide. The selected label is culled by the first like any other label and never
// by the second. Both keep the survivors' order. Labeling thread only.

#include "maps/shared/vuvizar/core/bounds.h"
#include "maps/shared/vuvizar/core/projection_callbacks.h"
#include "maps/shared/vuvizar/core/rectangle.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "util/zvk/optional_ref.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vuvizar::labeler {

class StyleTracker;

using CandidateFilter = std::function<bool(const LabelCandidate&)>;

// The angle (radians) below the camera's axis past which the view leaves the horizon: from the
// camera distance while it is small enough, else 75 degrees.
float HorizonAngle(double camera_distance);

// The part of the screen below the horizon-limited view: from (0, top) to the camera's size.
Rectangle<KVTx_lumen::math::TVec2<float>> EffectiveViewport(const ViewportUpdate& viewport);

// A world box is outside when one of its corners cannot be projected before one lands in the
// viewport, or when neither a projected corner nor the corners' pixel box touches it.
bool AreBoundsOutsideOfViewport(const Bounds<KVTx_lumen::math::TVec3<double>>& bounds,
                                const Rectangle<KVTx_lumen::math::TVec2<float>>& viewport,
                                const camera::ProjectionCallbacks& projection);

// `selected_label` and `selected_bundle` are not used: the selected label is culled here too.
std::vector<LabelCandidate*>
DoInitialLabelCandidateCulling(std::vector<LabelCandidate*> candidates,
                               const LabelerOptions& options, const ViewportUpdate& viewport,
                               const camera::ProjectionCallbacks& projection,
                               zvk::optional_ref<const SelectedLabel> selected_label,
                               std::optional<LabelCandidateBundleId> selected_bundle,
                               std::span<const CandidateFilter> filters);

std::vector<LabelCandidate*> DoFinalLabelCandidateCulling(
    std::vector<LabelCandidate*> candidates, const ViewportUpdate& viewport,
    const camera::ProjectionCallbacks& projection,
    zvk::optional_ref<const SelectedLabel> selected_label,
    std::optional<LabelCandidateBundleId> selected_bundle, const StyleTracker& style_tracker,
    int32_t config_set_id, const LabelerOptions& options);

}  // namespace vuvizar::labeler
