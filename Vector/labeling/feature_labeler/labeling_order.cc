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
  if (a.rank() != b.rank()) return a.rank() > b.rank();
  if (a.is_promoted() != b.is_promoted()) return a.is_promoted();
  const LabelableFeature::ZOrder za = a.z_order(), zb = b.z_order();
  if (za.grade != zb.grade) return za.grade > zb.grade;
  if (za.within_grade != zb.within_grade) return za.within_grade > zb.within_grade;
  if (a.sort_code() != b.sort_code()) return a.sort_code() > b.sort_code();
  if (a.is_point_feature() && b.is_point_feature() &&
      a.preference_value() != b.preference_value()) {
    return a.preference_value() > b.preference_value();
  }
  return std::greater<const LabelableFeature*>()(&a, &b);
}

}  // namespace kvtcore::vector
