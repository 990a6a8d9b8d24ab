#pragma once

// vuvizar::Collidable and vuvizar::Region: the planar shapes of the map core, here over integer
// world points (TVec2<int>). A region is an ordered list of vertices, implicitly closed: its
// edges run from LastVertex() to vertex 0, then from vertex i - 1 to vertex i. Every test is
// inclusive: shapes that touch intersect.
//
// Shapes are immutable values after construction; const operations are thread-safe and
// allocate nothing.

#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/bounds.h"

#include <cstddef>

namespace vuvizar {

template <typename V>
class Region;

template <typename V>
class Collidable {
 public:
  virtual ~Collidable() = default;

  virtual Bounds<V> BoundingBox() const = 0;
  virtual bool ContainsPoint(const V& p) const = 0;
  virtual bool IntersectsRegion(const Region<V>& region) const = 0;
};

template <typename V>
class Region : public Collidable<V> {
 public:
  // Boxes overlap, and then: one region holds the other's last vertex, or edges meet.
  bool IntersectsRegion(const Region& other) const override;
  virtual size_t NumberOfVertices() const = 0;
  virtual V VertexAtIndex(size_t i) const = 0;
  // Vertex n - 1, or (0, 0) without vertices.
  virtual V LastVertex() const;
  // Some vertex has x or y outside the world square: at or above 2^29 or below -2^29; false
  // without vertices. NaN coordinates count as inside.
  virtual bool IsOutOfWorldBounds() const;
  // Boxes overlap, every vertex of `other` is held, and no edges meet: a region whose edge
  // touches this region's edge is not contained.
  virtual bool ContainsRegion(const Region& other) const;

  // Some edge of this region meets some edge of `other`; false when either has no vertex.
  bool HasEdgeIntersectionsWithRegion(const Region& other) const;
};

extern template class Region<KVTx_lumen::math::TVec2<int>>;
// Screen-space shapes of the label engine, in view pixels.
extern template class Region<KVTx_lumen::math::TVec2<float>>;

}  // namespace vuvizar
