#pragma once

// The order in which the feature labeler tries features: required ones first (those that may
// push others out and whose secondary group is not optional before the others), then higher
// rank, promoted, higher z order, higher sort code, higher preference among points, and
// finally the higher address, so that the order is total. A strict weak order over the
// labeling-thread properties.

namespace kvtcore::vector {

class LabelableFeature;

bool CompareByLabelingOrder(const LabelableFeature& a, const LabelableFeature& b);

}  // namespace kvtcore::vector
