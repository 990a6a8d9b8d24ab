#include "model/geometry/polygon2d.h"

#include "model/geometry/comma_delimited_string_values.h"
#include "model/geometry/point_util2d.h"
#include "model/geometry/rectangle2d.h"

namespace kvtcore::model {

Rectangle2D Polygon2D::BoundingBox() const { return Rectangle2D(vertices_); }

bool Polygon2D::ContainsPoint(const Point2D& p) const {
  if (!BoundingBox().ContainsPoint(p)) return false;
  // Only the parity of the crossings matters.
  unsigned crossings = 0;
  Point2D prev = vertices_.back();  // not empty: an empty polygon's box holds no point
  for (const Point2D& v : vertices_) {
    crossings += PointUtil2D::CrossesAbove(prev, v, p);
    prev = v;
  }
  return (crossings & 1) != 0;
}

std::string Polygon2D::StringValue() const {
  return "[" + utils::CommaDelimitedStringValues(vertices_) + "]";
}

std::unique_ptr<Region2D> Polygon2D::Clone() const { return std::make_unique<Polygon2D>(*this); }

}  // namespace kvtcore::model
