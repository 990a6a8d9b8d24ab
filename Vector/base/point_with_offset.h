#pragma once

// kvtcore::vector::PointWithOffset: a polyline vertex as floats relative to an origin, moved
// sideways by a signed offset (positive toward the right-hand normal of the line's direction)
// with a mitred join, so that offset lines keep their width at corners. The mitre is limited
// to twice the offset, so a spike does not shoot its offset point far away. The stroke and
// line extruders call it for every point they emit.
//
// `index` must be below `count`. Repeated points are harmless: a zero-length neighbour segment
// takes the other one's direction, and a point with no direction at all is not moved.
//
// Thread safety: a pure function.

#include "model/geometry/point2d.h"
#include "model/geometry/vector2f.h"

#include <cstddef>

namespace kvtcore::vector {

math::Vector2f PointWithOffset(const model::Point2D* points, size_t count, size_t index,
                               float offset, const model::Point2D& origin);

}  // namespace kvtcore::vector
