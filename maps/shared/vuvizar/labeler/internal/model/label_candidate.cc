#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"

#include "corelib/log/check.h"

#include <cmath>

namespace vuvizar::labeler {

bool ShouldRecreateLabelNode(const LabelNodeRecreationOptions& o) {
  if (o.previous_epoch_resources_identifier != o.current_epoch_resources_identifier) return true;
  if (o.previous_config_set_id != o.current_config_set_id) return true;
  if (std::floor(o.previous_zoom) != std::floor(o.current_zoom)) return true;
  if (o.previous_selected != o.current_selected) return true;
  return o.force;
}

LabelCandidate::LabelCandidate(const LabelerOptions* labeler_options, LabelCandidateId id,
                               LabelCandidateId primary_representation_id)
    : labeler_options_(labeler_options), id_(id),
      primary_representation_id_(primary_representation_id) {
  CHECK(labeler_options_ != nullptr) << "labeler_options";
}

LabelCandidate::~LabelCandidate() = default;

const dive_raved_client::MapsMetadataContainer& LabelCandidate::GetMapsMetadataContainer() const {
  if (maps_metadata_container_ == nullptr) {
    maps_metadata_container_ = FillMapsMetadataContainer(*labeler_options_, GetRenderOpInfo());
  }
  return *maps_metadata_container_;
}

void LabelCandidate::ComputeOrderKey() const {
  const RenderOpInfo& info = GetRenderOpInfo();
  const bool required = info.IsRequired();
  // Signed values are offset so that they order as unsigned ones.
  const auto biased32 = [](int32_t v) {
    return static_cast<uint64_t>(static_cast<uint32_t>(v) ^ 0x80000000u);
  };
  const uint64_t rank = static_cast<uint16_t>(RankForSorting() ^ int16_t{-32768});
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
  order_key_ = key;
  has_order_key_ = true;
}

int16_t LabelCandidate::RankForSorting() const {
  return rank_for_sorting_override_ ? *rank_for_sorting_override_ : GetRenderOpInfo().Rank();
}

}  // namespace vuvizar::labeler
