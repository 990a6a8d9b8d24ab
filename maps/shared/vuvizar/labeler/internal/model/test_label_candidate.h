/*
 * Lets a LabelCandidate be built from options, an id and render op facts, with no layout or
 * projection behind it. A test passes its op to Facts, adjusts the returned parameters if needed,
 * makes a RenderOpInfo from them and gives that to the constructor, which hands it to the base
 * class. The overrides return constants and keep no state, so calling a setter has no effect on
 * later answers.
 */
#pragma once

// A label candidate for tests and benchmarks: carries only its op facts; every placement
// operation answers "nothing". Not part of the library.

#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"

#include <memory>
#include <utility>

namespace vuvizar::labeler {

class TestLabelCandidate : public LabelCandidate {
 public:
  // The one id fills both id parameters of the base class, and the placed label id is 0 for each
  // candidate, so tests cannot tell candidates apart by the latter.
  TestLabelCandidate(const LabelerOptions* options, LabelCandidateId id, RenderOpInfo info)
      : LabelCandidate(options, id, id, PlacedLabelId(0), std::move(info)) {}

  // An op with the given facts; `op` supplies the z order.
  static RenderOpInfo::Params Facts(std::shared_ptr<dive_raved_client::LabelRenderOp> op) {
    RenderOpInfo::Params p;
    // Taken before the op is moved from on the next line. The pointer refers into the op, which
    // the shared pointer in the same parameters keeps alive. The op must not be null.
    p.primary_group = &op->primary();
    p.label_render_op = std::move(op);
    return p;
  }

  bool IsMultiRepresentation() const override { return false; }
  // Reports failure and leaves the bool output untouched, so a caller must initialise it.
  bool PrepareLabelingBounds(const LabelingParams&, std::optional<Alignment>, TuningParameters,
                             bool*) override {
    return false;
  }
  bool HasBoundsForLabeling() const override { return false; }
  // Empty here and null below, in agreement with HasBoundsForLabeling being false.
  std::vector<const ScreenRegion*> Bounds() const override { return {}; }
  const ScreenRegion* PrimaryGroupBounds() const override { return nullptr; }
  const ScreenRegion* SecondaryGroupBounds() const override { return nullptr; }
  Rectangle<Vec2f> BoundingBox() const override { return {}; }
  bool HasSecondaryGroup() const override { return false; }
  bool IsSecondaryGroupOptional() const override { return false; }
  std::optional<Alignment> GetCurrentSecondaryAlignment() const override { return std::nullopt; }
  bool IsSecondaryGroupVisible() const override { return false; }
  void SetSecondaryGroupVisible(bool) override {}
  bool SelectFirstCandidate(const LabelingParams&, bool) override { return false; }
  bool HasAnotherAlternateSecondaryPosition() const override { return false; }
  bool TryAlternateSecondaryPosition(const LabelingParams&) override { return false; }
  void ResetToInitialSecondaryAlignment(const LabelingParams&) override {}
  void EmitPlacedLabel(const PlacedLabelContext&, zvk::optional_ref<const SelectedStateBundle>,
                       PlacedLabel&) override {}
  LabelCandidateClassification GetClassification() const override { return kBaseTile; }
  Vec3d GetCenterWorldPoint() const override { return {}; }
  const LabelIdentityKey* label_identity_key() const override { return nullptr; }
  KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
  CreateAlternateRepresentation(int32_t,
                                KVTx_corex::FunctionRef<LabelCandidateId()>) const override {
    // An error status and not a null candidate, so callers take their failure path.
    return KVTx_corex::UnimplementedError("test candidate");
  }
  std::optional<Vec2f> GetScreenAnchor(const camera::ProjectionCallbacks&) const override {
    return std::nullopt;
  }
  KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>>
  Annotate(const KVTx_corex::flat_hash_set<AnnotationOpInfo>&, const StyleTracker&, float, int32_t,
           uint64_t, uint64_t, IdCounter<LabelCandidateId>&) const override {
    return KVTx_corex::UnimplementedError("test candidate");
  }
};

}  // namespace vuvizar::labeler
