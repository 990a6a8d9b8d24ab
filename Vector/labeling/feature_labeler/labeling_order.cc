/*
 * Copies what the order needs out of a feature into a key, then compares two keys field by field,
 * the first difference deciding. Comparing two features directly builds both keys on every call.
 */
#include "Vector/labeling/feature_labeler/labeling_order.h"

#include "Vector/render_tiles/labelable_feature.h"

#include <functional>

namespace kvtcore::vector {

LabelingOrderKey MakeLabelingOrderKey(const LabelableFeature& f) {
  const LabelProperties& p = f.label_properties();
  const LabelableFeature::ZOrder z = f.z_order();
  const bool point = f.is_point_feature();
  // The values are matched to the fields of LabelingOrderKey by position, so the two lists must
  // change together.
  return {p.is_required,
          p.is_required_without_clobbering,
          p.is_secondary_label_optional,
          f.rank(),
          f.is_promoted(),
          z.grade,
          z.within_grade,
          f.sort_code(),
          point,
          point ? f.preference_value() : 0,
          &f};
}

bool CompareLabelingOrderKeys(const LabelingOrderKey& a, const LabelingOrderKey& b) {
  if (a.required != b.required) return a.required;
  // Both are required here, since a difference has already returned. For two optional features
  // these flags are not looked at and rank comes next.
  if (a.required) {
    if (a.required_without_clobbering != b.required_without_clobbering) {
      return !a.required_without_clobbering;
    }
    if (a.secondary_label_optional != b.secondary_label_optional) {
      return !a.secondary_label_optional;
    }
  }
  if (a.rank != b.rank) return a.rank > b.rank;
  if (a.promoted != b.promoted) return a.promoted;
  if (a.z_grade != b.z_grade) return a.z_grade > b.z_grade;
  if (a.z_within_grade != b.z_within_grade) return a.z_within_grade > b.z_within_grade;
  if (a.sort_code != b.sort_code) return a.sort_code > b.sort_code;
  if (a.point && b.point && a.preference != b.preference) return a.preference > b.preference;
  // std::greater orders pointers to unrelated objects consistently, which the bare operator does
  // not promise.
  return std::greater<const LabelableFeature*>()(a.address, b.address);
}

bool CompareByLabelingOrder(const LabelableFeature& a, const LabelableFeature& b) {
  return CompareLabelingOrderKeys(MakeLabelingOrderKey(a), MakeLabelingOrderKey(b));
}

}  // namespace kvtcore::vector
