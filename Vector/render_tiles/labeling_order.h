#pragma once

// The labeling order, over any view of a feature that answers the fields it reads:
// required(), without_clobbering(), secondary_optional(), rank(), promoted(), z_order(),
// sort_code(), point(), preference() and address(). Features compare through a view that reads
// them where they lie; a sort of many features packs the fields into words first (see the
// feature labeler's iterator) and compares those, with the same rules.
//
// Required first, then unclobbering and non-optional secondaries among the required, higher
// rank, promoted, higher z-order, higher sort code, points before other features, higher
// preference (two points), and finally the higher address, so the order is total.

namespace kvtcore::vector {

template <typename View>
bool LessInLabelingOrder(const View& a, const View& b) {
  if (a.required() != b.required()) return a.required();
  if (a.required()) {
    if (a.without_clobbering() != b.without_clobbering()) return !a.without_clobbering();
    if (a.secondary_optional() != b.secondary_optional()) return !a.secondary_optional();
  }
  if (a.rank() != b.rank()) return a.rank() > b.rank();
  if (a.promoted() != b.promoted()) return a.promoted();
  if (a.z_order() != b.z_order()) return a.z_order() > b.z_order();
  if (a.sort_code() != b.sort_code()) return a.sort_code() > b.sort_code();
  // Preference is compared only between points. Were a point and another feature then settled
  // by address alone, a point, another feature and a point could order in a cycle, which is no
  // strict weak order and lets a sort run outside its range; a point goes first instead.
  if (a.point() != b.point()) return a.point();
  if (a.point()) {
    const auto va = a.preference(), vb = b.preference();
    if (va != vb) return va > vb;
  }
  return a.address() > b.address();
}

}  // namespace kvtcore::vector
