/*
 * Implements the quadrilateral's tests on corners kept in outline order: point containment counts
 * edges above the point, and region containment applies that test to each vertex after a box
 * check.
 */
#include "model/geometry/frustum2d.h"

#include "model/geometry/contains_every_vertex.h"
#include "model/geometry/point_util2d.h"
#include "model/geometry/string_printf.h"

#include <algorithm>

namespace kvtcore::model {

// d goes before c because (0, 0), (10, 0), (0, 10), (10, 10) joined in argument order would cross
// itself.
Frustum2D::Frustum2D(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d)
    : corners_{a, b, d, c},
      bounding_box_(std::min({a.x(), b.x(), c.x(), d.x()}), std::min({a.y(), b.y(), c.y(), d.y()}),
                    std::max({a.x(), b.x(), c.x(), d.x()}),
                    std::max({a.y(), b.y(), c.y(), d.y()})) {}

bool Frustum2D::ContainsPoint(const Point2D& p) const {
  int crossings = 0;
  for (size_t i = 0; i < 4; ++i) {
    crossings += PointUtil2D::CrossesAbove(corners_[i], corners_[(i + 1) % 4], p);
  }
  // With south edge y = 0 and north edge y = 20, a point between them has one edge above it, a
  // point below both has two and a point above both has none.
  return crossings == 1;
}

bool Frustum2D::ContainsRegion2D(const Region2D& other) const {
  if (!bounding_box_.IntersectsRectangle2D(other.BoundingBox())) return false;
  // Vertices suffice because this shape is convex: a straight edge between two inside points stays
  // inside.
  return ContainsEveryVertex(*this, other);
}

std::string Frustum2D::StringValue() const {
  return utils::kvtutils::StringPrintf(
      "[%s, %s, %s, %s]", corners_[0].StringValue().c_str(), corners_[1].StringValue().c_str(),
      corners_[2].StringValue().c_str(), corners_[3].StringValue().c_str());
}

std::unique_ptr<Region2D> Frustum2D::Clone() const {
  return std::make_unique<Frustum2D>(*this);
}

}  // namespace kvtcore::model
