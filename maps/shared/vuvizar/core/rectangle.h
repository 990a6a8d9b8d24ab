#pragma once

// vuvizar::Rectangle: the axis-aligned box as a region, holding every point with
// min <= p <= max on both axes. Vertices run from the (max.x, min.y) corner: (max.x, min.y),
// (max.x, max.y), (min.x, max.y), (min.x, min.y); any other index gives (0, 0).
//
// A small value; const operations are thread-safe.

#include "maps/shared/vuvizar/core/region.h"

namespace vuvizar {

template <typename V>
class Rectangle : public Region<V> {
 public:
  Rectangle() = default;
  Rectangle(const V& min, const V& max) : bounds_{min, max} {}
  explicit Rectangle(const Bounds<V>& bounds) : bounds_(bounds) {}

  const V& min() const { return bounds_.min; }
  const V& max() const { return bounds_.max; }

  Bounds<V> BoundingBox() const override { return bounds_; }
  bool ContainsPoint(const V& p) const override;
  size_t NumberOfVertices() const override { return 4; }
  V VertexAtIndex(size_t i) const override;
  V LastVertex() const override { return bounds_.min; }
  // The other region's box lies inside this one (equality counts).
  bool ContainsRegion(const Region<V>& other) const override;

  friend bool operator==(const Rectangle& a, const Rectangle& b) { return a.bounds_ == b.bounds_; }

 private:
  Bounds<V> bounds_;
};

extern template class Rectangle<KVTx_lumen::math::TVec2<int>>;
extern template class Rectangle<KVTx_lumen::math::TVec2<float>>;

}  // namespace vuvizar
