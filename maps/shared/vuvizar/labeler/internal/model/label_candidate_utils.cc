/*
 * Decides whether a render op is the label the user selected, and which pin icon and styles a
 * selected label gets. The IsLabelSelected overloads unpack their inputs and end in
 * IsRenderOpSelected, which tries the bundle first and then hands an identifier to
 * IdentifierMatchesLabel. That function picks the op extension to compare by the kind of
 * identifier. Nothing here keeps state, so the result depends on the arguments alone.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"

#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"
#include "schemas/tactile_directions/entity_details_common.schema.h"

namespace vuvizar::labeler {

using dive_raved_client::LabelRenderOp;

namespace {

bool Has3DGeometry(const LabelRenderOp& op) {
  // An op without a description counts as flat, and so does one whose description holds no points
  // in either coordinate list.
  if (!op.has_geometry_description()) return false;
  const auto& geometry = op.geometry_description();
  return geometry.local_point_xyz_size() > 0 || geometry.ecef_point_xyz_size() > 0;
}

}  // namespace

bool IsRepeatedLabelAndEligibleForDeduping(const LabelCandidate& candidate) {
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  // A zero second half of the feature id means there is no fingerprint to compare, so unrelated
  // labels without one are not treated as duplicates of each other.
  return info.IsRepeated() && info.LimitRepeats() && info.feature_id().second != 0;
}

bool IsLabelSelected(zvk::optional_ref<const SelectedLabel> selected,
                     std::optional<LabelCandidateBundleId> selected_bundle,
                     const RenderOpInfo& info) {
  // Must come before the dereference below; a candidate with no op is simply not selected, even if
  // its bundle equals the selected one.
  if (info.label_render_op() == nullptr) return false;
  return IsRenderOpSelected(selected, selected_bundle, *info.label_render_op(),
                            info.label_candidate_bundle_id());
}

bool IsLabelSelected(zvk::optional_ref<const SelectedStateBundle> selected_state,
                     const RenderOpInfo& info) {
  if (!selected_state.has_value()) return false;
  return IsLabelSelected(selected_state->selected_label, selected_state->selected_bundle_id, info);
}

bool IsRenderOpSelected(zvk::optional_ref<const SelectedLabel> selected,
                        std::optional<LabelCandidateBundleId> selected_bundle,
                        const LabelRenderOp& op, LabelCandidateBundleId op_bundle) {
  // A selected bundle alone is not enough: without a selected label the answer is false even when
  // the bundles are equal.
  if (!selected.has_value()) return false;
  // A selected 3D label never matches a flat op.
  if (selected->has_fallback_label() && Has3DGeometry(selected->fallback_label()) &&
      !Has3DGeometry(op)) {
    return false;
  }
  // Runs after the 3D check, so an equal bundle cannot override it, and before the identifiers, so
  // a bundle hit needs no identifier at all.
  if (selected_bundle && *selected_bundle == op_bundle) return true;
  // An identifier takes precedence over the bare fingerprint: if it is set and does not match, the
  // fingerprint below is not tried.
  if (selected->has_label_identifier()) {
    return IdentifierMatchesLabel(selected->label_identifier(), op);
  }
  if (selected->has_fprint()) {
    // Wrapping the bare fingerprint in an identifier sends it through the same comparison as the
    // kFprint case.
    LabelIdentifier identifier;
    identifier.set_fprint(selected->fprint());
    return IdentifierMatchesLabel(identifier, op);
  }
  return false;
}

bool IdentifierMatchesLabel(const LabelIdentifier& identifier, const LabelRenderOp& op) {
  switch (identifier.label_identifier_case()) {
  case LabelIdentifier::kFprint: {
    if (!op.HasExtension(dive_raved_client::interactivity_metadata_for_label)) return false;
    const auto& metadata = op.GetExtension(dive_raved_client::interactivity_metadata_for_label);
    // The presence test matters because an unset fingerprint reads as 0 and would otherwise equal
    // an identifier holding 0.
    return metadata.has_fprint() && metadata.fprint() == identifier.fprint();
  }
  case LabelIdentifier::kAdMetadata: {
    if (!op.HasExtension(dive_raved_client::ad_metadata)) return false;
    const auto& mine = identifier.ad_metadata().ad_ref();
    const auto& theirs = op.GetExtension(dive_raved_client::ad_metadata).ad_ref();
    // All three fields have to agree, so two ads from one response stay distinct through their
    // indexes.
    return mine.ads_response_id() == theirs.ads_response_id() &&
           mine.text_ad_index() == theirs.text_ad_index() &&
           mine.text_ad_location_index() == theirs.text_ad_location_index();
  }
  case LabelIdentifier::kVehicleToken: {
    const auto& container = op.maps_metadata_container();
    if (!container.HasExtension(dive_raved_client::MetadataExtensions::transit_vehicle_metadata)) {
      return false;
    }
    return container.GetExtension(dive_raved_client::MetadataExtensions::transit_vehicle_metadata)
               .vehicle_token() == identifier.vehicle_token();
  }
  case LabelIdentifier::kPlacemarkWaypointSource: {
    if (!op.HasExtension(interactivity_metadata)) return false;
    return static_cast<uint64_t>(
               op.GetExtension(interactivity_metadata).placemark_metadata().waypoint_source()) ==
           identifier.placemark_waypoint_source();
  }
  default:
    // Identifier kinds without a case above, and an identifier with nothing set, match no op; such
    // a selection can only be found by its bundle.
    return false;
  }
}

bool IsSelectedTransitVehicle(const LabelRenderOp& op) {
  return op.HasExtension(interactivity_metadata) &&
         op.GetExtension(interactivity_metadata).is_selected_transit_vehicle();
}

bool IsAreaEntity(const LabelRenderOp& op) {
  if (!op.HasExtension(dive_raved_client::entity_metadata_for_label)) return false;
  const auto& metadata = op.GetExtension(dive_raved_client::entity_metadata_for_label);
  return metadata.has_entity() && metadata.entity().entity_class() == 1;
}

namespace {

bool FirstPrimaryElementHasText(const RenderOpInfo& info) {
  const auto elements = info.GetPrimaryElements();
  return !elements.empty() && elements[0].has_text();
}

}  // namespace

bool ShouldInjectSelectedPinIcon(const RenderOpInfo& info, const SelectedLabel& selected,
                                 const dive_raved_client::LabelStyle* style) {
  // An area entity gets the pin only when its style is given and switched off. A missing op is
  // tested first, which also guards the dereference on the next line.
  const bool eligible = info.label_render_op() == nullptr ||
                        !IsAreaEntity(*info.label_render_op()) ||
                        (style != nullptr && style->off());
  if (!eligible || selected.light_selection()) return false;
  return FirstPrimaryElementHasText(info);
}

bool ShouldInjectSelectedPinIconByFallbackStyle(const RenderOpInfo& info,
                                                const SelectedLabel& selected) {
  return FirstPrimaryElementHasText(info) && selected.fallback_selected_styles_size() > 0;
}

std::optional<SelectedLabelStyle>
GetFallbackSelectedLabelStyleFromSelectedLabelProto(const SelectedLabel& selected) {
  if (selected.fallback_selected_styles_size() != 4) return std::nullopt;
  SelectedLabelStyle styles;
  // The proto list is positional: entry 0 goes to the non-text element, 1 to the title, 2 to other
  // text and 3 to the overall style. Reordering this array silently swaps styles.
  dive_raved_client::LabelStyle* slots[] = {&styles.non_text_element, &styles.title_text,
                                            &styles.other_text, &styles.overall};
  for (int i = 0; i < 4; ++i) {
    const auto& style = selected.fallback_selected_styles(i);
    // Only the first key zoom is used. An entry with none leaves its slot at the default style but
    // still counts towards the four.
    if (style.key_zoom_size() > 0) *slots[i] = style.key_zoom(0).label_style();
  }
  return styles;
}

}  // namespace vuvizar::labeler
