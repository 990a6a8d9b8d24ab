#include "model/geometry/polygon2d.h"

#include "model/geometry/comma_delimited_string_values.h"
#include "model/geometry/point_util2d.h"
#include "model/geometry/rectangle2d.h"

namespace kvtcore::model {

Rectangle2D Polygon2D::BoundingBox() const {
  return Rectangle2D(vertices_);
}

bool Polygon2D::ContainsPoint(const Point2D& p) const {
  // Outside the bounding box the count of crossings above p is even (0 beside or above the
  // box; below it, every edge that spans p.x crosses above, and a closed outline has an even
  // number of those), so the box test needs no pass of its own.
  const size_t n = vertices_.size();
  if (n == 0) return false;
  const Point2D* v = vertices_.data();
  const int32_t px = p.x();
  // Only the parity of the crossings matters.
  unsigned crossings = 0;
  auto count_edges = [&](Point2D prev, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const Point2D next = v[i];
      if ((prev.x() <= px) != (next.x() <= px)) {
        crossings += PointUtil2D::CrossesAbove(prev, next, p);
      }
      prev = next;
    }
  };
  // Few edges span the vertical line through p. Blocks of vertices that all lie on the same
  // side of it as the vertex before them hold no such edge; counting the side of each vertex
  // is branch-free and vectorises, so most of the outline is passed over in wide steps.
  constexpr size_t kBlock = 16;
  Point2D prev = v[n - 1];
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    size_t west = 0;
    for (size_t j = 0; j < kBlock; ++j) west += v[i + j].x() <= px;
    if (west != (prev.x() <= px ? kBlock : 0)) count_edges(prev, i, i + kBlock);
    prev = v[i + kBlock - 1];
  }
  count_edges(prev, i, n);
  return (crossings & 1) != 0;
}

std::string Polygon2D::StringValue() const {
  return "[" + utils::CommaDelimitedStringValues(vertices_) + "]";
}

std::unique_ptr<Region2D> Polygon2D::Clone() const {
  return std::make_unique<Polygon2D>(*this);
}

}  // namespace kvtcore::model
