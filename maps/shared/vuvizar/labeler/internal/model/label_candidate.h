#pragma once

// vuvizar::labeler::LabelCandidate: one label the placement engine may put on screen in the
// current pass, driven through this interface by every stage (bounds, secondary positions,
// placement tests, emission, representations, annotation). Point and line candidates
// implement it.
//
// Every candidate keeps what point and line candidates share: its op facts, the placed label it
// becomes, whether an icon it waited for is ready, and, for an annotated copy, what it was made
// from.
//
// Call order in a pass: PrepareLabelingBounds; for a candidate with a secondary group,
// SetSecondaryGroupVisible, SelectFirstCandidate, then TryAlternateSecondaryPosition while the
// placement test fails and HasAnotherAlternateSecondaryPosition; ResetToInitialSecondaryAlignment
// when no position is kept; EmitPlacedLabel once placed.
//
// Owned by its bundle; labeling thread only.

#include "corelib/container/flat_hash_set.h"
#include "corelib/functional/function_ref.h"
#include "corelib/status/statusor.h"
#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/bounds.h"
#include "maps/shared/vuvizar/core/rectangle.h"
#include "maps/shared/vuvizar/core/region.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_metadata.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"
#include "util/zvk/optional_ref.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vuvizar::camera {
class ProjectionCallbacks;
}  // namespace vuvizar::camera

namespace vuvizar::labeler {

class PointLabelCandidate;
class StyleTracker;
struct AnnotationOpInfo;
struct LabelingParams;
struct PlacedLabelContext;
struct SelectedStateBundle;

enum LabelCandidateClassification : int32_t {
  kLine = 0,
  kBaseTile = 1,
  kIncident = 2,
  kPersonalPlace = 3,
  kHighlightableSearchResult = 4,
  kPromoted = 5,
  kMajorEvent = 6,
  kPlacemark = 7,
  kFlaggedPoint = 8,
  kExclusive = 9,
  kWorld = 10,
};

struct PrimaryHysteresisCacheKey {
  enum Source : uint8_t { kFingerprint = 0, kPlacedLabelId = 1, kNoKey = 2 };
  uint64_t value = 0;
  int32_t classification = 0;
  uint8_t source = kNoKey;
  bool is_required = false;

  friend bool operator==(const PrimaryHysteresisCacheKey&,
                         const PrimaryHysteresisCacheKey&) = default;
  template <typename H>
  friend H CorexHashValue(H state, const PrimaryHysteresisCacheKey& k) {
    return H::combine(std::move(state), k.value, k.classification, k.source, k.is_required);
  }
};

struct SecondaryHysteresisCacheKey {
  uint64_t annotation_key = 0;
  int32_t multi_representation_tag = 0;

  friend bool operator==(const SecondaryHysteresisCacheKey&,
                         const SecondaryHysteresisCacheKey&) = default;
  template <typename H>
  friend H CorexHashValue(H state, const SecondaryHysteresisCacheKey& k) {
    return H::combine(std::move(state), k.annotation_key, k.multi_representation_tag);
  }
};

// What a candidate's layout tree was last built for, and what it is asked for now.
struct LabelNodeRecreationOptions {
  std::optional<EpochResourcesIdentifier> previous_epoch_resources_identifier;
  int32_t previous_config_set_id = 0;
  float previous_zoom = 0;
  bool previous_selected = false;
  std::optional<EpochResourcesIdentifier> current_epoch_resources_identifier;
  int32_t current_config_set_id = 0;
  float current_zoom = 0;
  bool current_selected = false;
  bool force = false;
};

// A new epoch or style configuration, another integer zoom or a selection change rebuilds the
// tree; otherwise only `force` does.
bool ShouldRecreateLabelNode(const LabelNodeRecreationOptions& options);

class LabelCandidate {
 public:
  using Vec3d = KVTx_lumen::math::TVec3<double>;
  using ScreenRegion = Region<Vec2f>;

  // Handed to PrepareLabelingBounds: extra pixels a line label needs along its line.
  struct TuningParameters {
    int32_t extra_length_pixels = 0;
  };

  // What an annotated candidate was made from: the id of the candidate it annotates and the
  // hashes of the annotations considered and applied; empty for a candidate straight from a tile.
  struct AnnotationSource {
    std::optional<uint64_t> unannotated_source_id;
    std::optional<uint64_t> considered_annotation_hash;
    std::optional<uint64_t> applied_annotation_hash;
  };

  // `labeler_options` is never null and outlives the candidate.
  LabelCandidate(const LabelerOptions* labeler_options, LabelCandidateId id,
                 LabelCandidateId primary_representation_id, PlacedLabelId placed_label_id,
                 RenderOpInfo render_op_info, AnnotationSource annotation_source = {});
  LabelCandidate(const LabelCandidate&) = delete;
  LabelCandidate& operator=(const LabelCandidate&) = delete;
  virtual ~LabelCandidate();

