/*
 * Condenses a label message, either a whole label op or one candidate of a line label set, into
 * one parameter record and answers queries from it. The public constructors pass their arguments
 * through OpParams or LineParams, which resolve identity, style, flags and zooms, and end in a
 * constructor that checks the result. The record holds raw pointers into the source message, so it
 * also holds the shared_ptr that owns that message. From a finished info,
 * CreateAlternateRepresentation derives a sibling on the same op, while CreatePointInfoFromLine
 * builds a new op from a line candidate and takes the label op route.
 */
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"

#include "corelib/log/check.h"
#include "corelib/strings/str_cat.h"
#include "maps/shared/vuvizar/labeler/internal/model/model_util.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/dive_raved_client/render_op_metadata.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.h"
#include "schemas/tactile_directions/logged_feature.schema.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;
using dive_raved_client::LineLabelCandidate;
using dive_raved_client::LineLabelCandidateSet;

// Appearances of a promoted place, sorted for binary search. Offers, listings, features and
// travel activity ads are promoted too, but do not make a label promoted.
constexpr int kPromotedPlacesAppearances[] = {31, 37, 38, 39, 42, 43, 46, 47};

// Zooms in messages count eighths of a zoom level.
float Eighths(int32_t count) {
  // Eighths are exact in binary floating point, so 20 gives exactly 2.5 and zooms made this way
  // can be compared with ==.
  return static_cast<float>(count * 0.125);
}

// Keeps "no tile" apart from a tile at zoom 0. FindPlacementInstructionsForRepresentation shifts a
// minimum only when a tile is present.
std::optional<float> CameraZoom(const std::optional<TileCoord>& tile) {
  if (!tile) return std::nullopt;
  return tile->CameraZoom();
}

// Metadata in the container wins over the extension set directly on the op. The returned reference
// points into the message, so the op must outlive it.
const dive_raved_client::InteractivityMetadata& GetInteractivityMetadata(const LabelRenderOp& op) {
  const dive_raved_client::MapsMetadataContainer& container = op.maps_metadata_container();
  if (container.HasExtension(dive_raved_client::MetadataExtensions::interactivity_metadata)) {
    return container.GetExtension(dive_raved_client::MetadataExtensions::interactivity_metadata);
  }
  return op.GetExtension(dive_raved_client::interactivity_metadata_for_label);
}

// A map element id settles the identity alone: its fingerprint is paired with 0 and the place id
// is cleared, so metadata cannot contribute a conflicting one. Without an id, both values come
// from the metadata.
void SetIdentity(const dive_raved_client::MapElementId* id,
                 const dive_raved_client::InteractivityMetadata& metadata,
                 RenderOpInfo::Params& params) {
  if (id != nullptr) {
    params.feature_id = {0, map_element_id::GetFprintOrZero(*id)};
    params.place_id.clear();
    return;
  }
  // The fingerprint decides whether the pair is usable; a cell id without one is dropped. The
  // all-ones first half marks "no feature" and differs from the 0 used with a map element id.
  params.feature_id = metadata.has_fprint()
                          ? std::pair<uint64_t, uint64_t>{metadata.cell_id(), metadata.fprint()}
                          : std::pair<uint64_t, uint64_t>{~uint64_t{0}, 0};
  params.place_id = metadata.maps_place_identifier().place_identifier().location_mid();
}

// Bucket id 0 counts as unset and is skipped. The rest keep their message order, and repeated ids
// are not merged.
std::vector<DensityRestrictionBucket> GetDensityRestrictionBuckets(const LabelRenderOp& op) {
  std::vector<DensityRestrictionBucket> buckets;
  if (!op.HasExtension(dive_raved_client::label_density_restrictions)) return buckets;
  for (const auto& bucket :
       op.GetExtension(dive_raved_client::label_density_restrictions).bucket()) {
    if (bucket.bucket_id() != 0) buckets.push_back({bucket.bucket_id(), bucket.max_label_count()});
  }
  return buckets;
}

// Picks the first style present, in the order id, named style, index. std::monostate means that
// the op names no style at all.
StyleReference OpStyleReference(const LabelRenderOp& op) {
  if (op.has_multi_zoom_style_id()) return StyleId(op.multi_zoom_style_id());
  if (op.HasExtension(dive_raved_client::legend_named_style_for_label)) {
    return NamedStyleId(
        op.GetExtension(dive_raved_client::legend_named_style_for_label).named_style_id());
  }
  if (op.has_multi_zoom_style_index()) return StyleIndex(op.multi_zoom_style_index());
  return std::monostate();
}

