#pragma once

// vuvizar::labeler::RenderOpInfo: the engine's cached view of one label source: a label
// operation of a candidate bundle, or one line-label candidate of a candidate set. Placement,
// culling, ordering, annotation, style lookup and emission read the label's rank, flags, zoom
// window, representation preference, promotion and counterfactual marks, style reference,
// identity and density buckets from here instead of from the message. The facts are derived
// once, at construction; only SetWorldPointPosition changes an info afterwards.
//
// The info shares ownership of its operation or candidate set; its raw pointers (groups, the
// line candidate, the data-bound values) point into that shared message, which does not
// change while it belongs to a bundle. Missing sub-messages read as their default instances.
// A null operation or set is a programming error (fatal check).
//
// Labeling thread only; a movable value owned by its candidate.

#include "corelib/status/statusor.h"
#include "geometry/lumen/tquaternion.h"
#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/tile_coord.h"
#include "maps/shared/vuvizar/labeler/internal/model/data_bound_value_provider.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/dive_raved_client/map_element_id.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "util/zvk/any_span.h"
#include "util/zvk/optional_ref.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vuvizar::labeler {

// Label render ops with no alternate representations carry this tag.
inline constexpr int32_t kModelNonMultiRepresentationalTag = -1;

struct DensityRestrictionBucket {
  int32_t bucket_id = 0;  // never 0
  int32_t max_labels = 0;
  friend bool operator==(const DensityRestrictionBucket&,
                         const DensityRestrictionBucket&) = default;
};

// A style named by id, by named-style number, or by index into the tile's style list.
using StyleReference = std::variant<std::monostate, StyleId, NamedStyleId, StyleIndex>;

// Carried, never looked into: 16 bytes copied as they are.
struct LineLabelCandidateId {
  uint64_t words[2] = {0, 0};
  friend bool operator==(const LineLabelCandidateId&, const LineLabelCandidateId&) = default;
};

// How a label family member is known to the family style lookup; the epoch, when absent, is
// the style tracker's current one.
struct LabelFamilyKey {
  std::variant<dive_raved_client::MapElementId, LineLabelCandidateId> identity;
  std::optional<EpochResourcesIdentifier> epoch;
};

class RenderOpInfo {
 public:
  using Vec3d = KVTx_lumen::math::TVec3<double>;

  struct ZoomRange {
    float min_zoom = 0;
    float max_zoom = 0;
    friend bool operator==(const ZoomRange&, const ZoomRange&) = default;
  };
  struct ZOrder {
    int32_t z_grade = 0;
    uint32_t z_within_grade = 0;
    friend bool operator==(const ZOrder&, const ZOrder&) = default;
  };
  // A point on a line label's geometry, filled by line-candidate creation.
  struct SeedPoint {
    float distance_along = 0;
    float second = 0;
    // 1 centre, 2 content starts at the seed, 3 content ends at the seed.
    int32_t anchor = 1;
    int32_t segment_index = 0;
    Vec3d world_position;
  };
  using Position = std::variant<std::monostate, Vec3d, SeedPoint>;

  struct Params {
    std::shared_ptr<const dive_raved_client::LabelRenderOp> label_render_op;
    std::shared_ptr<const dive_raved_client::LineLabelCandidateSet> line_label_candidate_set;
    const dive_raved_client::LineLabelCandidate* line_label_candidate = nullptr;
    bool is_counterfactual = false;
    uint64_t sort_code = 0;
    std::optional<EpochResourcesIdentifier> epoch_resources_identifier;
    std::optional<OverlayId> overlay_id;
    int32_t multi_representation_tag = kModelNonMultiRepresentationalTag;
    LabelCandidateBundleId label_candidate_bundle_id{0};
    int32_t label_candidate_bundle_index = 0;
    std::optional<TileCoord> tile_coord;
    std::optional<int32_t> zoom_cutoff;
    Position position;
    std::string geo_asset_id;
    const dive_raved_client::LabelGroup* primary_group = nullptr;
    const dive_raved_client::LabelGroup* secondary_group = nullptr;
    int32_t rank = 0;
    ZoomRange zoom_range;
    int32_t representation_preference_value = INT32_MIN;
    int32_t label_flags = 0;
    std::vector<dive_raved_client::AnnotationAttribute> annotation_attributes;
    bool is_promoted = false;
    // The second word is the fingerprint.
    std::pair<uint64_t, uint64_t> feature_id{0, 0};
    std::string place_id;
    std::vector<DensityRestrictionBucket> density_restriction_buckets;
    StyleReference style_reference;
    const dive_raved_client::LabelRenderOp* representation_op = nullptr;
    DataBoundValueProvider data_bound_value_provider;
    std::optional<KVTx_lumen::math::TQuaternion<double>> orientation;
    std::optional<std::pair<float, float>> close_label_threshold_padding;
    std::optional<LabelFamilyKey> label_family_key;
  };