  virtual PointLabelCandidate* AsPointLabelCandidate() { return nullptr; }
  virtual const PointLabelCandidate* AsPointLabelCandidate() const { return nullptr; }
  virtual const RenderOpInfo& GetRenderOpInfo() const { return render_op_info_; }
  virtual LabelCandidateId GetId() const { return id_; }
  virtual PlacedLabelId GetPlacedLabelId() const { return placed_label_id_; }
  // The op names a representation tag.
  virtual bool IsMultiRepresentation() const {
    return render_op_info_.MultiRepresentationTag() != kModelNonMultiRepresentationalTag;
  }
  virtual LabelCandidateId GetPrimaryRepresentationId() const { return primary_representation_id_; }
  virtual bool HasValidHysteresisKey() const { return false; }
  virtual PrimaryHysteresisCacheKey HysteresisCachePrimaryKey() const { return {}; }
  virtual SecondaryHysteresisCacheKey HysteresisCacheSecondaryKey() const { return {}; }
  // (Re)builds the layout when needed and computes this pass's screen bounds; true when bounds
  // were computed.
  virtual bool PrepareLabelingBounds(const LabelingParams& params,
                                     std::optional<Alignment> preferred_secondary_alignment,
                                     TuningParameters tuning, bool* label_node_changed) = 0;
  virtual bool HasBoundsForLabeling() const = 0;
  virtual std::vector<const ScreenRegion*> Bounds() const = 0;
  virtual const ScreenRegion* PrimaryGroupBounds() const = 0;
  virtual const ScreenRegion* SecondaryGroupBounds() const = 0;
  virtual Rectangle<Vec2f> BoundingBox() const = 0;
  virtual bool HasSecondaryGroup() const = 0;
  virtual bool IsSecondaryGroupOptional() const = 0;
  virtual std::optional<Alignment> GetCurrentSecondaryAlignment() const = 0;
  virtual bool IsSecondaryGroupVisible() const = 0;
  virtual void SetSecondaryGroupVisible(bool visible) = 0;
  virtual bool SelectFirstCandidate(const LabelingParams& params, bool keep_current_position) = 0;
  virtual bool HasAnotherAlternateSecondaryPosition() const = 0;
  virtual bool TryAlternateSecondaryPosition(const LabelingParams& params) = 0;
  virtual void ResetToInitialSecondaryAlignment(const LabelingParams& params) = 0;
  virtual void EmitPlacedLabel(const PlacedLabelContext& context,
                               zvk::optional_ref<const SelectedStateBundle> selected_state,
                               PlacedLabel& label) = 0;
  virtual LabelCandidateClassification GetClassification() const = 0;
  virtual Vec3d GetCenterWorldPoint() const = 0;
  virtual std::optional<vuvizar::Bounds<Vec3d>> GetWorldBounds() const { return std::nullopt; }
  // An icon the layout waited for is ready: the next preparation lays the label out again.
  virtual void SetPendingIconReady(bool ready) { pending_icon_ready_ = ready; }
  virtual std::optional<int32_t> AnimationClass() const { return animation_class_; }
  virtual void SetTransitionAnimationIndex(int32_t index) { transition_animation_index_ = index; }
  virtual int32_t GetTransitionAnimationIndex() const { return transition_animation_index_; }
  virtual const LabelIdentityKey* label_identity_key() const = 0;
  virtual std::optional<std::vector<Vec3d>> GetLineWorldPosition() const { return std::nullopt; }
  virtual std::optional<uint64_t> GetUnannotatedSourceId() const {
    return annotation_source_.unannotated_source_id;
  }
  virtual std::optional<uint64_t> GetConsideredAnnotationHash() const {
    return annotation_source_.considered_annotation_hash;
  }
  virtual std::optional<uint64_t> GetAppliedAnnotationHash() const {
    return annotation_source_.applied_annotation_hash;
  }
  virtual KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
  CreateAlternateRepresentation(int32_t multi_representation_tag,
                                KVTx_corex::FunctionRef<LabelCandidateId()> next_id) const = 0;
  virtual std::optional<Vec2f>
  GetScreenAnchor(const camera::ProjectionCallbacks& projection) const = 0;
  virtual std::optional<std::pair<float, float>> GetCloseLabelThresholdPadding() const {
    return std::nullopt;
  }
  virtual KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
  Annotate(const KVTx_corex::flat_hash_set<AnnotationOpInfo>& annotations,
           const StyleTracker& tracker, float zoom, int32_t config_set_id,
           uint64_t considered_annotation_hash, uint64_t applied_annotation_hash,
           IdCounter<LabelCandidateId>& ids) const = 0;

