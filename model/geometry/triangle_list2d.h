#pragma once

// kvtcore::model::TriangleList2D: a triangle mesh in world units expanded into individual
// triangles, stored by value in order. A plain value, read-only once built.

#include "model/geometry/triangle2d.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kvtcore::model {

class CollidableSet2D;
class IndexedTriangleList2D;

class TriangleList2D {
 public:
  // One triangle from each consecutive triple of `points`; a trailing partial triple is
  // ignored.
  TriangleList2D(const Point2D* points, size_t count);
  // One triangle per whole triple of indices; a triple that names a vertex outside the list
  // makes no triangle.
  explicit TriangleList2D(const IndexedTriangleList2D& list);

  const std::vector<Triangle2D>& triangles() const { return triangles_; }

  // The tightest rectangle around all corners; the zero rectangle without triangles.
  Rectangle2D BoundingRectangle() const;
  // Adds a new heap copy of each triangle, in order; the set's ownership flag decides who
  // deletes them.
  void AddToCollidableSet(CollidableSet2D* set) const;
  // "TriangleList2D <address>: <count>:[<triangle>, ...]".
  std::string StringValue() const;

 private:
  std::vector<Triangle2D> triangles_;
};

}  // namespace kvtcore::model
