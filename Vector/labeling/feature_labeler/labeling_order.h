#pragma once

// The order in which the feature labeler tries features: required ones first (those that may
// push others out and whose secondary group is not optional before the others), then higher
// rank, promoted, higher z order, higher sort code, higher preference among points, and
// finally the higher address, so that the order is total. A strict weak order over the
// labeling-thread properties.
//
// LabelingOrderKey holds what the order reads of one feature, so that sorting many features
// asks each for its attributes once instead of at every comparison.

#include <cstdint>

namespace kvtcore::vector {

class LabelableFeature;

struct LabelingOrderKey {
  bool required = false;
  bool required_without_clobbering = false;
  bool secondary_label_optional = false;
  int16_t rank = 0;
  bool promoted = false;
  int32_t z_grade = 0;
  uint32_t z_within_grade = 0;
  uint64_t sort_code = 0;
  bool point = false;
  int32_t preference = 0;
  const LabelableFeature* address = nullptr;
};

LabelingOrderKey MakeLabelingOrderKey(const LabelableFeature& feature);
bool CompareLabelingOrderKeys(const LabelingOrderKey& a, const LabelingOrderKey& b);
bool CompareByLabelingOrder(const LabelableFeature& a, const LabelableFeature& b);

}  // namespace kvtcore::vector
