#pragma once

// Exact predicates on the integer loops of tile polygons and host polygons, and the sweeps that
// tell simple rings from rings that touch or cross, count what a tessellator would have to split,
// and find which ring encloses which.
//
// Every predicate is exact for any 32-bit coordinates (products are taken in 128 bits), so a
// loop is judged the same on every machine. The sweeps are O(n log n) in the rings' vertices
// whatever their shape, and the contact scan stops at a stated budget of comparisons: they are
// what decides, before any triangulator runs, which path rings of outside data may take.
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

// Closed rings, each of distinct points: no point repeats the one before it, and the last does
// not repeat the first (DistinctRing gives such a ring). Edge i of a ring joins its point i to
// point i + 1, the last edge back to point 0.
using Rings = std::span<const std::span<const Point2D>>;

// Whether every ring is simple and no two rings meet: no two edges share a point except
// neighbours of one ring at their vertex, and no neighbour folds back along the other. A ring of
// fewer than three points, or one that repeats a point in a row, is not simple. O(n log n) in
// all the rings' points.
bool AreSimpleRings(Rings rings);

// Whether the closed loop through points[ring[0]], points[ring[1]], ... is simple (AreSimpleRings
// of that one ring).
bool IsSimpleLoop(const Point2D* points, const std::vector<uint32_t>& ring);

// What GLU's tessellator must split where edges meet. Two edges cross when each has its ends
// strictly on both sides of the other's line; they make a contact when they share any point
// other than the vertex of two neighbours in a ring: a crossing, a vertex lying on the other
// edge, a point the two share, or a stretch along one line (neighbours that fold back included).
struct ContactCount {
  size_t crossings = 0;
  size_t contacts = 0;  // crossings included
  // The scan stopped before it had compared every pair of edges that may meet: at its budget of
  // comparisons, or once a count passed its budget. The counts are then lower bounds.
  bool stopped = false;
};

// Counts the rings' crossings and contacts, comparing the edges whose extents overlap, and stops
// once more than `crossing_budget` crossings or `contact_budget` contacts are found or after
// `work_budget` comparisons.
ContactCount CountContacts(Rings rings, size_t crossing_budget, size_t contact_budget,
                           size_t work_budget);

// What GLU's sweep pays to place the loops' vertices: for each vertex, the edges (of every
// loop) the sweep line crosses at its x. O(n log n) in the vertices of all loops.
size_t SweepWork(Rings loops);

// For rings that AreSimpleRings accepts: the ring that directly encloses each one (the smallest
// ring around it), or -1 for a ring that no other encloses. O(n log n) in all the points.
std::vector<int32_t> EnclosingRings(Rings rings);

// What rings handed to the GLU tessellator may cost, as multiples of their vertex count n.
//
// GLU's sweep looks up each vertex among the edges the sweep line crosses there one by one, so
// its work follows SweepWork: at most kSweepWorkPerVertex * n + kSweepWorkSlack.
//
// It splits edges at every contact and walks what it split again at the next, so its work grows
// with the contacts times the size (a zigzag touching its closing edge at every other vertex,
// 64,001 vertices without a single crossing, took 4.6 s; 256,001 took minutes). Rings are given
// up past kContactsPerVertex * n + kContactWorkSlack for contacts times n, that is past
// ContactBudget(n) contacts. Crossings cost more than touches (each is a new vertex, and a star
// of 1,023 points crossing itself everywhere took minutes and gigabytes), and no shape crossing
// itself more than kCrossingsPerLoop times is one to fill. The scan that counts both stops after
// kScanWorkPerVertex * n + kScanWorkSlack edge comparisons.
//
// The slacks let small rings through whatever their shape, and the contacts that clipping to a
// tile leaves along its edges (edges overlapping where a shape leaves and re-enters the tile).
inline constexpr size_t kCrossingsPerLoop = 64;
inline constexpr size_t kContactsPerVertex = 64;
inline constexpr size_t kContactWorkSlack = size_t{1} << 22;
inline constexpr size_t kScanWorkPerVertex = 1024;
inline constexpr size_t kScanWorkSlack = size_t{1} << 20;
inline constexpr size_t kSweepWorkPerVertex = 64;
inline constexpr size_t kSweepWorkSlack = size_t{1} << 16;

// The contacts rings of `vertices` points in all may make: kContactsPerVertex plus
// kContactWorkSlack / vertices.
size_t ContactBudget(size_t vertices);

bool SweepWorkWithinBudget(size_t work, size_t vertices);

enum class TessellationBudget {
  kWithinBudget,           // GLU may take the rings
  kSimplePastSweepBudget,  // simple, but too costly for GLU's sweep: triangulate them otherwise
  kPastContactBudget,      // touch or cross past the contact or crossing budget: no fill
  kPastSweepBudget,        // touch or cross, and too costly for GLU's sweep: no fill
};

// Judges rings as one polygon, all their edges against each other; O(n log n) in their points
// whatever their shape.
TessellationBudget JudgeRings(Rings rings);

// Judges the loop whose distinct ring is `ring` (DistinctRing of its points).
TessellationBudget JudgeLoop(const Point2D* points, const std::vector<uint32_t>& ring);

}  // namespace kvtcore::model
