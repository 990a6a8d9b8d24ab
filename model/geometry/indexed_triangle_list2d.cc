/*
 * Computes one box over the vertices that valid indices reach and another over all vertices, and
 * describes the list by address and counts.
 */
#include "model/geometry/indexed_triangle_list2d.h"

#include "model/geometry/string_printf.h"

namespace kvtcore::model {

Rectangle2D IndexedTriangleList2D::BoundingRectangle() const {
  Rectangle2D box = Rectangle2D::InvalidRectangle();
  bool any = false;
  for (int32_t index : indices_) {
    // Tested before the cast, which would turn a negative index into a huge one.
    if (!IsValidIndex(index)) continue;
    box = box.UnionWithPoint(vertices_[static_cast<size_t>(index)]);
    any = true;
  }
  // Without any valid index, the caller gets the default rectangle rather than the invalid
  // starting one.
  return any ? box : Rectangle2D();
}

Rectangle2D IndexedTriangleList2D::VertexBoundingRectangle() const {
  return vertices_.empty() ? Rectangle2D() : Rectangle2D(vertices_);
}

std::string IndexedTriangleList2D::StringValue() const {
  return utils::kvtutils::StringPrintf("IndexedTriangleList2D %p: %zu vertices, %zu triangles",
                                       static_cast<const void*>(this), vertices_.size(),
                                       indices_.size() / 3);
}

}  // namespace kvtcore::model