  explicit RenderOpInfo(Params params);
  // From a label operation of a bundle.
  RenderOpInfo(std::shared_ptr<const dive_raved_client::LabelRenderOp> label_render_op,
               uint64_t sort_code,
               std::optional<EpochResourcesIdentifier> epoch_resources_identifier,
               LabelCandidateBundleId bundle_id, int32_t bundle_index,
               LabelCandidateId candidate_id, zvk::optional_ref<const TileCoord> tile_coord,
               std::optional<int32_t> zoom_cutoff, Position position, std::string geo_asset_id,
               std::optional<OverlayId> overlay_id,
               std::optional<KVTx_lumen::math::TQuaternion<double>> orientation,
               std::optional<std::pair<float, float>> close_label_threshold_padding,
               std::optional<LabelFamilyKey> label_family_key);
  // From candidate `index` of a line-label candidate set (the index must be in range).
  RenderOpInfo(std::shared_ptr<const dive_raved_client::LineLabelCandidateSet> set, int32_t index,
               SeedPoint seed_point, uint64_t sort_code,
               std::optional<EpochResourcesIdentifier> epoch_resources_identifier,
               LabelCandidateBundleId bundle_id, int32_t bundle_index,
               LabelCandidateId candidate_id, zvk::optional_ref<const TileCoord> tile_coord,
               std::optional<int32_t> zoom_cutoff, std::string geo_asset_id,
               std::optional<OverlayId> overlay_id, std::optional<LabelFamilyKey> label_family_key);

  RenderOpInfo(RenderOpInfo&&) = default;
  RenderOpInfo& operator=(RenderOpInfo&&) = default;

  // The info of the op's alternate representation `multi_representation_tag`: the same op,
  // drawn with that representation's groups, rank, flags, zoom window and style. Only for
  // op-based infos. InvalidArgument when the op has no such representation or no placement
  // instruction for it.
  KVTx_corex::StatusOr<RenderOpInfo>
  CreateAlternateRepresentation(int32_t multi_representation_tag) const;

  // A point-label info for candidate `index` of a line-label candidate set drawn at `seed`: an
  // op synthesised around the candidate's element, with its rank, zoom window (relative to the
  // tile's zoom), flags, metadata, values and style. `index` must be within the set.
  static RenderOpInfo CreatePointInfoFromLine(
      const dive_raved_client::LineLabelCandidateSet& set, int32_t index, uint64_t sort_code,
      std::optional<EpochResourcesIdentifier> epoch_resources_identifier,
      LabelCandidateBundleId bundle_id, int32_t bundle_index, LabelCandidateId candidate_id,
      zvk::optional_ref<const TileCoord> tile_coord, std::optional<int32_t> zoom_cutoff,
      SeedPoint seed_point, std::string geo_asset_id, std::optional<OverlayId> overlay_id,
      std::optional<LabelFamilyKey> label_family_key,
      std::optional<KVTx_lumen::math::TQuaternion<double>> orientation);

  // Promoted: a non-empty ad, or a promoted place appearance in the op's logging metadata.
  static bool IsPromotedLabel(const dive_raved_client::LabelRenderOp& op);
  // The zoom window and preference that the representation-zooms entry for `tag` gives;
  // none when the op has no entries, none for the tag, or the entry has no minimum.
  static std::optional<std::pair<ZoomRange, int32_t>>
  FindPlacementInstructionsForRepresentation(const dive_raved_client::LabelRenderOp& op,
                                             int32_t tag, std::optional<float> tile_zoom);

  const dive_raved_client::MapElementId* map_element_id() const;

  bool IsRequired() const { return (params_.label_flags & 0x01) != 0; }
  bool AllowPrimaryOverlaps() const { return (params_.label_flags & 0x02) != 0; }
  bool CanFlip() const { return (params_.label_flags & 0x08) == 0; }
  bool IsSecondaryOptional() const { return (params_.label_flags & 0x10) != 0; }
  bool IsRepeated() const { return (params_.label_flags & 0x20) != 0; }
  bool LimitRepeats() const { return (params_.label_flags & 0x80) != 0; }
  int32_t label_flags() const { return params_.label_flags; }