// The level is compared before the kind of reference, so a candidate with index 3 in a set with
// style id 7 yields StyleIndex(3).
StyleReference LineStyleReference(const LineLabelCandidateSet& set,
                                  const LineLabelCandidate& candidate) {
  // The candidate's own choice wins over the set's.
  if (candidate.has_multi_zoom_style_id()) return StyleId(candidate.multi_zoom_style_id());
  if (candidate.has_multi_zoom_style_index()) return StyleIndex(candidate.multi_zoom_style_index());
  if (set.has_multi_zoom_style_id()) return StyleId(set.multi_zoom_style_id());
  if (set.has_multi_zoom_style_index()) return StyleIndex(set.multi_zoom_style_index());
  return std::monostate();
}

// One value serves both halves of the pair and two values fill them in order: {4} gives (0.5, 0.5)
// and {4, 12} gives (0.5, 1.5). Any other count, including none, means no padding.
std::optional<std::pair<float, float>>
LoadCloseLabelThresholdPadding(const LineLabelCandidate& candidate) {
  const auto& padding = candidate.close_label_threshold_padding();
  if (padding.size() == 1) return std::pair{Eighths(padding.Get(0)), Eighths(padding.Get(0))};
  if (padding.size() == 2) return std::pair{Eighths(padding.Get(0)), Eighths(padding.Get(1))};
  return std::nullopt;
}

// Reads all it needs from the op before handing over ownership at the end. Moving the shared_ptr
// leaves the message where it is, so pointers taken into it along the way stay valid.
RenderOpInfo::Params OpParams(std::shared_ptr<const LabelRenderOp> op, uint64_t sort_code,
                              std::optional<EpochResourcesIdentifier> epoch,
                              LabelCandidateBundleId bundle_id, int32_t bundle_index,
                              LabelCandidateId candidate_id,
                              zvk::optional_ref<const TileCoord> tile,
                              std::optional<int32_t> zoom_cutoff, RenderOpInfo::Position position,
                              std::string geo_asset_id, std::optional<OverlayId> overlay_id,
                              std::optional<KVTx_lumen::math::TQuaternion<double>> orientation,
                              std::optional<std::pair<float, float>> padding,
                              std::optional<LabelFamilyKey> family_key) {
  const LabelRenderOp* label_render_op = op.get();
  CHECK(label_render_op != nullptr);
  RenderOpInfo::Params p;
  if (op->HasExtension(dive_raved_client::logging_metadata_for_label)) {
    p.is_counterfactual = op->GetExtension(dive_raved_client::logging_metadata_for_label)
                              .feature()
                              .is_counterfactual();
  }
  p.sort_code = sort_code;
  p.epoch_resources_identifier = std::move(epoch);
  p.overlay_id = overlay_id;
  // An op with alternates is itself the representation with tag 0. An op without them gets the
  // reserved tag, which FindPlacementInstructionsForRepresentation refuses to look up.
  p.multi_representation_tag =
      op->alternate_representation_size() == 0 ? kModelNonMultiRepresentationalTag : 0;
  p.label_candidate_bundle_id = bundle_id;
  p.label_candidate_bundle_index = bundle_index;
  if (tile) p.tile_coord = *tile;
  p.zoom_cutoff = zoom_cutoff;
  p.position = std::move(position);
  p.geo_asset_id = std::move(geo_asset_id);
  // Both groups are borrowed from the op and live as long as p.label_render_op does. A null
  // secondary group means the op has none.
  p.primary_group = &op->primary();
  p.secondary_group = op->has_secondary() ? &op->secondary() : nullptr;
  p.rank = op->rank();
  p.label_flags = op->attributes();
  p.annotation_attributes.assign(op->annotation_attribute().begin(),
                                 op->annotation_attribute().end());
  p.is_promoted = RenderOpInfo::IsPromotedLabel(*op);
  p.density_restriction_buckets = GetDensityRestrictionBuckets(*op);
  p.data_bound_value_provider =
      DataBoundValueProvider(&op->data_bound_value(), candidate_id, /*icon_bytes_allowed=*/true);
  SetIdentity(op->has_map_element_id() ? &op->map_element_id() : nullptr,
              GetInteractivityMetadata(*op), p);

  // Reads p.tile_coord, so this must come after the tile has been stored above.
  const std::optional<float> t = CameraZoom(p.tile_coord);
  std::optional<std::pair<RenderOpInfo::ZoomRange, int32_t>> placement;
  if (op->representation_placement_instruction_size() != 0) {
    // Tag 0 is passed literally rather than p.multi_representation_tag, because that field may
    // hold the reserved tag, which would fail the callee's CHECK.
    placement = RenderOpInfo::FindPlacementInstructionsForRepresentation(*op, 0, t);
  }
  if (placement) {
    p.zoom_range = placement->first;
    p.representation_preference_value = placement->second;
  } else {
    // Without a usable placement instruction the window comes from the op's own offsets, which are
    // relative to the tile. A missing tile counts as zoom 0, and the preference value keeps its
    // default.
    const float z = t.value_or(0.0f);
    p.zoom_range = {
        model_util::ModelMinZoomForRenderOp(z, Eighths(op->min_additional_zoom_eighths())),
        model_util::ModelMaxZoomForRenderOp(z, Eighths(op->max_additional_zoom_eighths()))};
  }
  p.style_reference = OpStyleReference(*op);
  p.orientation = orientation;
  p.close_label_threshold_padding = padding;
  p.label_family_key = std::move(family_key);
  // Must stay the last use of op, since the shared_ptr is empty after the move.
  p.label_render_op = std::move(op);
  return p;
}

