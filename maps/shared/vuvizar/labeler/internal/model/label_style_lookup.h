#pragma once

// Which style applies to a label, a label group or a label element at a zoom. Each names its
// style by id (into the epoch's style tables), by named style (the legend extensions, resolved
// in the tracker's current epoch), or by index into its bundle's inline multi-zoom styles; the
// key zoom in force is the last one whose zoom is not above the view's. A selected label may
// take the selected state's styles instead. Lookups change nothing but the tracker's cache of
// resolved styles; returned pointers stay valid until the tracker drops their epoch, which
// happens only between passes. Every miss is none (null). Labeling thread only.

#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vuvizar::labeler {

using dive_raved_client::LabelStyle;
// The label's feature fingerprint, passed along for callers; the lookups do not read it.
using FeatureFingerprint = std::optional<uint64_t>;

const dive_raved_client::KeyZoom* GetKeyZoom(const StyleTracker& tracker, int32_t table,
                                             const EpochResourcesIdentifier& epoch, float zoom,
                                             StyleId id);
const dive_raved_client::KeyZoom* GetInlineKeyZoom(const StyleTracker& tracker,
                                                   const BundleOrCalloutId& owner, float zoom,
                                                   StyleIndex index);

const LabelStyle* GetLabelStyle(const StyleTracker& tracker, int32_t table,
                                const EpochResourcesIdentifier& epoch, float zoom, StyleId id);
const LabelStyle* GetLabelStyleFromNamedStyleExtension(int32_t named_style,
                                                       const StyleTracker& tracker, int32_t table,
                                                       float zoom);
const LabelStyle* GetInlineLabelStyle(const StyleTracker& tracker, const BundleOrCalloutId& owner,
                                      float zoom, StyleIndex index);
const LabelStyle* GetLabelStyle(const StyleTracker& tracker, const BundleOrCalloutId& owner,
                                int32_t table, const EpochResourcesIdentifier& epoch, float zoom,
                                const StyleReference& reference);

const LabelStyle* GetOverallLabelStyle(const StyleTracker& tracker,
                                       const std::optional<SelectedStateBundle>& selected_state,
                                       const BundleOrCalloutId& owner, int32_t table,
                                       const EpochResourcesIdentifier& epoch, float zoom,
                                       FeatureFingerprint fingerprint, bool selected,
                                       const StyleReference& reference);
const LabelStyle* GetOverallLabelStyle(const StyleTracker& tracker,
                                       const std::optional<SelectedStateBundle>& selected_state,
                                       const BundleOrCalloutId& owner, int32_t table,
                                       const EpochResourcesIdentifier& epoch, float zoom,
                                       FeatureFingerprint fingerprint, bool selected,
                                       const RenderOpInfo& info);
std::optional<StyleId> GetOverallLabelStyleId(
    const StyleTracker& tracker, const std::optional<SelectedStateBundle>& selected_state,
    const EpochResourcesIdentifier& epoch, bool selected, const RenderOpInfo& info);
const LabelStyle* GetOverallLabelStyleForCallout(const StyleTracker& tracker,
                                                 const BundleOrCalloutId& owner, int32_t table,
                                                 const EpochResourcesIdentifier& epoch, float zoom,
                                                 const dive_raved_client::LabelRenderOp& op);
// None at once when `skip`.
const LabelStyle* GetLabelGroupLabelStyle(const StyleTracker& tracker,
                                          const BundleOrCalloutId& owner, int32_t table,
                                          const EpochResourcesIdentifier& epoch, float zoom,
                                          FeatureFingerprint fingerprint,
                                          const dive_raved_client::LabelGroup& group,
                                          bool skip = false);
const LabelStyle* GetBaseLabelElementStyle(const StyleTracker& tracker,
                                           const BundleOrCalloutId& owner, int32_t table,
                                           const EpochResourcesIdentifier& epoch, float zoom,
                                           FeatureFingerprint fingerprint,
                                           const dive_raved_client::LabelElement& element);
// The style of the first element with text.
const LabelStyle* GetTextTitleStyle(const StyleTracker& tracker, const BundleOrCalloutId& owner,
                                    int32_t table, const EpochResourcesIdentifier& epoch,
                                    float zoom, FeatureFingerprint fingerprint,
                                    zvk::AnySpan<const dive_raved_client::LabelElement> elements);
const LabelStyle* GetLabelElementLabelStyle(
    const StyleTracker& tracker, const std::optional<SelectedStateStyle>& selected_state_style,
    const std::optional<SelectedLabelStyle>& selected_label_style, const BundleOrCalloutId& owner,
    int32_t table, const EpochResourcesIdentifier& epoch, float zoom,
    FeatureFingerprint fingerprint, const dive_raved_client::LabelElement& element, bool selected,
    const LabelStyle* title_style, bool keep_icon_style);
// Whether the label's styles show it at all: its primary group's style (when it has a group) is
// not off, and at least one primary element has a style that is not off. A label with no
// primary element shows nothing.
bool IsShownByStyle(const RenderOpInfo& info, const StyleTracker& tracker, int32_t table,
                    float zoom);

// The key zoom's depth-alpha style, its default instance when it has none.
const dive_raved_client::DepthAlphaStyle*
GetDepthAlphaStyle(const StyleTracker& tracker, const BundleOrCalloutId& owner, int32_t table,
                   const EpochResourcesIdentifier& epoch, float zoom,
                   const StyleReference& reference);
// The epoch's animation numbered by the style's field 19, else the style's own field 18.
const dive_raved_client::Animation* GetAnimation(const StyleTracker& tracker, int32_t table,
                                                 const EpochResourcesIdentifier& epoch,
                                                 const LabelStyle& style);

const dive_raved_client::LegendNamedStyleClientExtension*
GetNamedStyleExtension(const dive_raved_client::LabelRenderOp& op);
const dive_raved_client::LegendNamedStyleClientExtension*
GetNamedStyleExtension(const dive_raved_client::LabelGroup& group);
const dive_raved_client::LegendNamedStyleClientExtension*
GetNamedStyleExtension(const dive_raved_client::LabelElement& element);
template <typename Message>
const dive_raved_client::LegendNamedStyleClientExtension* GetNamedStyleExtension(const Message&) {
  return nullptr;
}
void ClearNamedStyleExtension(dive_raved_client::LabelRenderOp& op);
void ClearNamedStyleExtension(dive_raved_client::LabelGroup& group);
void ClearNamedStyleExtension(dive_raved_client::LabelElement& element);
template <typename Message>
void ClearNamedStyleExtension(Message&) {}

}  // namespace vuvizar::labeler