  bool HasPointPosition() const;
  const dive_raved_client::AbsoluteLabelPosition& GetPointPosition() const;
  bool HasLinePosition() const;
  const dive_raved_client::PolylineLabelPosition& GetLinePosition() const;
  const dive_raved_client::LabelGroup* GetPrimaryGroup() const { return params_.primary_group; }
  const dive_raved_client::LabelGroup* GetSecondaryGroup() const { return params_.secondary_group; }
  zvk::AnySpan<const dive_raved_client::LabelElement> GetPrimaryElements() const;
  zvk::AnySpan<const dive_raved_client::LabelElement> GetSecondaryElements() const;
  bool HasSecondaryRelativePosition() const;
  dive_raved_client::LabelRenderOp_TiePointPosition GetSecondaryRelativePosition() const;

  bool IsCounterfactual() const { return params_.is_counterfactual; }
  // The low 16 bits of the rank, sign-extended.
  int16_t Rank() const { return static_cast<int16_t>(params_.rank); }
  bool IsPromoted() const { return params_.is_promoted; }
  ZOrder RenderingZOrder() const;
  uint64_t SortCode() const { return params_.sort_code; }
  int32_t RepresentationPreferenceValue() const { return params_.representation_preference_value; }
  zvk::AnySpan<const DensityRestrictionBucket> DensityRestrictionBuckets() const {
    return zvk::AnySpan<const DensityRestrictionBucket>(params_.density_restriction_buckets);
  }
  bool HasDensityRestrictions() const { return !params_.density_restriction_buckets.empty(); }
  std::optional<Vec3d> WorldPointPosition() const;
  // Moves a snapped or projected point label to `p`; nothing for other labels.
  void SetWorldPointPosition(const Vec3d& p);
  const std::vector<dive_raved_client::AnnotationAttribute>& GetAnnotationAttributes() const {
    return params_.annotation_attributes;
  }
  ZoomRange GetZoomRange() const { return params_.zoom_range; }
  float GetMinAdditionalZoom() const;
  float GetMaxAdditionalZoom() const;
  bool HasMaxAdditionalZoom() const;
  const dive_raved_client::MapsMetadataContainer& GetMapsMetadataContainer() const;
  int32_t GetLabelCandidateBundleIndex() const { return params_.label_candidate_bundle_index; }
  int32_t MultiRepresentationTag() const { return params_.multi_representation_tag; }

  const std::shared_ptr<const dive_raved_client::LabelRenderOp>& label_render_op() const {
    return params_.label_render_op;
  }
  const std::shared_ptr<const dive_raved_client::LineLabelCandidateSet>&
  line_label_candidate_set() const {
    return params_.line_label_candidate_set;
  }
  const dive_raved_client::LineLabelCandidate* line_label_candidate() const {
    return params_.line_label_candidate;
  }
  const std::optional<OverlayId>& overlay_id() const { return params_.overlay_id; }
  const std::optional<TileCoord>& tile_coord() const { return params_.tile_coord; }
  const std::optional<int32_t>& zoom_cutoff() const { return params_.zoom_cutoff; }
  const Position& position() const { return params_.position; }
  const std::string& geo_asset_id() const { return params_.geo_asset_id; }
  const std::pair<uint64_t, uint64_t>& feature_id() const { return params_.feature_id; }
  const std::string& place_id() const { return params_.place_id; }
  const StyleReference& style_reference() const { return params_.style_reference; }
  const dive_raved_client::LabelRenderOp* representation_op() const {
    return params_.representation_op;
  }
  const DataBoundValueProvider& data_bound_value_provider() const {
    return params_.data_bound_value_provider;
  }
  const std::optional<KVTx_lumen::math::TQuaternion<double>>& orientation() const {
    return params_.orientation;
  }
  const std::optional<std::pair<float, float>>& close_label_threshold_padding() const {
    return params_.close_label_threshold_padding;
  }
  const std::optional<LabelFamilyKey>& label_family_key() const { return params_.label_family_key; }
  const std::optional<EpochResourcesIdentifier>& epoch_resources_identifier() const {
    return params_.epoch_resources_identifier;
  }
  LabelCandidateBundleId label_candidate_bundle_id() const {
    return params_.label_candidate_bundle_id;
  }

 private:
  Params params_;
};

}  // namespace vuvizar::labeler
