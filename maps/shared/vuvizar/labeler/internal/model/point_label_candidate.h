#pragma once

// vuvizar::labeler::PointLabelCandidate: the candidate of a label anchored at one world point (a
// place name, a point of interest with icon and text, a pin). Owns its op facts and, from the
// first PrepareLabelingBounds on, a layout tree, rebuilt only when the epoch, the style
// configuration, the integer zoom or the selection changes (or a pending icon became ready).
// Every pass turns the tree's group rectangles into screen polygons (point_label_bounds.h): a
// label that cannot be projected keeps its previous bounds, one facing away from the camera has
// none. Keeps the allowed positions of its secondary group and cycles through them on request.
//
// Owned by its bundle; labeling thread only.

#include "corelib/functional/any_invocable.h"
#include "maps/shared/vuvizar/core/polygon.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node.h"
#include "maps/shared/vuvizar/labeler/internal/model/measurement_keys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace maps_shared::geom {
class Camera;
}  // namespace maps_shared::geom

namespace vuvizar::labeler {

class DrapePointCache;

// Where a label that sits on terrain or on a building asked to be draped, and what the last
// answer did to it. The key is what the host is asked about; the undraped point is where the
// label goes back to when the host says the point is not draped.
struct DrapeState {
  DrapePointKey key;
  KVTx_lumen::math::TVec3<double> undraped_world_point;
  // The height of the answer last applied (0 for an answer without one).
  std::optional<float> last_drape_value;
  // The last Drape moved the label: its tree is laid out again in the next preparation.
  bool label_node_needs_update = false;
};

class PointLabelCandidate final : public LabelCandidate {
 public:
  using LabelNodeBuilder = std::function<std::unique_ptr<LabelNodeLabel>(
      const RenderOpInfo&, const LabelingParams&, const EpochResourcesIdentifier&,
      bool has_secondary_group, const Alignment& secondary_alignment)>;

  struct Options {
    // A point candidate straight from a tile counts as a copy of candidate 0 by no annotations.
    AnnotationSource annotation_source{0, 0, 0};
    uint64_t annotation_key = 0;
    // Empty: the candidate is its own primary representation.
    std::optional<LabelCandidateId> primary_representation_id;
    LabelNodeBuilder label_node_builder;
  };

  // `labeler_options` must not be null (checked).
  PointLabelCandidate(const LabelerOptions* labeler_options, LabelCandidateId id,
                      PlacedLabelId placed_label_id, RenderOpInfo render_op_info, Options options);
  ~PointLabelCandidate() override;

  PointLabelCandidate* AsPointLabelCandidate() override { return this; }
  const PointLabelCandidate* AsPointLabelCandidate() const override { return this; }
  bool HasValidHysteresisKey() const override;
  PrimaryHysteresisCacheKey HysteresisCachePrimaryKey() const override;
  SecondaryHysteresisCacheKey HysteresisCacheSecondaryKey() const override {
    return {annotation_key_, render_op_info().MultiRepresentationTag()};
  }
  // `tuning` is not used by point labels.
  bool PrepareLabelingBounds(const LabelingParams& params,
                             std::optional<Alignment> preferred_secondary_alignment,
                             TuningParameters tuning, bool* label_node_changed) override;
  bool HasBoundsForLabeling() const override;
  std::vector<const ScreenRegion*> Bounds() const override;
  const ScreenRegion* PrimaryGroupBounds() const override;
  const ScreenRegion* SecondaryGroupBounds() const override;
  Rectangle<Vec2f> BoundingBox() const override;
  bool HasSecondaryGroup() const override {
    return render_op_info().GetSecondaryGroup() != nullptr;
  }
  bool IsSecondaryGroupOptional() const override { return render_op_info().IsSecondaryOptional(); }
  std::optional<Alignment> GetCurrentSecondaryAlignment() const override;
  bool IsSecondaryGroupVisible() const override { return secondary_group_visible_; }
  void SetSecondaryGroupVisible(bool visible) override;
  bool SelectFirstCandidate(const LabelingParams& params, bool keep_current_position) override;
  bool HasAnotherAlternateSecondaryPosition() const override;
  bool TryAlternateSecondaryPosition(const LabelingParams& params) override;
  void ResetToInitialSecondaryAlignment(const LabelingParams& params) override;
  void EmitPlacedLabel(const PlacedLabelContext& context,
                       zvk::optional_ref<const SelectedStateBundle> selected_state,
                       PlacedLabel& label) override;
  LabelCandidateClassification GetClassification() const override { return classification_; }
  Vec3d GetCenterWorldPoint() const override;
  const LabelIdentityKey* label_identity_key() const override {
    return identity_key_ ? &*identity_key_ : nullptr;
  }
  KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
  CreateAlternateRepresentation(int32_t multi_representation_tag,
                                KVTx_corex::FunctionRef<LabelCandidateId()> next_id) const override;
  std::optional<Vec2f>
  GetScreenAnchor(const camera::ProjectionCallbacks& projection) const override;
  KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
  Annotate(const KVTx_corex::flat_hash_set<AnnotationOpInfo>& annotations,
           const StyleTracker& tracker, float zoom, int32_t config_set_id,
           uint64_t considered_annotation_hash, uint64_t applied_annotation_hash,
           IdCounter<LabelCandidateId>& ids) const override;