// The op attribute flags of a line candidate: do not flip (0x08), repeated (0x20), repeats
// limited (0x80).
int32_t LineCandidateFlags(const LineLabelCandidate& candidate) {
  int32_t flags = 0;
  if (!candidate.allow_flip()) flags |= 0x08;
  if (candidate.is_repeated_label()) {
    flags |= 0x20;
    // The limit matters only for a repeated label, so it is ignored otherwise. A candidate that
    // may not flip, repeats and limits its repeats gets 0x08 | 0x20 | 0x80 = 0xA8.
    if (candidate.limit_repeats()) flags |= 0x80;
  }
  return flags;
}

// Leaves zoom_range unset, because the zoom getters that it depends on are members and need a
// constructed object. The line constructor fills it in afterwards.
RenderOpInfo::Params LineParams(std::shared_ptr<const LineLabelCandidateSet> set, int32_t index,
                                RenderOpInfo::SeedPoint seed_point, uint64_t sort_code,
                                std::optional<EpochResourcesIdentifier> epoch,
                                LabelCandidateBundleId bundle_id, int32_t bundle_index,
                                zvk::optional_ref<const TileCoord> tile,
                                std::optional<int32_t> zoom_cutoff, std::string geo_asset_id,
                                std::optional<OverlayId> overlay_id,
                                std::optional<LabelFamilyKey> family_key) {
  const LineLabelCandidateSet* line_label_candidate_set = set.get();
  CHECK(line_label_candidate_set != nullptr);
  RenderOpInfo::Params p;
  // The index must lie within the set's candidates; it is used here as given.
  const LineLabelCandidate& candidate = set->candidate(index);
  // Borrowed from the set, which is moved into p at the end and keeps the candidate alive. A
  // non-null value here is also how the getters recognise a line label.
  p.line_label_candidate = &candidate;
  p.sort_code = sort_code;
  p.epoch_resources_identifier = std::move(epoch);
  p.overlay_id = overlay_id;
  p.label_candidate_bundle_id = bundle_id;
  p.label_candidate_bundle_index = bundle_index;
  if (tile) p.tile_coord = *tile;
  p.zoom_cutoff = zoom_cutoff;
  p.position = seed_point;
  p.geo_asset_id = std::move(geo_asset_id);
  p.rank = candidate.rank();
  p.label_flags = LineCandidateFlags(candidate);
  p.close_label_threshold_padding = LoadCloseLabelThresholdPadding(candidate);
  // Unlike a label op, a candidate is asked for metadata only through its container; there is no
  // second place to fall back to.
  SetIdentity(candidate.has_map_element_id() ? &candidate.map_element_id() : nullptr,
              candidate.maps_metadata_container().GetExtension(
                  dive_raved_client::MetadataExtensions::interactivity_metadata),
              p);
  p.style_reference = LineStyleReference(*set, candidate);
  p.label_family_key = std::move(family_key);
  p.line_label_candidate_set = std::move(set);
  return p;
}

}  // namespace

// Each way of building an info ends here. One source message is required because the getters read
// from it, and an info with a label op must also have a primary group to supply its elements.
RenderOpInfo::RenderOpInfo(Params params) : params_(std::move(params)) {
  CHECK(params_.label_render_op != nullptr || params_.line_label_candidate_set != nullptr);
  if (params_.label_render_op != nullptr) CHECK(params_.primary_group != nullptr);
}

