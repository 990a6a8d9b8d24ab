/*
 * Filters a list of label candidates against the host's restrictions in two passes. The first
 * merges the level lists of the indoor restrictions into shared sets; the second erases a
 * candidate as soon as one restriction matches it, unless it is the selected label. One switch
 * picks the rule for each kind of restriction, and true means hidden. The rules only read the
 * candidate's facts and metadata, so the order of the restrictions does not change the result.
 */
#include "maps/shared/vuvizar/labeler/internal/restrictions.h"

#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"

#include <algorithm>
#include <string_view>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;
using Lim = LabelInteractivityMetadata;
using Levels = KVTx_corex::flat_hash_set<std::string_view>;

// The level sets of every indoor restriction together.
struct IndoorLevels {
  // The sets hold views into the restrictions' own strings, so they must not outlive that list or
  // be used after it changes.
  Levels visible_default;   // field 3
  Levels building;          // field 1
  Levels visible_building;  // field 4
};

bool IsCreatedByLiveView(const RenderOpInfo& info) {
  // Rank is the only mark tested. Both values count here, but the live-view restriction treats
  // 2792 apart.
  return info.Rank() == 1792 || info.Rank() == 2792;
}

uint64_t Fingerprint(const RenderOpInfo& info) {
  // Hidden label lists are compared with the second half of the id alone, so ids that differ only
  // in the first half match alike.
  return info.feature_id().second;
}

bool AnyLevelIn(const LabelRenderOp& op, const Levels& levels) {
  for (const auto& level :
       op.GetExtension(dive_raved_client::indoor_relation_label_metadata).on_level()) {
    if (levels.contains(level.feature_id())) return true;
  }
  return false;
}

bool IsRestrictedIndoors(const IndoorRestriction& r, const IndoorLevels& levels,
                         const LabelRenderOp* op) {
  // A label without indoor metadata is never hidden by an indoor restriction.
  if (op == nullptr || !op->HasExtension(dive_raved_client::indoor_relation_label_metadata)) {
    return false;
  }
  const auto& references =
      op->GetExtension(dive_raved_client::indoor_relation_label_metadata).on_level();
  // In this mode the viewed and default levels play no part: unless it is a placemark, a label
  // needs at least one level in visible_building, and one that names no level is hidden.
  if (r.restrict_to_visible_building_levels()) {
    if (op->GetExtension(interactivity_metadata).feature_case() == Lim::kPlacemarkMetadata) {
      return false;
    }
    return references.empty() || !AnyLevelIn(*op, levels.visible_building);
  }
  if (references.empty()) return r.visible_default_levels_size() > 0;
  // One level in the building set is enough to take this branch, and one equal to viewed_level is
  // enough to stay. With building levels L1 and L2 and L1 viewed, a label on L2 is hidden and one
  // on both is kept; with no viewed level both are kept.
  if (AnyLevelIn(*op, levels.building)) {
    const bool on_viewed = std::any_of(references.begin(), references.end(), [&](const auto& l) {
      return l.feature_id() == r.viewed_level();
    });
    return !on_viewed && r.has_viewed_level();
  }
  // The set is shared but the size is this restriction's own, so a restriction without default
  // levels hides nothing here. If one restriction lists D and another E, a label on D passes both.
  return !AnyLevelIn(*op, levels.visible_default) && r.visible_default_levels_size() > 0;
}

// An icon-only point label whose secondary group starts with text hides in the transit mode,
// unless something marks it as important.
bool IsRestrictedInTransitMode(const RenderOpInfo& info) {
  const LabelRenderOp* op = info.label_render_op().get();
  if (op == nullptr) return false;
  if (op->GetExtension(dive_raved_client::interactivity_metadata_for_label)
          .suitable_for_departure_board()) {
    return false;
  }
  const Lim& lim = op->GetExtension(interactivity_metadata);
  // Case and value are both tested, because a vehicle flag set to false gives no exemption.
  if ((lim.feature_case() == Lim::kIsBikesharingVehicle && lim.is_bikesharing_vehicle()) ||
      (lim.feature_case() == Lim::kIsTransitVehicle && lim.is_transit_vehicle())) {
    return false;
  }
  if (info.IsPromoted()) return false;
  if (lim.feature_case() == Lim::kPlacemarkMetadata ||
      lim.feature_case() == Lim::kPersonalPlaceMetadata) {
    return false;
  }
  if (info.IsRequired() || !op->has_point_position()) return false;
  const auto primary = info.GetPrimaryElements();
  // Only the first element of each group decides; later elements are not looked at.
  if (primary.empty() || primary[0].has_text()) return false;
  const auto secondary = info.GetSecondaryElements();
  return !secondary.empty() && secondary[0].has_text();
}

