#pragma once

// Exact predicates on the integer loops of tile polygons, and the sweep that tells a simple loop
// from one that touches or crosses itself.
//
// Every predicate is exact for any 32-bit coordinates (products are taken in 128 bits), so a
// loop is judged the same on every machine. The sweep is O(n log n) in the loop's vertices
// whatever their shape: it is what decides, before any triangulator runs, which path a loop of
// outside data may take.
//
// Pure functions of their arguments; safe on any thread.

#include "model/geometry/point2d.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kvtcore::model {

// Sign of the turn a -> b -> c: 1 counter-clockwise, -1 clockwise, 0 collinear.
int Orientation(const Point2D& a, const Point2D& b, const Point2D& c);

// Sweep order: by x, then by y. Two points are equal in it only if they are the same point.
bool SweepBefore(const Point2D& a, const Point2D& b);

// A segment with its ends in sweep order; `id` breaks ties between collinear segments so that
// `SegmentBelow` stays a strict order.
struct SweepSegment {
  Point2D left, right;
  uint32_t id;
};

// Whether `a` lies below `b` where a vertical line crosses both; meaningful for segments that
// share that line and do not cross, which is all a sweep ever compares.
bool SegmentBelow(const SweepSegment& a, const SweepSegment& b);

// The positions of `points` (0 .. count - 1) that make up the loop once consecutive repeats of a
// point (the closing one included) are dropped.
std::vector<uint32_t> DistinctRing(const Point2D* points, size_t count);

// Whether the closed loop through points[ring[0]], points[ring[1]], ... is simple: no two edges
// meet except neighbours at their shared vertex, and no neighbour folds back along the other.
// O(n log n) in the ring's size.
bool IsSimpleLoop(const Point2D* points, const std::vector<uint32_t>& ring);

// Whether the closed loop of `count` points (first not repeated) has at most `budget` proper
// self-crossings, found with at most `work_budget` edge comparisons; false past either.
bool CrossingsWithinBudget(const Point2D* points, size_t count, size_t budget, size_t work_budget);

// What GLU's sweep pays to place the loops' vertices: for each vertex, the edges (of every
// loop) the sweep line crosses at its x. O(n log n) in the vertices of all loops.
size_t SweepWork(std::span<const std::span<const Point2D>> loops);

// What loops handed to the GLU tessellator may cost, as multiples of their vertex count n.
// GLU's sweep looks up each vertex among the edges the sweep line crosses there one by one, so
// its work follows SweepWork: at most kSweepWorkPerVertex * n + kSweepWorkSlack. It splits
// edges at each crossing and walks what it split again at the next, so its work grows with the
// crossings times the size or worse (8,000 spikes across one long edge took seconds, 4,000
// crossings spread over a double zigzag as long): a loop crossing itself more than
// kCrossingsPerLoop times is no shape to fill, and the scan that counts them stops after
// kScanWorkPerVertex * n + kScanWorkSlack edge comparisons. The slacks let small loops through
// whatever their shape.
inline constexpr size_t kCrossingsPerLoop = 64;
inline constexpr size_t kScanWorkPerVertex = 1024;
inline constexpr size_t kScanWorkSlack = size_t{1} << 20;
inline constexpr size_t kSweepWorkPerVertex = 64;
inline constexpr size_t kSweepWorkSlack = size_t{1} << 16;

bool SweepWorkWithinBudget(size_t work, size_t vertices);

enum class TessellationBudget {
  kWithinBudget,           // GLU may take the loop
  kSimplePastSweepBudget,  // simple, but too costly for GLU's sweep: triangulate it otherwise
  kPastBudget,             // touches or crosses itself past the budget: no fill
};

// Judges one loop of `count` points (first not repeated) whose distinct ring is `ring`
// (DistinctRing); O(n log n) whatever its shape.
TessellationBudget JudgeLoop(const Point2D* points, size_t count,
                             const std::vector<uint32_t>& ring);

}  // namespace kvtcore::model
