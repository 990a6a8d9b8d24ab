#pragma once

// The projected map plane that path lengths and straight polyline segments are measured in:
// x = longitude / 180 in [-1, 1), y = the Mercator ordinate / pi. Kept private to the shapes:
// the same formulas as the public map-point functions, inline for the hot loops that measure
// and cut long paths. Pure functions, any thread.

#include "platform/corelocation/location_coordinate.h"

#include <cmath>

namespace kvt_map_point_math {

struct MapPoint {
  double x = 0;
  double y = 0;
};

inline MapPoint Project(platform::corelocation::LocationCoordinate2D c) {
  return {c.longitude * 0.005555555555555556,
          std::log(std::tan(c.latitude * 0.017453292519943295 * 0.5 + 0.7853981633974483)) /
              3.141592653589793};
}

// No wrapping or validation.
inline platform::corelocation::LocationCoordinate2D Unproject(MapPoint p) {
  return {(2 * std::atan(std::exp(p.y * 3.141592653589793)) - 1.5707963267948966) *
              57.29577951308232,
          p.x * 180};
}

// Across x = +-1 when that way is shorter.
inline double Distance(MapPoint a, MapPoint b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  double horizontal = dx * dx;
  if (horizontal > 1) horizontal = (2 - std::fabs(dx)) * (2 - std::fabs(dx));
  return std::sqrt(horizontal + dy * dy);
}

// Along the shorter way in x.
inline MapPoint Interpolate(MapPoint a, MapPoint b, double t) {
  const double y = a.y * (1 - t) + b.y * t;
  if (std::fabs(a.x - b.x) <= 1) return {a.x * (1 - t) + b.x * t, y};
  double ax = a.x, bx = b.x;
  if (ax < bx) {
    ax += 2;
  } else {
    bx += 2;
  }
  double x = ax * (1 - t) + bx * t;
  if (x > 1) x -= 2;
  return {x, y};
}

}  // namespace kvt_map_point_math