bool IsRestricted(const Restriction& r, const IndoorLevels& levels, const LabelCandidate& c) {
  const RenderOpInfo& info = c.GetRenderOpInfo();
  const bool has_world_point = info.WorldPointPosition().has_value();
  switch (r.restriction_case()) {
  case Restriction::kArMinimapDefaultRestriction: {
    // A first id half of all ones exempts the label even when its second half is listed.
    if (!has_world_point || IsCreatedByLiveView(info) || info.feature_id().first == ~0ull) {
      return false;
    }
    const auto& ids = r.ar_minimap_default_restriction().hidden_label_ids();
    return std::find(ids.begin(), ids.end(), Fingerprint(info)) != ids.end();
  }
  case Restriction::kArMinimapLiveViewRestriction: {
    if (!has_world_point) return false;
    // Labels with other ranks go whatever their id; one of rank 1792 goes only when its id is the
    // hidden one.
    if (!IsCreatedByLiveView(info)) return true;
    const auto& live = r.ar_minimap_live_view_restriction();
    return live.has_hidden_label_id() && live.hidden_label_id() == Fingerprint(info) &&
           info.Rank() != 2792;
  }
  case Restriction::kIndoorRestriction:
    return IsRestrictedIndoors(r.indoor_restriction(), levels, info.label_render_op().get());
  case Restriction::kTimelineRestriction:
    return has_world_point && info.tile_coord().has_value();
  case Restriction::kIncidentRestriction: {
    const LabelRenderOp* op = info.label_render_op().get();
    if (op == nullptr || !op->HasExtension(dive_raved_client::incident_metadata)) return false;
    const uint64_t id = op->GetExtension(dive_raved_client::incident_metadata).incident_id();
    const auto& ids = r.incident_restriction().hidden_incident_ids();
    // An id of 0 matches nothing, even a list that holds 0.
    return id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  case Restriction::kTransitRestriction:
    return IsRestrictedInTransitMode(info);
  // Kinds without a case above hide nothing.
  default:
    return false;
  }
}

}  // namespace

std::vector<LabelCandidate*>
ApplyRestrictions(std::vector<LabelCandidate*> candidates,
                  zvk::AnySpan<const Restriction> restrictions,
                  zvk::optional_ref<const SelectedLabel> selected,
                  std::optional<LabelCandidateBundleId> selected_bundle) {
  IndoorLevels levels;
  // The sets must be complete before any candidate is tested, since a level listed by a later
  // restriction can keep a label that an earlier one would hide.
  for (const Restriction& r : restrictions) {
    if (r.restriction_case() != Restriction::kIndoorRestriction) continue;
    const IndoorRestriction& indoor = r.indoor_restriction();
    levels.visible_default.insert(indoor.visible_default_levels().begin(),
                                  indoor.visible_default_levels().end());
    levels.building.insert(indoor.building_levels().begin(), indoor.building_levels().end());
    levels.visible_building.insert(indoor.visible_building_levels().begin(),
                                   indoor.visible_building_levels().end());
  }
  std::erase_if(candidates, [&](const LabelCandidate* c) {
    // Testing the selection first lets it override every restriction. Erasing drops only the
    // pointer, not the candidate.
    if (IsLabelSelected(selected, selected_bundle, c->GetRenderOpInfo())) return false;
    return std::any_of(restrictions.begin(), restrictions.end(),
                       [&](const Restriction& r) { return IsRestricted(r, levels, *c); });
  });
  return candidates;
}

}  // namespace vuvizar::labeler
