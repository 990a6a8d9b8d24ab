#pragma once

// kvtcore::model::Polygon2D: a polygon in world units held as its vertex list, implicitly
// closed. Nothing checks its orientation, simplicity or size. The point test is the even-odd
// rule over half-open upward crossings: points on the west and south sides of an axis-aligned
// square are inside, points on its east and north sides are not, whatever the vertex order.
//
// Immutable after construction; const operations are thread-safe.

#include "model/geometry/region2d.h"

#include <vector>

namespace kvtcore::model {

class Polygon2D : public Region2D {
 public:
  explicit Polygon2D(std::vector<Point2D>&& vertices) : vertices_(std::move(vertices)) {}

  const std::vector<Point2D>& vertices() const { return vertices_; }

  // The tightest rectangle around the vertices (InvalidRectangle() for none).
  Rectangle2D BoundingBox() const override;
  bool ContainsPoint(const Point2D& p) const override;
  // "[" + "[" + the vertices' texts separated by ", " + "]" + "]".
  std::string StringValue() const override;
  std::unique_ptr<Region2D> Clone() const override;
  size_t NumberOfVertices() const override { return vertices_.size(); }
  // The caller keeps i below NumberOfVertices().
  Point2D VertexAtIndex(size_t i) const override { return vertices_[i]; }

 private:
  std::vector<Point2D> vertices_;
};

}  // namespace kvtcore::model
