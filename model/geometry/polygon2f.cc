/*
 * Answers point containment for float polygons by rejecting points outside the bounding box, which
 * is rebuilt from the vertices on each call, and then counting the edges above the point.
 */
#include "model/geometry/polygon2f.h"

#include "model/geometry/comma_delimited_string_values.h"
#include "model/geometry/rectangle2f.h"
#include "model/geometry/segments2f.h"

namespace kvtcore::model {

Rectangle2f Polygon2f::BoundingBox() const {
  return Rectangle2f(vertices_);
}

bool Polygon2f::ContainsPoint(const math::Vector2f& p) const {
  if (!BoundingBox().ContainsPoint(p)) return false;
  unsigned crossings = 0;
  math::Vector2f prev = vertices_.back();  // not empty: an empty polygon's box holds no point
  // Starting from the last vertex makes the first step test the closing edge.
  for (const math::Vector2f& v : vertices_) {
    crossings += math::CrossesAbove(prev, v, p);
    prev = v;
  }
  return (crossings & 1) != 0;
}

std::string Polygon2f::StringValue() const {
  return "[" + utils::CommaDelimitedStringValues(vertices_) + "]";
}

std::unique_ptr<Region2f> Polygon2f::Clone() const {
  return std::make_unique<Polygon2f>(*this);
}

}  // namespace kvtcore::model