RenderOpInfo::RenderOpInfo(std::shared_ptr<const LabelRenderOp> label_render_op, uint64_t sort_code,
                           std::optional<EpochResourcesIdentifier> epoch_resources_identifier,
                           LabelCandidateBundleId bundle_id, int32_t bundle_index,
                           LabelCandidateId candidate_id,
                           zvk::optional_ref<const TileCoord> tile_coord,
                           std::optional<int32_t> zoom_cutoff, Position position,
                           std::string geo_asset_id, std::optional<OverlayId> overlay_id,
                           std::optional<KVTx_lumen::math::TQuaternion<double>> orientation,
                           std::optional<std::pair<float, float>> close_label_threshold_padding,
                           std::optional<LabelFamilyKey> label_family_key)
    : RenderOpInfo(OpParams(std::move(label_render_op), sort_code,
                            std::move(epoch_resources_identifier), bundle_id, bundle_index,
                            candidate_id, tile_coord, zoom_cutoff, std::move(position),
                            std::move(geo_asset_id), overlay_id, orientation,
                            close_label_threshold_padding, std::move(label_family_key))) {}

// Delegation finishes params_ before the body runs, which the body relies on when it calls the
// zoom getters. The candidate id is accepted but not used.
RenderOpInfo::RenderOpInfo(std::shared_ptr<const LineLabelCandidateSet> set, int32_t index,
                           SeedPoint seed_point, uint64_t sort_code,
                           std::optional<EpochResourcesIdentifier> epoch_resources_identifier,
                           LabelCandidateBundleId bundle_id, int32_t bundle_index,
                           LabelCandidateId /*candidate_id*/,
                           zvk::optional_ref<const TileCoord> tile_coord,
                           std::optional<int32_t> zoom_cutoff, std::string geo_asset_id,
                           std::optional<OverlayId> overlay_id,
                           std::optional<LabelFamilyKey> label_family_key)
    : RenderOpInfo(LineParams(std::move(set), index, seed_point, sort_code,
                              std::move(epoch_resources_identifier), bundle_id, bundle_index,
                              tile_coord, zoom_cutoff, std::move(geo_asset_id), overlay_id,
                              std::move(label_family_key))) {
  // Line labels take their zoom window from their own absolute zooms.
  const float z = params_.tile_coord ? params_.tile_coord->CameraZoom() : 0.0f;
  // The getters return offsets from the tile's camera zoom, matching z. Without a tile they return
  // the absolute zoom and z is 0, so base plus offset still names the same zoom.
  params_.zoom_range = {model_util::ModelMinZoomForRenderOp(z, GetMinAdditionalZoom()),
                        model_util::ModelMaxZoomForRenderOp(z, GetMaxAdditionalZoom())};
}

// Either of two signs is enough: ad metadata with some content, or one listed appearance in the
// logging metadata. An ad extension that is present but serializes to zero bytes does not count.
bool RenderOpInfo::IsPromotedLabel(const LabelRenderOp& op) {
  if (op.HasExtension(dive_raved_client::ad_metadata) &&
      op.GetExtension(dive_raved_client::ad_metadata).ByteSizeLong() != 0) {
    return true;
  }
  if (!op.HasExtension(dive_raved_client::logging_metadata_for_label)) return false;
  for (int appearance :
       op.GetExtension(dive_raved_client::logging_metadata_for_label).feature().appearance()) {
    // The search relies on the ascending order of the array, so a new value has to be inserted in
    // its place. For example 42 matches, while 40 falls between 39 and 42 and does not.
    if (std::binary_search(std::begin(kPromotedPlacesAppearances),
                           std::end(kPromotedPlacesAppearances), appearance)) {
      return true;
    }
  }
  return false;
}

// Combines two scales into one absolute range: the entry's zooms are absolute, while the op's
// additional zooms are offsets from the tile. Returns nullopt if the op has no instructions, none
// carries the tag, or the matching one lacks a minimum zoom.
std::optional<std::pair<RenderOpInfo::ZoomRange, int32_t>>
RenderOpInfo::FindPlacementInstructionsForRepresentation(const LabelRenderOp& op,
                                                         int32_t multi_representation_tag,
                                                         std::optional<float> tile_zoom) {
  CHECK(multi_representation_tag != kModelNonMultiRepresentationalTag);
  if (op.representation_placement_instruction_size() == 0) return std::nullopt;
  const float t = tile_zoom.value_or(0.0f);
  // A maximum of 0, set or not, means no limit from the op, and 30 stands in for it. At tile zoom
  // 14, a maximum of 16 eighths caps the range at 16.
  const float cap =
      op.max_additional_zoom_eighths() != 0 ? t + Eighths(op.max_additional_zoom_eighths()) : 30.0f;
  const dive_raved_client::LabelRenderOp_LabelRepresentationZooms* entry = nullptr;
  for (const auto& zooms : op.representation_placement_instruction()) {
    // The presence test keeps an entry without a tag from passing for tag 0, the base
    // representation. The first match wins, so later entries with the same tag have no effect.
    if (zooms.has_representation_tag() && zooms.representation_tag() == multi_representation_tag) {
      entry = &zooms;
      break;
    }
  }
  if (entry == nullptr || !entry->has_min_zoom_eighths()) return std::nullopt;
  // INT32_MIN is the smallest possible value, so a missing preference never compares higher than a
  // stated one.
  const int32_t preference = entry->has_representation_preference_value()
                                 ? entry->representation_preference_value()
                                 : INT32_MIN;
  // The later of the two starts applies. At tile zoom 14 with an entry minimum of 112 eighths (14)
  // and no op offset this gives 14, which the next step lowers to 13; an op offset of 4 eighths
  // gives 14.5, which stays. At tile zoom 0 the result stays at 0.
  float min_zoom =
      std::max(Eighths(entry->min_zoom_eighths()), Eighths(op.min_additional_zoom_eighths()) + t);
  // A representation that starts exactly at the tile's zoom shows from one level earlier.
  if (tile_zoom && min_zoom == *tile_zoom) min_zoom = std::max(min_zoom - 1.0f, 0.0f);
  // The earlier of the two ends applies: with a cap of 16, an entry maximum of 144 eighths (18) is
  // cut to 16.
  const float max_zoom =
      std::min(cap, entry->has_max_zoom_eighths() ? Eighths(entry->max_zoom_eighths()) : 30.0f);
  return std::pair{ZoomRange{min_zoom, max_zoom}, preference};
}

