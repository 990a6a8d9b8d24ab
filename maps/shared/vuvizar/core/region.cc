/*
 * Builds overlap and containment tests on the bounding box, point test and vertices a region
 * supplies. Both reject on disjoint boxes first and leave the pairwise edge walk, which costs the
 * product of the vertex counts, until last.
 */
#include "maps/shared/vuvizar/core/region.h"

#include "maps/shared/vuvizar/core/point_util.h"

namespace vuvizar {

template <typename V>
bool Region<V>::IntersectsRegion(const Region& other) const {
  if (!this->BoundingBox().Overlaps(other.BoundingBox())) return false;
  // Catches one region lying wholly inside the other, where no edges cross; one vertex each way is
  // enough.
  if (this->ContainsPoint(other.LastVertex()) || other.ContainsPoint(LastVertex())) return true;
  return HasEdgeIntersectionsWithRegion(other);
}

template <typename V>
V Region<V>::LastVertex() const {
  const size_t n = NumberOfVertices();
  return n == 0 ? V{} : VertexAtIndex(n - 1);
}

template <typename V>
bool Region<V>::IsOutOfWorldBounds() const {
  using T = decltype(V{}.x);
  // The range is half-open: -536870912 is in bounds, 536870912 is out.
  constexpr T kLow = T(-536870912), kHigh = T(536870912);
  const size_t n = NumberOfVertices();
  for (size_t i = 0; i < n; ++i) {
    const V v = VertexAtIndex(i);
    if (v.x < kLow || v.x >= kHigh || v.y < kLow || v.y >= kHigh) return true;
  }
  return false;
}

template <typename V>
bool Region<V>::ContainsRegion(const Region& other) const {
  if (!this->BoundingBox().Overlaps(other.BoundingBox())) return false;
  const size_t n = other.NumberOfVertices();
  for (size_t i = 0; i < n; ++i) {
    if (!this->ContainsPoint(other.VertexAtIndex(i))) return false;
  }
  // Vertices alone don't settle it: in a concave region, an edge between two inside points can
  // cross a notch.
  return !HasEdgeIntersectionsWithRegion(other);
}

template <typename V>
bool Region<V>::HasEdgeIntersectionsWithRegion(const Region& other) const {
  const size_t n = NumberOfVertices(), m = other.NumberOfVertices();
  if (n == 0 || m == 0) return false;
  // Starting at the last vertex includes the closing edge: vertices 0, 1, 2 give edges 2-0, 0-1,
  // 1-2.
  V previous = LastVertex();
  for (size_t i = 0; i < n; ++i) {
    const V current = VertexAtIndex(i);
    V other_previous = other.LastVertex();
    for (size_t j = 0; j < m; ++j) {
      const V other_current = other.VertexAtIndex(j);
      if (PointUtil<V>::SegmentsIntersect(previous, current, other_previous, other_current)) {
        return true;
      }
      other_previous = other_current;
    }
    previous = current;
  }
  return false;
}

template class Region<KVTx_lumen::math::TVec2<int>>;
template class Region<KVTx_lumen::math::TVec2<float>>;

}  // namespace vuvizar
