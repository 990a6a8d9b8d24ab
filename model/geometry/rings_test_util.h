#pragma once

// Rings by their definitions, for the tests of the sweeps and triangulators that must agree
// with them: inside by the crossings of a ray, area by the shoelace sum.

#include "model/geometry/loop_geometry.h"
#include "model/geometry/point2d.h"

#include <vector>

namespace kvtcore::model::testing {

// Whether p lies inside `ring` (p on no edge), by the crossings of a ray to the right.
inline bool Inside(const std::vector<Point2D>& ring, const Point2D& p) {
  bool inside = false;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point2D &a = ring[i], &b = ring[(i + 1) % ring.size()];
    if ((a.y() > p.y()) != (b.y() > p.y()) && (Orientation(a, b, p) > 0) == (b.y() > a.y())) {
      inside = !inside;
    }
  }
  return inside;
}

// The winding number of `ring` around p (p on no edge): +1 for each edge crossing a ray to the
// right upwards, -1 for each crossing it downwards.
inline int Winding(const std::vector<Point2D>& ring, const Point2D& p) {
  int winding = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point2D &a = ring[i], &b = ring[(i + 1) % ring.size()];
    if (a.y() <= p.y() && p.y() < b.y() && Orientation(a, b, p) > 0) ++winding;
    if (b.y() <= p.y() && p.y() < a.y() && Orientation(a, b, p) < 0) --winding;
  }
  return winding;
}

// Twice the area inside a simple ring.
inline __int128 TwiceArea(const std::vector<Point2D>& ring) {
  __int128 area = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point2D &a = ring[i], &b = ring[(i + 1) % ring.size()];
    area += static_cast<__int128>(a.x()) * b.y() - static_cast<__int128>(b.x()) * a.y();
  }
  return area < 0 ? -area : area;
}

}  // namespace kvtcore::model::testing