// Builds an info for another representation of the same label, sharing the op and keeping this
// info's tile, position, bundle and sort code. An unknown tag or a missing placement is returned
// as an error, but calling this on a line label fails the CHECK.
KVTx_corex::StatusOr<RenderOpInfo>
RenderOpInfo::CreateAlternateRepresentation(int32_t multi_representation_tag) const {
  const LabelRenderOp* op = params_.label_render_op.get();
  CHECK(op != nullptr) << "alternate representations exist only for label operations";
  const dive_raved_client::LabelRenderOp_LabelRepresentation* r = nullptr;
  for (const auto& representation : op->alternate_representation()) {
    if (representation.representation_tag() == multi_representation_tag) {
      r = &representation;
      break;
    }
  }
  if (r == nullptr) {
    return KVTx_corex::InvalidArgumentError(KVTx_corex::StrCat(
        "Failed to find alternate representation for tag ", multi_representation_tag));
  }
  // Placement is looked up in the base op even when the representation brings its own op. There is
  // no fallback to the additional zooms as in OpParams; without an entry the representation cannot
  // be created.
  const std::optional<std::pair<ZoomRange, int32_t>> placement =
      FindPlacementInstructionsForRepresentation(*op, multi_representation_tag,
                                                 CameraZoom(params_.tile_coord));
  if (!placement) {
    return KVTx_corex::InvalidArgumentError(KVTx_corex::StrCat(
        "Failed to find placement instruction for representation ", multi_representation_tag));
  }
  // The representation's own op, when it has one, overrides the base op's metadata.
  const LabelRenderOp* holder = r->has_extensions_holder() ? &r->extensions_holder() : nullptr;
  // The choice is for the whole op, not field by field. If the representation's own op lacks
  // logging metadata, the counterfactual flag keeps its default and is not taken from the base op.
  const LabelRenderOp& metadata_op = holder != nullptr ? *holder : *op;

  Params p;
  // Sharing ownership of the base op keeps r, its groups and holder alive, since all of them lie
  // inside that message.
  p.label_render_op = params_.label_render_op;
  if (metadata_op.HasExtension(dive_raved_client::logging_metadata_for_label)) {
    p.is_counterfactual = metadata_op.GetExtension(dive_raved_client::logging_metadata_for_label)
                              .feature()
                              .is_counterfactual();
  }
  p.is_promoted = IsPromotedLabel(metadata_op);
  p.sort_code = params_.sort_code;
  p.epoch_resources_identifier = params_.epoch_resources_identifier;
  p.overlay_id = params_.overlay_id;
  p.multi_representation_tag = multi_representation_tag;
  p.label_candidate_bundle_id = params_.label_candidate_bundle_id;
  p.label_candidate_bundle_index = params_.label_candidate_bundle_index;
  p.tile_coord = params_.tile_coord;
  p.zoom_cutoff = params_.zoom_cutoff;
  p.position = params_.position;
  p.geo_asset_id = params_.geo_asset_id;
  p.primary_group = &r->primary();
  p.secondary_group = r->has_secondary() ? &r->secondary() : nullptr;
  p.rank = r->rank();
  p.label_flags = r->attributes();
  p.zoom_range = placement->first;
  p.representation_preference_value = placement->second;
  p.annotation_attributes.assign(r->annotation_attribute().begin(),
                                 r->annotation_attribute().end());
  const bool holder_has_metadata =
      holder != nullptr &&
      holder->HasExtension(dive_raved_client::interactivity_metadata_for_label);
  // The null id makes the identity come from interactivity metadata, even if the base op has a map
  // element id. The representation's own extension is preferred, then the base op's usual lookup.
  SetIdentity(nullptr,
              holder_has_metadata
                  ? holder->GetExtension(dive_raved_client::interactivity_metadata_for_label)
                  : GetInteractivityMetadata(*op),
              p);
  // Restrictions add up rather than override: the base op's buckets come first and the
  // representation's follow, so a bucket id can appear twice.
  p.density_restriction_buckets = GetDensityRestrictionBuckets(*op);
  if (holder != nullptr) {
    std::vector<DensityRestrictionBucket> more = GetDensityRestrictionBuckets(*holder);
    p.density_restriction_buckets.insert(p.density_restriction_buckets.end(), more.begin(),
                                         more.end());
  }
  // The default instance stands in for a missing op so that the extension test below needs no null
  // check. It also keeps the base op's named style from being inherited.
  const LabelRenderOp& style_op = holder != nullptr ? *holder : LabelRenderOp::default_instance();
  // Same order of preference as OpStyleReference: id, named style, index. If none is present,
  // style_reference keeps its default value.
  if (r->has_multi_zoom_style_id()) {
    p.style_reference = StyleId(r->multi_zoom_style_id());
  } else if (style_op.HasExtension(dive_raved_client::legend_named_style_for_label)) {
    p.style_reference = NamedStyleId(
        style_op.GetExtension(dive_raved_client::legend_named_style_for_label).named_style_id());
  } else if (r->has_multi_zoom_style_index()) {
    p.style_reference = StyleIndex(r->multi_zoom_style_index());
  }
  p.representation_op = holder;
  p.data_bound_value_provider = params_.data_bound_value_provider;
  p.label_family_key = params_.label_family_key;
  return RenderOpInfo(std::move(p));
}

