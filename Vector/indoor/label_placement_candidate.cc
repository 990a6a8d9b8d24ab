/*
 * Folds the boxes of a label's regions into one, starting from the invalid rectangle as the
 * neutral element and passing over null regions.
 */
#include "Vector/indoor/label_placement_candidate.h"

#include "model/geometry/rectangle2f.h"
#include "model/geometry/region2f.h"

namespace kvtcore::vector {

LabelPlacementCandidate::~LabelPlacementCandidate() = default;

model::Rectangle2f LabelPlacementCandidate::BoundingBox() const {
  model::Rectangle2f box = model::Rectangle2f::InvalidRectangle();
  for (const auto& region : Bounds()) {
    if (region != nullptr) box = box.UnionWithRectangle(region->BoundingBox());
  }
  return box;
}

}  // namespace kvtcore::vector
