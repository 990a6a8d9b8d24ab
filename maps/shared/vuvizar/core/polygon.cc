/*
 * Implements the outline's constructor and its even-odd containment test, which walks the edges
 * through PointUtil::CrossesAbove after a bounding box check.
 */
#include "maps/shared/vuvizar/core/polygon.h"

#include "maps/shared/vuvizar/core/point_util.h"

#include <utility>

namespace vuvizar {

// bounds_ reads the vertices after the move, so vertices_ must stay declared before it.
template <typename V>
Polygon<V>::Polygon(std::vector<V> vertices)
    : vertices_(std::move(vertices)),
      bounds_(Bounds<V>::FromPoints(vertices_.begin(), vertices_.end())) {}

template <typename V>
bool Polygon<V>::ContainsPoint(const V& p) const {
  if (vertices_.empty()) return false;
  // Written as "not inside" so that a NaN coordinate is outside.
  if (!(bounds_.min.x <= p.x && p.x <= bounds_.max.x && bounds_.min.y <= p.y &&
        p.y <= bounds_.max.y)) {
    return false;
  }
  bool inside = false;
  // Starting from the last vertex includes the closing edge.
  const V* previous = &vertices_.back();
  for (const V& vertex : vertices_) {
    // For a square from (0,0) to (4,4), (1,0) has the top edge above it and is inside; (1,4) has
    // none and is outside.
    if (PointUtil<V>::CrossesAbove(*previous, vertex, p)) inside = !inside;
    previous = &vertex;
  }
  return inside;
}

template class Polygon<KVTx_lumen::math::TVec2<int>>;
template class Polygon<KVTx_lumen::math::TVec2<float>>;

}  // namespace vuvizar
