#include "Vector/labeling/feature_labeler/labeling_order.h"

#include "Vector/render_tiles/labelable_feature.h"

#include <functional>

namespace kvtcore::vector {

bool CompareByLabelingOrder(const LabelableFeature& a, const LabelableFeature& b) {
  const LabelProperties& pa = a.label_properties();
  const LabelProperties& pb = b.label_properties();
  if (pa.is_required != pb.is_required) return pa.is_required;
  if (pa.is_required) {
    if (pa.is_required_without_clobbering != pb.is_required_without_clobbering) {
      return !pa.is_required_without_clobbering;
    }
    if (pa.is_secondary_label_optional != pb.is_secondary_label_optional) {
      return !pa.is_secondary_label_optional;
    }
  }
  // Each attribute is a virtual call: read it once per side.
  const int16_t rank_a = a.rank(), rank_b = b.rank();
  if (rank_a != rank_b) return rank_a > rank_b;
  const bool promoted_a = a.is_promoted(), promoted_b = b.is_promoted();
  if (promoted_a != promoted_b) return promoted_a;
  const LabelableFeature::ZOrder za = a.z_order(), zb = b.z_order();
  if (za.grade != zb.grade) return za.grade > zb.grade;
  if (za.within_grade != zb.within_grade) return za.within_grade > zb.within_grade;
  const uint64_t sort_a = a.sort_code(), sort_b = b.sort_code();
  if (sort_a != sort_b) return sort_a > sort_b;
  if (a.is_point_feature() && b.is_point_feature()) {
    const int32_t pa_value = a.preference_value(), pb_value = b.preference_value();
    if (pa_value != pb_value) return pa_value > pb_value;
  }
  return std::greater<const LabelableFeature*>()(&a, &b);
}

}  // namespace kvtcore::vector