// The pointer refers into the source message and must not outlive it. Null means that neither kind
// of source carries an id.
const dive_raved_client::MapElementId* RenderOpInfo::map_element_id() const {
  if (params_.label_render_op && params_.label_render_op->has_map_element_id()) {
    return &params_.label_render_op->map_element_id();
  }
  if (params_.line_label_candidate && params_.line_label_candidate->has_map_element_id()) {
    return &params_.line_label_candidate->map_element_id();
  }
  return nullptr;
}

// A point may be given directly or through the geometry description, in local or ECEF coordinates;
// one of the three is enough.
bool RenderOpInfo::HasPointPosition() const {
  const LabelRenderOp* op = params_.label_render_op.get();
  if (op == nullptr) return false;
  if (op->has_point_position()) return true;
  const dive_raved_client::GeometryDescription& g = op->geometry_description();
  return g.local_point_xyz_size() != 0 || g.ecef_point_xyz_size() != 0;
}

// Covers only the directly given point. When HasPointPosition is true because of the geometry
// description alone, the message returned here is empty.
const dive_raved_client::AbsoluteLabelPosition& RenderOpInfo::GetPointPosition() const {
  if (params_.label_render_op) return params_.label_render_op->point_position();
  return dive_raved_client::AbsoluteLabelPosition::default_instance();
}

bool RenderOpInfo::HasLinePosition() const {
  if (params_.line_label_candidate_set) return true;
  return params_.label_render_op && params_.label_render_op->has_line_position();
}

// For a label built from a candidate set this returns the empty default, although HasLinePosition
// is true; the line's geometry belongs to the set.
const dive_raved_client::PolylineLabelPosition& RenderOpInfo::GetLinePosition() const {
  if (params_.label_render_op) return params_.label_render_op->line_position();
  return dive_raved_client::PolylineLabelPosition::default_instance();
}

// A line candidate has exactly one element, shown as a span of length one, and has no primary
// group. The spans do not own their elements, which belong to the source message.
zvk::AnySpan<const dive_raved_client::LabelElement> RenderOpInfo::GetPrimaryElements() const {
  if (params_.line_label_candidate) {
    return zvk::AnySpan<const dive_raved_client::LabelElement>::Single(
        params_.line_label_candidate->element());
  }
  if (params_.primary_group == nullptr) return {};
  return zvk::AnySpan<const dive_raved_client::LabelElement>(params_.primary_group->element());
}

zvk::AnySpan<const dive_raved_client::LabelElement> RenderOpInfo::GetSecondaryElements() const {
  if (params_.secondary_group == nullptr) return {};
  return zvk::AnySpan<const dive_raved_client::LabelElement>(params_.secondary_group->element());
}

