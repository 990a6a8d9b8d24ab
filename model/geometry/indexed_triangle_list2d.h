#pragma once

// kvtcore::model::IndexedTriangleList2D: a triangle mesh in world units as a vertex list and a
// list of vertex indices, three per triangle, as the mesh builders of tile areas make it. A
// plain value, read-only once built; safe to share between threads.
//
// The builders keep the indices in range; an index outside the vertex list is skipped here, so
// that a faulty mesh never reads past its vertices.

#include "model/geometry/rectangle2d.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvtcore::model {

class IndexedTriangleList2D {
 public:
  IndexedTriangleList2D(std::vector<Point2D> vertices, std::vector<int32_t> indices)
      : vertices_(std::move(vertices)), indices_(std::move(indices)) {}

  const std::vector<Point2D>& vertices() const { return vertices_; }
  const std::vector<int32_t>& indices() const { return indices_; }
  // Whether `index` names a vertex.
  bool IsValidIndex(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < vertices_.size();
  }

  // The tightest rectangle around the vertices the indices name; the zero rectangle when no
  // index names a vertex.
  Rectangle2D BoundingRectangle() const;
  // The tightest rectangle around all vertices, named or not; the zero rectangle without
  // vertices.
  Rectangle2D VertexBoundingRectangle() const;
  // "IndexedTriangleList2D <address>: <n> vertices, <m> triangles".
  std::string StringValue() const;

 private:
  std::vector<Point2D> vertices_;
  std::vector<int32_t> indices_;
};

}  // namespace kvtcore::model
