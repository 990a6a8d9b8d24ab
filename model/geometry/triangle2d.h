#pragma once

// kvtcore::model::Triangle2D: a triangle in world units, as a region of three vertices in the
// order given (orientation is not normalised). The point test is barycentric, in float: points
// on the edges p0-p1 and p0-p2 are inside, points on the edge p1-p2 (its ends p1 and p2
// included) are outside, so triangles that share that edge never both claim a point on it. A
// triangle whose area rounds to zero holds no point.
//
// A value; const operations are thread-safe.

#include "model/geometry/rectangle2d.h"

#include <array>

namespace kvtcore::model {

class Triangle2D : public Region2D {
 public:
  Triangle2D(const Point2D& p0, const Point2D& p1, const Point2D& p2) : corners_{p0, p1, p2} {}

  Rectangle2D BoundingBox() const override;
  bool ContainsPoint(const Point2D& p) const override;
  // "[" + the corners' texts separated by ", " + "]".
  std::string StringValue() const override;
  std::unique_ptr<Region2D> Clone() const override;

  size_t NumberOfVertices() const override { return 3; }
  // (0, 0) above 2.
  Point2D VertexAtIndex(size_t i) const override { return i < 3 ? corners_[i] : Point2D(); }
  Point2D LastVertex() const override { return corners_[2]; }

  // All three corners equal, in order.
  friend bool operator==(const Triangle2D& a, const Triangle2D& b) {
    return a.corners_ == b.corners_;
  }

 private:
  std::array<Point2D, 3> corners_;
};

}  // namespace kvtcore::model
