#pragma once

// The kit's own tessellator of rings whose edges do not cross: the area a winding rule keeps, as
// triangles and as boundary contours, in O(n log n) of the rings' points whatever their shape.
//
// Rings may meet in every way but a crossing: share points, run along each other or fold back
// along themselves, have a point on another's edge. One sweep in x resolves that as it goes: an
// edge is split where a point lies on it, edges running along each other become one edge that
// counts them all, and edges that cancel out (as many each way) are dropped. Each edge left
// knows the winding numbers on its two sides, and the rule says which side is inside. The same
// sweep cuts the inside into x-monotone pieces by diagonals, each triangulated in one pass
// along its two chains. Every step is a fixed number of exact predicates and ordered-set
// operations, so the work is bounded as it runs by the points, not by what they look like.
//
// When two edges cross (each has its ends strictly on both sides of the other's line) the
// sweep stops where it finds them, before it reaches the crossing, and gives nothing: the
// crossings need new points, which are for GLU within its budgets (loop_geometry.h).
//
// Pure functions of their arguments; safe on any thread.

#include "model/geometry/loop_geometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kvtcore::model {

// Which winding numbers are inside, as GLU's rules of the same names.
enum class WindingRule : uint8_t { kOdd, kNonZero, kPositive, kNegative, kAbsGeqTwo };
bool InsideByRule(WindingRule rule, int64_t winding);

// Positions count the rings' points one ring after another; a point that several positions
// hold is named by the first of them.
struct RingArea {
  // Three positions per triangle, each counter-clockwise with area, together covering the
  // inside once.
  std::vector<uint32_t> triangles;
  // The inside's boundary: each contour a ring of positions with the inside on its left
  // (counter-clockwise around the inside, clockwise around a hole in it). Contours may share
  // points, never an edge.
  std::vector<std::vector<uint32_t>> contours;
};

// What TessellateRings makes; the sweep itself is the same for all.
inline constexpr unsigned kRingTriangles = 1;
inline constexpr unsigned kRingContours = 2;

// The inside of `rings` under `rule`, with the parts asked for; nothing when edges cross.
// Rings of fewer than three points bound nothing but count their positions.
std::optional<RingArea> TessellateRings(Rings rings, WindingRule rule, unsigned parts);

// Whether two edges of the rings cross, all rings' edges against each other; the sweep of
// TessellateRings without its output.
bool RingsCross(Rings rings);

}  // namespace kvtcore::model
