#pragma once

// vuvizar::Frustum2D: the ground footprint of a view as a quadrilateral of world points. It is
// made from two opposite edges given in the same direction, a-b (near) and c-d (far), so its
// outline runs a, b, d, c.
//
// A value; const operations are thread-safe.

#include "maps/shared/vuvizar/core/polygon.h"

namespace vuvizar {

class Frustum2D : public Polygon<KVTx_lumen::math::TVec2<int>> {
 public:
  using Point = KVTx_lumen::math::TVec2<int>;

  Frustum2D(const Point& a, const Point& b, const Point& c, const Point& d)
      : Polygon({a, b, d, c}) {}
};

}  // namespace vuvizar
