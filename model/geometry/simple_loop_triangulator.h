#pragma once

// Triangulation of a simple loop, or of a simple polygon with holes, in O(n log n) of its
// vertices, whatever its shape.
//
// A sweep in x splits the polygon into x-monotone pieces by diagonals (every hole gets one to
// its left at its first vertex, which joins it to the rest), and each piece is triangulated in
// one pass along its two chains. The rings must be simple and meet no other (AreSimpleRings in
// loop_geometry.h); given rings that are not, the result is some set of triangles among their
// vertices, still found in O(n log n), never a crash.
//
// Pure functions of their arguments; safe on any thread.

#include "model/geometry/loop_geometry.h"
#include "model/geometry/point2d.h"

#include <cstdint>
#include <vector>

namespace kvtcore::model {

// Appends to `triangles` three positions of `points` per triangle, each triangle
// counter-clockwise, covering the inside of the loop through points[ring[0]], points[ring[1]],
// ... (either orientation) with no new vertices. Triangles of no area are left out.
void TriangulateSimpleLoop(const Point2D* points, const std::vector<uint32_t>& ring,
                           std::vector<uint32_t>* triangles);

// Appends to `triangles` three positions per triangle, counting the rings' points one ring after
// another, each triangle counter-clockwise, covering the inside of rings[0] less the insides of
// the other rings, with no new vertices. Every other ring must lie directly inside rings[0]
// (EnclosingRings gives 0 for each); rings may turn either way. Triangles of no area are left
// out.
void TriangulateSimpleRings(Rings rings, std::vector<uint32_t>* triangles);

}  // namespace kvtcore::model