  // The candidate's keys in the engine's order, packed into words that compare as unsigned
  // numbers, greater first (LabelPtrComparator). Computed when the candidate is made and again
  // when the rank override or the family code changes; the op facts it reads never change. Kept
  // current rather than made on first use: a sort compares every candidate many times, and a
  // check and a possible call inside each comparison cost more than the comparison itself.
  struct OrderKey {
    uint64_t words[7];
  };
  const OrderKey& order_key() const { return order_key_; }

  // Built from the options and the op's facts on first request, then kept.
  const dive_raved_client::MapsMetadataContainer& GetMapsMetadataContainer() const;
  uint64_t label_family_sort_code() const { return label_family_sort_code_; }
  void set_label_family_sort_code(uint64_t code) {
    label_family_sort_code_ = code;
    ComputeOrderKey();
  }
  // The engine's measurement round in which this candidate's texts and icons were last handed
  // to the style tracker (0: never). The engine starts a new round whenever what those
  // measurements depend on changes, and skips candidates already collected in the current one.
  uint64_t measurement_round() const { return measurement_round_; }
  void set_measurement_round(uint64_t round) { measurement_round_ = round; }

  // The override when preparation set one, else the op's rank.
  int16_t RankForSorting() const;
  const std::optional<int16_t>& rank_for_sorting_override() const {
    return rank_for_sorting_override_;
  }
  void set_rank_for_sorting_override(std::optional<int16_t> rank) {
    rank_for_sorting_override_ = rank;
    ComputeOrderKey();
  }

 protected:
  const LabelerOptions& labeler_options() const { return *labeler_options_; }
  const RenderOpInfo& render_op_info() const { return render_op_info_; }
  RenderOpInfo& mutable_render_op_info() { return render_op_info_; }
  PlacedLabelId placed_label_id() const { return placed_label_id_; }
  bool pending_icon_ready() const { return pending_icon_ready_; }
  // The source of a copy of this candidate annotated with these hashes.
  AnnotationSource AnnotatedCopySource(uint64_t considered_annotation_hash,
                                       uint64_t applied_annotation_hash) const;
  // The layout tree: whether one built as last noted must be made again for `epoch`, this pass
  // and `selected` (ShouldRecreateLabelNode; cleared text measurements force it), and the note
  // made after building one.
  bool ShouldRecreateLabelNodeFor(const EpochResourcesIdentifier& epoch,
                                  const LabelingParams& params, bool selected) const;
  void NoteLabelNodeBuilt(const EpochResourcesIdentifier& epoch, const LabelingParams& params,
                          bool selected);
  // "Cannot create annotated <candidate class>: missing position data": an op without the position
  // its kind of candidate needs cannot be annotated.
  static KVTx_corex::Status MissingPositionForAnnotation(std::string_view candidate_class);
  // The op facts of the representation `multi_representation_tag` of this candidate, which must
  // be its own primary representation (checked).
  KVTx_corex::StatusOr<RenderOpInfo>
  AlternateRepresentationInfo(int32_t multi_representation_tag) const;
  void set_animation_class(std::optional<int32_t> animation_class) {
    animation_class_ = animation_class;
  }
  // Copied from the params in every PrepareLabelingBounds; 1 scales the screen bounds with
  // the perspective at the label's point.
  ViewportUpdate_LabelScalingBehavior label_scaling_behavior() const {
    return label_scaling_behavior_;
  }
  void set_label_scaling_behavior(ViewportUpdate_LabelScalingBehavior behavior) {
    label_scaling_behavior_ = behavior;
  }

 private:
  void ComputeOrderKey();

  const LabelerOptions* labeler_options_;
  LabelCandidateId id_;
  LabelCandidateId primary_representation_id_;
  PlacedLabelId placed_label_id_;
  RenderOpInfo render_op_info_;
  bool pending_icon_ready_ = false;
  AnnotationSource annotation_source_;
  // What the layout tree was last built for.
  EpochResourcesIdentifier built_epoch_resources_identifier_ = kDefaultEpochResourcesIdentifier;
  int32_t built_config_set_id_ = 0;
  float built_zoom_ = 0;
  bool built_selected_ = false;
  std::optional<int32_t> animation_class_;
  ViewportUpdate_LabelScalingBehavior label_scaling_behavior_{};
  int32_t transition_animation_index_ = -1;
  mutable std::unique_ptr<const dive_raved_client::MapsMetadataContainer> maps_metadata_container_;
  uint64_t label_family_sort_code_ = 0;
  std::optional<int16_t> rank_for_sorting_override_;
  uint64_t measurement_round_ = 0;
  OrderKey order_key_;
};

}  // namespace vuvizar::labeler
