#pragma once

// Builders of label layout trees: a point label or callout becomes a LabelNodeLabel of a
// primary and an optional secondary group, a line label a LineLabelNodeLabel of the one
// element it repeats. Styles come from the style lookup, sizes from the tracker's measurement
// caches. A tree is built only from measured pieces: an unmeasured text is left out, an
// unmeasured icon becomes a 25 x 25 placeholder (callouts refuse groups that need one). No
// state; every call builds a new tree the caller owns, or null when the label cannot be built
// in this pass. Labeling thread only.

#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/data_bound_value_provider.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_leaves.h"
#include "maps/shared/vuvizar/labeler/internal/model/measurement_cache.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"

#include <memory>
#include <optional>
#include <vector>

namespace vuvizar::labeler {

// The secondary positions a point candidate tries, in order, without repeats: the preferred
// one, the op's own, the style's list; [30] when none applies.
std::vector<Alignment>
GetSecondaryGroupAlignments(const RenderOpInfo& info, const StyleTracker& tracker,
                            const LabelingParams& params, std::optional<Alignment> preferred,
                            int style_id, const EpochResourcesIdentifier& epoch, float zoom);

std::unique_ptr<LabelNodeLabel>
BuildPointLabelNodeFromLabelRenderOpInfo(const RenderOpInfo& info, const LabelingParams& params,
                                         const EpochResourcesIdentifier& epoch,
                                         bool has_secondary_group, const Alignment& alignment);

std::unique_ptr<LabelNodeLabel>
BuildCalloutLabelNode(CalloutCandidateId id, const dive_raved_client::LabelRenderOp& op,
                      dive_raved_client::AbsoluteLabelPosition_AnchorPoint anchor,
                      Vec2f anchor_offset, const CalloutParams& params,
                      const EpochResourcesIdentifier& epoch);

// `is_icon` tells whether the built element is an icon (a placeholder included); unchanged when
// nothing is built.
std::unique_ptr<LineLabelNodeLabel>
BuildLineLabelNodeFromLabelRenderOpInfo(const RenderOpInfo& info, const LabelingParams& params,
                                        const EpochResourcesIdentifier& epoch, bool& is_icon);

// The data-bound icon of the style, else the style's own address (possibly empty).
IconData GetBoundIconDataOrStyleIconData(const DataBoundValueProvider& provider,
                                         const dive_raved_client::IconStyle& style);
// The key an icon's measurement is asked and cached under: by name (with the style's width and
// height when it gives them) or by bound bytes, with the style's scale. None for an icon with
// neither, and for a scale that is not finite: a NaN never equals itself, so such a key would
// be asked for again every round and never answered or released.
std::optional<IconMeasurementKey>
CreateIconMeasurementKey(const IconData& data, const dive_raved_client::IconStyle& style);
// Null without a measurement, and without a lookup for an icon with neither name nor bytes.
const IconMeasurement* LookUpIconMeasurement(const IconMeasurementCache& cache,
                                             const IconData& data,
                                             const dive_raved_client::IconStyle& style);
IconLayer BuildIconLayerForLabelNode(Vec2f size, const dive_raved_client::IconStyle& style,
                                     IconData data);

}  // namespace vuvizar::labeler
