#pragma once

// kvtcore::vector::KVTContourList: planar contours for polygon filling and tap tests: every
// vertex of every contour in one list (float coordinates relative to the owner's origin) and
// the index of each contour's first vertex; contour i runs from entry i of the starts to entry
// i + 1 (or to the end of the vertices). A plain value.

#include "model/geometry/vector2f.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kvtcore::vector {

class KVTContourList {
 public:
  KVTContourList() = default;
  KVTContourList(std::vector<int32_t> indices, std::vector<math::Vector2f> vertices)
      : indices_(std::move(indices)), vertices_(std::move(vertices)) {}

  // The first vertex of each contour.
  const std::vector<int32_t>& indices() const { return indices_; }
  const std::vector<math::Vector2f>& vertices() const { return vertices_; }

 private:
  std::vector<int32_t> indices_;
  std::vector<math::Vector2f> vertices_;
};

}  // namespace kvtcore::vector
