/*
 * Builds a flat list of triangles from raw points or from an indexed list, taking three entries at
 * a time. Both constructors fill triangles_ once, and the bounds, the text and the export to a
 * collidable set then just read it.
 */
#include "model/geometry/triangle_list2d.h"

#include "model/geometry/collidable_set2d.h"
#include "model/geometry/comma_delimited_string_values.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/geometry/string_printf.h"

namespace kvtcore::model {

TriangleList2D::TriangleList2D(const Point2D* points, size_t count) {
  // Integer division drops the leftovers: 7 points give 2 triangles.
  const size_t n = count / 3;
  triangles_.reserve(n);
  for (size_t t = 0; t < n; ++t) {
    triangles_.emplace_back(points[3 * t], points[3 * t + 1], points[3 * t + 2]);
  }
}

TriangleList2D::TriangleList2D(const IndexedTriangleList2D& list) {
  const std::vector<Point2D>& vertices = list.vertices();
  const std::vector<int32_t>& indices = list.indices();
  const size_t n = indices.size() / 3;
  triangles_.reserve(n);
  for (size_t t = 0; t < n; ++t) {
    const int32_t i0 = indices[3 * t], i1 = indices[3 * t + 1], i2 = indices[3 * t + 2];
    // Must precede the casts below: -1 cast to size_t would index far outside the vertices.
    if (!list.IsValidIndex(i0) || !list.IsValidIndex(i1) || !list.IsValidIndex(i2)) continue;
    triangles_.emplace_back(vertices[static_cast<size_t>(i0)], vertices[static_cast<size_t>(i1)],
                            vertices[static_cast<size_t>(i2)]);
  }
}

Rectangle2D TriangleList2D::BoundingRectangle() const {
  // Keeps the invalid rectangle, which is just the seed for the union, from reaching the caller.
  if (triangles_.empty()) return Rectangle2D();
  Rectangle2D box = Rectangle2D::InvalidRectangle();
  for (const Triangle2D& t : triangles_) box = box.UnionWithRectangle(t.BoundingBox());
  return box;
}

void TriangleList2D::AddToCollidableSet(CollidableSet2D* set) const {
  // Copies, not pointers into triangles_, so the set's members stay valid after this list is gone.
  for (const Triangle2D& t : triangles_) set->Add(new Triangle2D(t));
}

std::string TriangleList2D::StringValue() const {
  return utils::kvtutils::StringPrintf("TriangleList2D %p: %zu:", static_cast<const void*>(this),
                                       triangles_.size()) +
         utils::CommaDelimitedStringValues(triangles_);
}

}  // namespace kvtcore::model