bool RenderOpInfo::HasSecondaryRelativePosition() const {
  return params_.label_render_op && params_.label_render_op->has_secondary_relative_position();
}

// Line labels get a fixed default here, so a caller that must tell it from a stated value should
// ask HasSecondaryRelativePosition first.
dive_raved_client::LabelRenderOp_TiePointPosition
RenderOpInfo::GetSecondaryRelativePosition() const {
  if (params_.label_render_op) return params_.label_render_op->secondary_relative_position();
  return dive_raved_client::LabelRenderOp_TiePointPosition_CenterLeftToCenterRight;
}

RenderOpInfo::ZOrder RenderOpInfo::RenderingZOrder() const {
  if (!params_.label_render_op) return {};
  return {params_.label_render_op->z_grade(), params_.label_render_op->z_within_grade()};
}

// Labels placed along a line have no single world point. That covers every info built from a
// candidate set, even though its position holds a seed point.
std::optional<RenderOpInfo::Vec3d> RenderOpInfo::WorldPointPosition() const {
  if (!params_.label_render_op || params_.label_render_op->has_line_position()) {
    return std::nullopt;
  }
  if (const Vec3d* p = std::get_if<Vec3d>(&params_.position)) return *p;
  if (const SeedPoint* s = std::get_if<SeedPoint>(&params_.position)) return s->world_position;
  return std::nullopt;
}

// Takes effect only for a label op that already has a position and whose geometry is snapped or
// projected; otherwise the call is silently ignored. A stored SeedPoint is replaced by the bare
// vector, so its other data is lost.
void RenderOpInfo::SetWorldPointPosition(const Vec3d& p) {
  const LabelRenderOp* op = params_.label_render_op.get();
  if (std::holds_alternative<std::monostate>(params_.position) || op == nullptr) return;
  // Strategy 0 counts as no snapping, so the mere presence of the parameters is not enough. The
  // same holds for projection below.
  const bool snapped =
      op->has_geometry_snap_parameters() && op->geometry_snap_parameters().strategy() != 0;
  const bool projected = op->has_geometry_projection_parameters() &&
                         op->geometry_projection_parameters().strategy() != 0;
  if (snapped || projected) params_.position = p;
}

// A candidate stores an absolute tile zoom, so it is converted to camera zoom and the tile's own
// zoom is subtracted. If 132 eighths converts to camera zoom 16.5, a tile at 14 gives 2.5, and a
// tile at 17 gives 0 through the clamp. A label op's value is already an offset and is returned
// without clamping.
float RenderOpInfo::GetMinAdditionalZoom() const {
  if (params_.line_label_candidate) {
    float a = Eighths(params_.line_label_candidate->min_zoom_eighths());
    if (params_.tile_coord) {
      a = TileCoord::TileZoomToCameraZoom(a, params_.tile_coord->type()) -
          params_.tile_coord->CameraZoom();
    }
    return std::max(a, 0.0f);
  }
  if (params_.label_render_op)
    return Eighths(params_.label_render_op->min_additional_zoom_eighths());
  return 0;
}

// Mirrors GetMinAdditionalZoom. A result of 0 can mean an unset maximum or one at or below the
// tile's zoom; HasMaxAdditionalZoom tells whether the field was set.
float RenderOpInfo::GetMaxAdditionalZoom() const {
  if (params_.line_label_candidate) {
    float a = Eighths(params_.line_label_candidate->max_zoom_eighths());
    if (params_.tile_coord) {
      a = TileCoord::TileZoomToCameraZoom(a, params_.tile_coord->type()) -
          params_.tile_coord->CameraZoom();
    }
    return std::max(a, 0.0f);
  }
  if (params_.label_render_op)
    return Eighths(params_.label_render_op->max_additional_zoom_eighths());
  return 0;
}

bool RenderOpInfo::HasMaxAdditionalZoom() const {
  if (params_.line_label_candidate) return params_.line_label_candidate->has_max_zoom_eighths();
  if (params_.label_render_op) return params_.label_render_op->has_max_additional_zoom_eighths();
  return false;
}

// An alternate representation still gets the base op's container, as its own op is not consulted
// here.
const dive_raved_client::MapsMetadataContainer& RenderOpInfo::GetMapsMetadataContainer() const {
  if (params_.label_render_op) return params_.label_render_op->maps_metadata_container();
  if (params_.line_label_candidate) return params_.line_label_candidate->maps_metadata_container();
  return dive_raved_client::MapsMetadataContainer::default_instance();
}

