#pragma once

// kvtcore::model::Collidable2f and Region2f: the roots of float shapes (screen pixels, label
// frames), the counterparts of Collidable2D and Region2D. A region is given by an ordered list
// of vertices, implicitly closed; its edges run from vertex i - 1 to vertex i, starting with
// the edge from LastVertex() to vertex 0.
//
// Unlike the world-unit regions, edge tests here count only proper crossings (touching and
// collinear edges do not), so the intersection test also asks whether an edge midpoint of one
// region lies in the other. A region without vertices intersects and contains nothing.
// Shapes change only by RoundToPrecision and assignment; const operations are thread-safe.

#include "model/geometry/vector2f.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kvtcore::model {

class Rectangle2f;
class Region2f;

class Collidable2f {
 public:
  virtual ~Collidable2f() = default;

  virtual Rectangle2f BoundingBox() const = 0;
  virtual bool ContainsPoint(const math::Vector2f& p) const = 0;
  virtual bool IntersectsRegion(const Region2f& region) const = 0;
  virtual std::string StringValue() const = 0;
};

class Region2f : public Collidable2f {
 public:
  bool IntersectsRegion(const Region2f& other) const override;

  // A new region of the same kind, owned by the caller.
  virtual std::unique_ptr<Region2f> Clone() const = 0;
  virtual size_t NumberOfVertices() const = 0;
  virtual math::Vector2f VertexAtIndex(size_t i) const = 0;
  // Vertex n - 1, or (0, 0) without vertices.
  virtual math::Vector2f LastVertex() const;
  // Every vertex of `other` is inside and no edges cross properly.
  virtual bool ContainsRegion(const Region2f& other) const;
  // Rounds the shape's coordinates to `digits` decimals in place; by default nothing.
  virtual void RoundToPrecision(unsigned digits) {}

  // True when an edge of this region properly crosses an edge of `other`.
  bool HasEdgeIntersectionsWithRegion(const Region2f& other) const;
  // True when this region contains the midpoint of an edge of `other`.
  bool ContainsAnyMidPoint(const Region2f& other) const;
};

}  // namespace kvtcore::model
