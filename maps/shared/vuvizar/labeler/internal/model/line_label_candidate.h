#pragma once

// vuvizar::labeler::LineLabelCandidate: a label whose content runs along a world polyline (a
// road name, a line icon). Its layout tree is rebuilt only for a new epoch, style set or
// integer zoom (or a ready icon); every pass its updater projects the line and fits the content
// (line_label_geometry.h), and the last flip decision feeds the next pass's flip hysteresis.
// A line label has no secondary group.
//
// Owned by its bundle; labeling thread only.

#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node.h"
#include "maps/shared/vuvizar/labeler/internal/model/line_label_geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vuvizar::labeler {

class PlacedLabelIdTracker;
struct LabelCandidatesData;
struct LabelOpBundle;
struct TileLabelOpBundle;
struct WorldLabelOpBundle;

// Candidate creation. Each created candidate takes the counter's current id (and the counter
// moves on); its placed-label id comes from the tracker, looked up by op for op-based labels
// and fresh for line-set entries. Errors leave no candidate behind, but ids and placed-label
// ids already taken stay taken. `options` must not be null (checked).
//
// A bundle's op becomes a point candidate when it has an absolute position or local point
// coordinates, else a line candidate when it has a line position; a tile bundle's line set
// becomes one candidate for its first entry at the middle of the line. On success the vector
// holds exactly one candidate.
KVTx_corex::StatusOr<std::vector<std::unique_ptr<LabelCandidate>>>
CreateTileBasedLabelCandidate(const LabelerOptions* options, IdCounter<LabelCandidateId>& ids,
                              PlacedLabelIdTracker& placed_label_ids, TileLabelOpBundle bundle);
// As above for world-positioned ops: no tile, no zoom cutoff, no line sets, and a line that
// unpacks to fewer than two points is still a line candidate.
KVTx_corex::StatusOr<std::vector<std::unique_ptr<LabelCandidate>>>
CreateWorldBasedLabelCandidate(const LabelerOptions* options, IdCounter<LabelCandidateId>& ids,
                               PlacedLabelIdTracker& placed_label_ids, WorldLabelOpBundle bundle);

// The candidate of entry `candidate_index` of a line set, at `seed` on `world_polyline`: by
// the entry's kind a point candidate at the seed (0), a line candidate (1), or a point
// candidate laid flat along the seed's segment (2).
KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>> CreateOneLineLabelCandidateFromSet(
    const LabelerOptions* options, IdCounter<LabelCandidateId>& ids,
    PlacedLabelIdTracker& placed_label_ids, const LabelCandidatesData& data, int32_t bundle_index,
    std::shared_ptr<const dive_raved_client::LineLabelCandidateSet> set,
    std::vector<Vec3d> world_polyline, int32_t candidate_index, const RenderOpInfo::SeedPoint& seed,
    std::optional<LabelFamilyKey> label_family_key);

// A point candidate for the bundle's op at `world_position`, ordered by that point.
KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
CreatePointLabelCandidate(const LabelerOptions* options, LabelCandidateId id,
                          PlacedLabelId placed_label_id, const LabelOpBundle& bundle,
                          const std::optional<TileCoord>& tile, std::optional<int32_t> zoom_cutoff,
                          const Vec3d& world_position,
                          std::optional<KVTx_lumen::math::TQuaternion<double>> rotation);

// A line candidate for the bundle's op along `world_polyline`, anchored and ordered by the
// point halfway along it.
KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>> CreateLineLabelCandidateFromOp(
    const LabelerOptions* options, LabelCandidateId id, PlacedLabelId placed_label_id,
    const LabelOpBundle& bundle, const std::optional<TileCoord>& tile,
    std::optional<int32_t> zoom_cutoff, std::vector<Vec3d> world_polyline);

// The order key of a label at world point p: ((x + c) + (y + c) c) + (((z + c) c + c) c) with
// c = 2017, truncated, negative values folded onto -k - 1.
uint64_t LabelSortCode(const Vec3d& p);

// The layout tree of a line label (BuildLineLabelNodeFromLabelRenderOpInfo) as a node.
std::unique_ptr<LabelNode> BuildLineLabelNode(const RenderOpInfo& info,
                                              const LabelingParams& params,
                                              const EpochResourcesIdentifier& epoch, bool& is_icon);

class LineLabelCandidate final : public LabelCandidate {
 public:
  using ScreenBoundUpdater = std::function<void(
      const LabelerOptions&, const std::vector<Vec3d>&, const camera::ProjectionCallbacks&,
      const RenderOpInfo&, float width, float height, float offset, bool is_icon, int look_back,
      LineLabelFlipStrategy, std::optional<bool> previous_flip, LineLabelScreenBoundInfo&)>;
  using LabelNodeBuilder = std::function<std::unique_ptr<LabelNode>(
      const RenderOpInfo&, const LabelingParams&, const EpochResourcesIdentifier&, bool& is_icon)>;

  struct Options {
    // A line candidate straight from a tile counts as a copy of candidate 0.
    AnnotationSource annotation_source{0, std::nullopt, std::nullopt};
    std::optional<LabelCandidateId> primary_representation_id;
    std::optional<uint64_t> annotation_key = std::nullopt;
  };

