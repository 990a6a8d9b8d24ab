#pragma once

// The vertex half of the region containment tests, shared by the plain, wrapped and float
// shapes (for the geometry sources only).

#include <cstddef>

namespace kvtcore::model {

// Whether `shape` contains every vertex of `region`, tested from vertex 0 upward and stopping
// at the first one outside.
template <typename Shape, typename Region>
bool ContainsEveryVertex(const Shape& shape, const Region& region) {
  const size_t n = region.NumberOfVertices();
  for (size_t i = 0; i < n; ++i) {
    if (!shape.ContainsPoint(region.VertexAtIndex(i))) return false;
  }
  return true;
}

}  // namespace kvtcore::model