// Copies what a point label needs from the candidate into a new op, so the result does not depend
// on the set's lifetime. It counts as a label op from then on: the getters see no line candidate.
RenderOpInfo RenderOpInfo::CreatePointInfoFromLine(
    const dive_raved_client::LineLabelCandidateSet& set, int32_t index, uint64_t sort_code,
    std::optional<EpochResourcesIdentifier> epoch_resources_identifier,
    LabelCandidateBundleId bundle_id, int32_t bundle_index, LabelCandidateId candidate_id,
    zvk::optional_ref<const TileCoord> tile_coord, std::optional<int32_t> zoom_cutoff,
    SeedPoint seed_point, std::string geo_asset_id, std::optional<OverlayId> overlay_id,
    std::optional<LabelFamilyKey> label_family_key,
    std::optional<KVTx_lumen::math::TQuaternion<double>> orientation) {
  CHECK(index >= 0 && index < set.candidate_size()) << "index";
  auto op = std::make_shared<LabelRenderOp>();
  op->mutable_primary();
  const LineLabelCandidate& c = set.candidate(index);
  *op->mutable_primary()->add_element() = c.element();
  // Creating the empty message is what makes HasPointPosition true. The actual location travels
  // separately, in the seed point passed to the constructor.
  op->mutable_point_position();
  if (c.has_rank()) op->set_rank(c.rank());
  if (c.has_maps_metadata_container()) {
    *op->mutable_maps_metadata_container() = c.maps_metadata_container();
  }
  for (const auto& value : c.data_bound_value()) *op->add_data_bound_value() = value;
  // Absolute eighths become eighths past the tile's integer zoom.
  const float tile_zoom = tile_coord ? std::trunc(tile_coord->CameraZoom()) : 0.0f;
  // With a tile at camera zoom 14.5 the base is 14, so 132 eighths that convert to zoom 16.5
  // become (16.5 - 14) * 8 = 20. A zoom below the base gives a negative offset. Without a tile the
  // base is 0 and the value comes back unchanged.
  const auto relative = [&](int32_t eighths) {
    float zoom = Eighths(eighths);
    if (tile_coord) zoom = TileCoord::TileZoomToCameraZoom(zoom, tile_coord->type());
    return static_cast<int32_t>(std::trunc((zoom - tile_zoom) * 8));
  };
  // Copied only when present, so that HasMaxAdditionalZoom on the new info still reports whether
  // the candidate had a maximum.
  if (c.has_min_zoom_eighths()) op->set_min_additional_zoom_eighths(relative(c.min_zoom_eighths()));
  if (c.has_max_zoom_eighths()) op->set_max_additional_zoom_eighths(relative(c.max_zoom_eighths()));
  if (c.has_map_element_id()) *op->mutable_map_element_id() = c.map_element_id();
  // The condition is true exactly when the flags are nonzero, so a plain candidate leaves the
  // attributes unset.
  if (!c.allow_flip() || c.is_repeated_label()) op->set_attributes(LineCandidateFlags(c));
  if (c.has_multi_zoom_style_id()) {
    op->set_multi_zoom_style_id(c.multi_zoom_style_id());
  } else if (c.has_multi_zoom_style_index()) {
    op->set_multi_zoom_style_index(c.multi_zoom_style_index());
  }
  const auto& geometry = set.geometry();
  // At most one of the two is copied, and snapping wins. With a nonzero strategy, either one lets
  // SetWorldPointPosition move the label later.
  if (geometry.has_geometry_snap_parameters()) {
    *op->mutable_geometry_snap_parameters() = geometry.geometry_snap_parameters();
  } else if (geometry.has_geometry_projection_parameters()) {
    *op->mutable_geometry_projection_parameters() = geometry.geometry_projection_parameters();
  }
  // The set's style may be used only if the candidate gave none. OpStyleReference prefers an id to
  // an index, so adding the set's id next to a candidate's index would override the candidate's
  // choice.
  if (!op->has_multi_zoom_style_id() && !op->has_multi_zoom_style_index()) {
    if (set.has_multi_zoom_style_id()) {
      op->set_multi_zoom_style_id(set.multi_zoom_style_id());
    } else if (set.has_multi_zoom_style_index()) {
      op->set_multi_zoom_style_index(set.multi_zoom_style_index());
    }
  }
  // OpParams derives identity, flags and zoom range again from the new op. The padding has to be
  // passed separately because OpParams does not read it from the op.
  return RenderOpInfo(std::move(op), sort_code, std::move(epoch_resources_identifier), bundle_id,
                      bundle_index, candidate_id, tile_coord, zoom_cutoff, Position(seed_point),
                      std::move(geo_asset_id), overlay_id, orientation,
                      LoadCloseLabelThresholdPadding(c), std::move(label_family_key));
}

}  // namespace vuvizar::labeler
