/*
 * Holds the state and decisions that candidates share: the packed sort key, the record of what the
 * layout tree was last built for, and the facts handed to annotated copies and alternate
 * representations. The constructor makes the key and the header's setters remake it, so a sort
 * reads a ready value. Around a tree build, ShouldRecreateLabelNodeFor is asked first and
 * NoteLabelNodeBuilt is called afterwards with the same arguments, which the next question is then
 * compared against.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"

#include "corelib/log/check.h"
#include "corelib/strings/str_cat.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"

#include <cmath>
#include <utility>

namespace vuvizar::labeler {

bool ShouldRecreateLabelNode(const LabelNodeRecreationOptions& o) {
  if (o.previous_epoch_resources_identifier != o.current_epoch_resources_identifier) return true;
  if (o.previous_config_set_id != o.current_config_set_id) return true;
  // Compares whole zoom levels: 14.1 to 14.9 keeps the tree, 14.9 to 15.0 rebuilds it.
  if (std::floor(o.previous_zoom) != std::floor(o.current_zoom)) return true;
  if (o.previous_selected != o.current_selected) return true;
  return o.force;
}

LabelCandidate::LabelCandidate(const LabelerOptions* labeler_options, LabelCandidateId id,
                               LabelCandidateId primary_representation_id,
                               PlacedLabelId placed_label_id, RenderOpInfo render_op_info,
                               AnnotationSource annotation_source)
    : labeler_options_(labeler_options), id_(id),
      primary_representation_id_(primary_representation_id), placed_label_id_(placed_label_id),
      render_op_info_(std::move(render_op_info)), annotation_source_(annotation_source) {
  CHECK(labeler_options_ != nullptr) << "labeler_options";
  // Must follow the initialisers, since it reads render_op_info_; order_key_ has no value before
  // this call.
  ComputeOrderKey();
}

LabelCandidate::~LabelCandidate() = default;

LabelCandidate::AnnotationSource
LabelCandidate::AnnotatedCopySource(uint64_t considered_annotation_hash,
                                    uint64_t applied_annotation_hash) const {
  // The source is this candidate's own id, even when it is itself an annotated copy.
  return {static_cast<uint64_t>(GetId().value()), considered_annotation_hash,
          applied_annotation_hash};
}

// Compares recorded inputs only and does not tell whether a tree exists: before the first build
// the record is epoch 0 without a key, config set 0, zoom 0 and unselected.
bool LabelCandidate::ShouldRecreateLabelNodeFor(const EpochResourcesIdentifier& epoch,
                                                const LabelingParams& params, bool selected) const {
  LabelNodeRecreationOptions o;
  o.previous_epoch_resources_identifier = built_epoch_resources_identifier_;
  o.previous_config_set_id = built_config_set_id_;
  o.previous_zoom = built_zoom_;
  o.previous_selected = built_selected_;
  o.current_epoch_resources_identifier = epoch;
  o.current_config_set_id = params.config_set_id;
  o.current_zoom = params.zoom;
  o.current_selected = selected;
  // Cleared text measurements invalidate every laid-out tree.
  o.force = params.text_measurements_cleared;
  return ShouldRecreateLabelNode(o);
}

// Without this note after a build, later passes would still compare against the previous build's
// inputs.
void LabelCandidate::NoteLabelNodeBuilt(const EpochResourcesIdentifier& epoch,
                                        const LabelingParams& params, bool selected) {
  built_epoch_resources_identifier_ = epoch;
  built_config_set_id_ = params.config_set_id;
  built_zoom_ = params.zoom;
  built_selected_ = selected;
}

KVTx_corex::Status LabelCandidate::MissingPositionForAnnotation(std::string_view candidate_class) {
  return KVTx_corex::InvalidArgumentError(
      KVTx_corex::StrCat("Cannot create annotated ", candidate_class, ": missing position data"));
}

KVTx_corex::StatusOr<RenderOpInfo>
LabelCandidate::AlternateRepresentationInfo(int32_t multi_representation_tag) const {
  // Alternates derive from the primary's op facts, so asking a candidate that is itself an
  // alternate fails the check.
  CHECK(GetId() == GetPrimaryRepresentationId()) << "IsPrimaryRepresentation()";
  return render_op_info_.CreateAlternateRepresentation(multi_representation_tag);
}

const dive_raved_client::MapsMetadataContainer& LabelCandidate::GetMapsMetadataContainer() const {
  // Filled through a mutable member although the method is const. Later changes to the op facts do
  // not refresh it, and the returned reference lives as long as the candidate.
  if (maps_metadata_container_ == nullptr) {
    maps_metadata_container_ = FillMapsMetadataContainer(*labeler_options_, GetRenderOpInfo());
  }
  return *maps_metadata_container_;
}

// Reads the members themselves, not their virtual accessors: the constructor calls it.
void LabelCandidate::ComputeOrderKey() {
  const RenderOpInfo& info = render_op_info_;
  const bool required = info.IsRequired();
  // Signed values are offset so that they order as unsigned ones.
  const auto biased32 = [](int32_t v) {
    // Flipping the sign bit maps -1 to 0x7FFFFFFF and 0 to 0x80000000, so negatives compare lower.
    return static_cast<uint64_t>(static_cast<uint32_t>(v) ^ 0x80000000u);
  };
  const int16_t rank_for_sorting =
      rank_for_sorting_override_ ? *rank_for_sorting_override_ : info.Rank();
  // The XOR works on a sign-extended int; the cast to 16 bits keeps those upper bits out of the
  // flags above the rank. Rank -1 becomes 32767 and rank 0 becomes 32768.
  const uint64_t rank = static_cast<uint16_t>(rank_for_sorting ^ int16_t{-32768});
  // Word 0 packs, from the top, three flags in bits 63 to 61, the rank in 60 to 45, the promoted
  // flag in 44 and the z grade in 43 to 12. The fields must not overlap, and a higher one
  // outweighs everything below it.
  OrderKey key;
  // Overlap and secondary flags count only for required labels.
  key.words[0] =
      (uint64_t{required} << 63) | (uint64_t{required && !info.AllowPrimaryOverlaps()} << 62) |
      (uint64_t{required && !info.IsSecondaryOptional()} << 61) | (rank << 45) |
      (uint64_t{info.IsPromoted()} << 44) | (biased32(info.RenderingZOrder().z_grade) << 12);
  key.words[1] = info.RenderingZOrder().z_within_grade;
  key.words[2] = label_family_sort_code_;
  key.words[3] = info.SortCode();
  key.words[4] = biased32(info.RepresentationPreferenceValue());
  key.words[5] = info.label_candidate_bundle_id().value();
  // The bundle index is the one ascending key.
  key.words[6] = ~biased32(info.GetLabelCandidateBundleIndex());
  // Complementing the last word makes index 0 greater than index 1, so it comes first in the
  // greater-first order.
  order_key_ = key;
}

int16_t LabelCandidate::RankForSorting() const {
  // Presence decides, not value: an override of 0 still replaces the op's rank.
  return rank_for_sorting_override_ ? *rank_for_sorting_override_ : GetRenderOpInfo().Rank();
}

}  // namespace vuvizar::labeler
