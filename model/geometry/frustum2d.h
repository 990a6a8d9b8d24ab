#pragma once

// kvtcore::model::Frustum2D: the footprint of a camera view on the ground, a convex
// quadrilateral in plain (unwrapped) world units. Its constructor takes two opposite edges
// given in the same direction, (a, b) and (c, d), and keeps the corners in outline order
// a, b, d, c. The bounding box is computed once.
//
// Immutable after construction (except by assignment); const operations are thread-safe.

#include "model/geometry/rectangle2d.h"

#include <array>

namespace kvtcore::model {

class Frustum2D : public Region2D {
 public:
  Frustum2D(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d);

  Rectangle2D BoundingBox() const override { return bounding_box_; }
  // Exactly one edge crosses above p; no box pretest.
  bool ContainsPoint(const Point2D& p) const override;
  // Every vertex of `other` is inside (edges are not tested).
  bool ContainsRegion2D(const Region2D& other) const override;
  // "[%s, %s, %s, %s]" of the corners in outline order.
  std::string StringValue() const override;
  std::unique_ptr<Region2D> Clone() const override;

  size_t NumberOfVertices() const override { return 4; }
  // Corner i in outline order; (0, 0) above 3.
  Point2D VertexAtIndex(size_t i) const override { return i < 4 ? corners_[i] : Point2D(); }
  Point2D LastVertex() const override { return corners_[3]; }

 private:
  std::array<Point2D, 4> corners_;
  Rectangle2D bounding_box_;
};

}  // namespace kvtcore::model
