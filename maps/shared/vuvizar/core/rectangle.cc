/*
 * Answers point and region containment for an axis-aligned box by comparing corner coordinates, so
 * containment here needs none of Region's edge walk.
 */
#include "maps/shared/vuvizar/core/rectangle.h"

namespace vuvizar {

template <typename V>
bool Rectangle<V>::ContainsPoint(const V& p) const {
  return bounds_.min.x <= p.x && p.x <= bounds_.max.x && bounds_.min.y <= p.y &&
         p.y <= bounds_.max.y;
}

template <typename V>
V Rectangle<V>::VertexAtIndex(size_t i) const {
  switch (i) {
  case 0:
    return {bounds_.max.x, bounds_.min.y};
  case 1:
    return bounds_.max;
  case 2:
    return {bounds_.min.x, bounds_.max.y};
  case 3:
    return bounds_.min;
  default:
    return V{};
  }
}

template <typename V>
bool Rectangle<V>::ContainsRegion(const Region<V>& other) const {
  // The other region's box is enough: this shape is itself a box, so holding the other's extremes
  // means holding all its vertices and edges.
  const Bounds<V> b = other.BoundingBox();
  return b.min.x >= bounds_.min.x && b.min.y >= bounds_.min.y && b.max.x <= bounds_.max.x &&
         b.max.y <= bounds_.max.y;
}

template class Rectangle<KVTx_lumen::math::TVec2<int>>;
template class Rectangle<KVTx_lumen::math::TVec2<float>>;

}  // namespace vuvizar
