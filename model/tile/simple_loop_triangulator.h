#pragma once

// Triangulation of a simple loop in O(n log n) of its vertices, whatever its shape.
//
// A sweep in x splits the loop into x-monotone pieces by diagonals, and each piece is
// triangulated in one pass along its two chains. The loop must be simple (IsSimpleLoop in
// loop_geometry.h); given one that is not, the result is some set of triangles among its
// vertices, still found in O(n log n), never a crash.
//
// Pure function of its arguments; safe on any thread.

#include "model/geometry/point2d.h"

#include <cstdint>
#include <vector>

namespace kvtcore::model {

// Appends to `triangles` three positions of `points` per triangle, each triangle
// counter-clockwise, covering the inside of the loop through points[ring[0]], points[ring[1]],
// ... (either orientation) with no new vertices. Triangles of no area are left out.
void TriangulateSimpleLoop(const Point2D* points, const std::vector<uint32_t>& ring,
                           std::vector<uint32_t>* triangles);

}  // namespace kvtcore::model