  // Turned by half a turn when its rotation points more than 90 degrees away from the camera
  // bearing; only rotated labels that may flip. Sets `*changed` when the answer changed.
  void UpdateFlipStatus(const LabelingParams& params, bool* changed);
  // A rotation, an orientation or a world-aligned tree ties the label to the ground.
  bool IsRotationWorldAligned() const;
  // This pass's screen polygons; false (bounds kept) when the point cannot be projected.
  bool UpdateCamera(const maps_shared::geom::Camera& camera,
                    const camera::ProjectionCallbacks& projection);
  // Bounds of a label with a 3-D orientation; false, with no bounds, when it faces away.
  bool UpdateAbsolutelyRotatedBounds(const maps_shared::geom::Camera& camera,
                                     const camera::ProjectionCallbacks& projection, Vec2f anchor,
                                     float scale);

  // Draping. A label is draped when its op asks for snapping or projection and its point can be
  // turned into a key (CreateDrapeState; null otherwise). Drape moves the label to the cached
  // answer for its key: false while there is none yet, true otherwise (and for labels that are
  // not draped). A height answer that differs from the last one applied by no more than the
  // drape tolerance (options `drape_tolerance`) leaves the label where it is.
  static std::unique_ptr<DrapeState> CreateDrapeState(const LabelerOptions* options,
                                                      const RenderOpInfo& info);
  bool Drape(const DrapePointCache& cache);
  bool ShouldUpdateLabelNodeForDraping() const {
    return drape_state_ != nullptr && drape_state_->label_node_needs_update;
  }
  // Where an answer puts the label: not draped, the undraped point; a height, the key's
  // latitude and longitude at that height; a world point, that point. Needs a drape state.
  Vec3d DeriveDrapePointGeometry(std::monostate) const;
  Vec3d DeriveDrapePointGeometry(float altitude) const;
  Vec3d DeriveDrapePointGeometry(const Vec3d& world_point) const;
  const DrapeState* drape_state() const { return drape_state_.get(); }

  bool is_flipped() const { return is_flipped_; }
  const LabelNodeLabel* label_node() const { return label_node_.get(); }
  const std::vector<Alignment>& secondary_alignments() const { return secondary_alignments_; }

 private:
  // The tree's secondary rectangle, made the way the primary one was.
  std::optional<Polygon<Vec2f>> ScreenPolygon(const Rectangle<Vec2f>& rect, Vec2f anchor,
                                              float scale, float bearing,
                                              const camera::ProjectionCallbacks& projection) const;
  void MoveSecondaryGroupTo(size_t index);
  // UpdateCamera with the pass's camera and projection; false without a projection.
  bool Reproject(const LabelingParams& params);
  int32_t LabelCategoryCode(zvk::optional_ref<const SelectedStateBundle> selected) const;

  std::unique_ptr<LabelNodeLabel> label_node_;
  bool is_flipped_ = false;
  bool secondary_group_visible_ = false;
  Alignment current_secondary_alignment_;
  std::optional<Polygon<Vec2f>> primary_group_bounds_;
  std::optional<Polygon<Vec2f>> secondary_group_bounds_;
  std::vector<Alignment> secondary_alignments_;
  size_t current_alignment_index_ = 0;
  size_t initial_alignment_index_ = 0;
  size_t next_alignment_index_ = 0;
  LabelNodeBuilder label_node_builder_;
  LabelCandidateClassification classification_;
  std::optional<LabelIdentityKey> identity_key_;
  uint64_t annotation_key_;
  std::unique_ptr<DrapeState> drape_state_;
};

}  // namespace vuvizar::labeler