  // `labeler_options` must not be null.
  LineLabelCandidate(const LabelerOptions* labeler_options, LabelCandidateId id,
                     PlacedLabelId placed_label_id, RenderOpInfo render_op_info,
                     std::vector<Vec3d> world_polyline, ScreenBoundUpdater updater,
                     LabelNodeBuilder builder, Options options);
  ~LineLabelCandidate() override;

  // `preferred_secondary_alignment` is ignored; `tuning` lengthens the fitted content.
  bool PrepareLabelingBounds(const LabelingParams& params,
                             std::optional<Alignment> preferred_secondary_alignment,
                             TuningParameters tuning, bool* bounds_changed) override;
  // A ribbon, and an icon or a line that is not too curvy.
  bool HasBoundsForLabeling() const override;
  Rectangle<Vec2f> BoundingBox() const override;
  std::vector<const ScreenRegion*> Bounds() const override;
  const ScreenRegion* PrimaryGroupBounds() const override;
  // A line label has no secondary group.
  const ScreenRegion* SecondaryGroupBounds() const override { return nullptr; }
  bool HasSecondaryGroup() const override { return false; }
  bool IsSecondaryGroupOptional() const override { return false; }
  std::optional<Alignment> GetCurrentSecondaryAlignment() const override { return std::nullopt; }
  bool IsSecondaryGroupVisible() const override { return false; }
  void SetSecondaryGroupVisible(bool) override {}
  bool SelectFirstCandidate(const LabelingParams&, bool) override { return HasBoundsForLabeling(); }
  bool HasAnotherAlternateSecondaryPosition() const override { return false; }
  bool TryAlternateSecondaryPosition(const LabelingParams&) override { return false; }
  void ResetToInitialSecondaryAlignment(const LabelingParams&) override {}
  void EmitPlacedLabel(const PlacedLabelContext& context,
                       zvk::optional_ref<const SelectedStateBundle> selected_state,
                       PlacedLabel& label) override;
  LabelCandidateClassification GetClassification() const override { return kLine; }
  Vec3d GetCenterWorldPoint() const override;
  std::optional<vuvizar::Bounds<Vec3d>> GetWorldBounds() const override { return world_bounds_; }
  const LabelIdentityKey* label_identity_key() const override { return nullptr; }
  std::optional<std::vector<Vec3d>> GetLineWorldPosition() const override {
    return world_polyline_;
  }
  std::optional<Vec2f>
  GetScreenAnchor(const camera::ProjectionCallbacks& projection) const override;
  KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
  CreateAlternateRepresentation(int32_t multi_representation_tag,
                                KVTx_corex::FunctionRef<LabelCandidateId()> next_id) const override;
  KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
  Annotate(const KVTx_corex::flat_hash_set<AnnotationOpInfo>& annotations,
           const StyleTracker& tracker, float zoom, int32_t config_set_id,
           uint64_t considered_annotation_hash, uint64_t applied_annotation_hash,
           IdCounter<LabelCandidateId>& ids) const override;

  // Refits the content on the line; true when the candidate has bounds.
  bool UpdateCamera(const camera::ProjectionCallbacks& projection, TuningParameters tuning,
                    LineLabelFlipStrategy strategy);
  // Where an op-based label's content starts, relative to its anchor on the line.
  Vec2f ComputeTopLeftScreenAnchored() const;

  const LineLabelScreenBoundInfo& screen_bound_info() const { return screen_bound_info_; }
  const LabelNode* label_node() const { return label_node_.get(); }
  bool content_is_icon() const { return content_is_icon_; }

 private:
  void OutputLineGeometry(LineLabelPosition& position) const;
  void EmitLineAlignedIconGeometry(const RenderOpInfo::SeedPoint& seed,
                                   LineLabelPosition& position) const;
  // The annotated copy of an op-based candidate, and of a candidate-set entry.
  KVTx_corex::StatusOr<std::unique_ptr<LineLabelCandidate>>
  AnnotateRenderOp(const KVTx_corex::flat_hash_set<AnnotationOpInfo>& annotations,
                   const StyleTracker& tracker, float zoom, int32_t config_set_id,
                   IdCounter<LabelCandidateId>& ids, Options options) const;
  KVTx_corex::StatusOr<std::unique_ptr<LineLabelCandidate>>
  AnnotateLineLabelCandidateSet(const KVTx_corex::flat_hash_set<AnnotationOpInfo>& annotations,
                                const StyleTracker& tracker, float zoom, int32_t config_set_id,
                                IdCounter<LabelCandidateId>& ids, Options options) const;

  std::unique_ptr<LabelNode> label_node_;
  std::optional<bool> last_flip_;
  std::vector<Vec3d> world_polyline_;
  vuvizar::Bounds<Vec3d> world_bounds_;
  bool content_is_icon_ = false;
  LineLabelScreenBoundInfo screen_bound_info_;
  ScreenBoundUpdater updater_;
  LabelNodeBuilder builder_;
};

}  // namespace vuvizar::labeler
