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

}  // namespace kvtcore::model
