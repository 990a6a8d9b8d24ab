#pragma once

// vuvizar::Polygon: a closed outline of vertices with its bounding box, computed once. A point
// is inside when it lies in the box and an odd number of edges pass strictly above it
// (PointUtil::CrossesAbove): each edge covers the x range min <= x < max of its ends, so a
// point on the outline counts by that rule, not by a tolerance. No vertices: holds nothing.
//
// A value; const operations are thread-safe and allocate nothing.

#include "maps/shared/vuvizar/core/region.h"

#include <vector>

namespace vuvizar {

template <typename V>
class Polygon : public Region<V> {
 public:
  Polygon() = default;
  explicit Polygon(std::vector<V> vertices);

  const std::vector<V>& vertices() const { return vertices_; }

  Bounds<V> BoundingBox() const override { return bounds_; }
  bool ContainsPoint(const V& p) const override;
  size_t NumberOfVertices() const override { return vertices_.size(); }
  // (0, 0) for an index at or past the vertex count.
  V VertexAtIndex(size_t i) const override { return i < vertices_.size() ? vertices_[i] : V{}; }

 private:
  std::vector<V> vertices_;
  Bounds<V> bounds_;
};

extern template class Polygon<KVTx_lumen::math::TVec2<int>>;
extern template class Polygon<KVTx_lumen::math::TVec2<float>>;

}  // namespace vuvizar
