#pragma once

// kvtcore::model::Region2D: a closed shape in world units given by an ordered list of vertices,
// implicitly closed: its edges run from vertex i - 1 to vertex i, starting with the edge from
// LastVertex() to vertex 0. The default containment and intersection algorithms use only the
// virtual vertex accessors and begin with a bounding-box rejection.
//
// Boundaries count as shared: segment tests are inclusive, so a region whose boundary touches
// this one's boundary intersects it and is not contained by it. A region without vertices
// intersects and contains nothing. Const operations are safe on several threads at once.

#include "model/geometry/collidable2d.h"

#include <cstddef>
#include <memory>

namespace kvtcore::model {

class Polygon2D;

class Region2D : public Collidable2D {
 public:
  bool IntersectsRegion2D(const Region2D& other) const override;

  // A new region of the same kind, owned by the caller.
  virtual std::unique_ptr<Region2D> Clone() const = 0;
  virtual size_t NumberOfVertices() const = 0;
  virtual Point2D VertexAtIndex(size_t i) const = 0;
  // Vertex n - 1, or (0, 0) for a region without vertices.
  virtual Point2D LastVertex() const;
  // True when a vertex lies outside the world square.
  virtual bool IsOutOfWorldBounds() const;
  // True when every vertex of `other` is inside this region and no edges of the two meet.
  virtual bool ContainsRegion2D(const Region2D& other) const;
  // A new polygon of the vertices turned counter-clockwise by `radians` about the centre of
  // the bounding box (integer midpoint, rounded toward zero).
  virtual std::unique_ptr<Polygon2D> rotateAboutCenter(double radians) const;

  // True when an edge of this region meets an edge of `other` (closed segments).
  bool HasEdgeIntersectionsWithRegion2D(const Region2D& other) const;
};

}  // namespace kvtcore::model
