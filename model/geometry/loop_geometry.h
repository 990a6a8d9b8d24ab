#pragma once

// Exact predicates on the integer loops of tile polygons and host polygons, the sweeps that tell
// simple rings from rings that touch or cross and find which ring encloses which, and the scan
// that counts what GLU would have to split where edges cross, with the budgets GLU's input is
// held to.
//
// Every predicate is exact for any 32-bit coordinates (products are taken in 128 bits), so a
// loop is judged the same on every machine. The sweeps are O(n log n) in the rings' vertices
// whatever their shape, and the contact scan stops at a stated budget of comparisons.
//
// Pure functions of their arguments; safe on any thread.

#include "model/geometry/point2d.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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

// For rings that AreSimpleRings accepts: the ring that directly encloses each one (the smallest
// ring around it), or -1 for a ring that no other encloses. O(n log n) in all the points.
std::vector<int32_t> EnclosingRings(Rings rings);

// What rings handed to GLU's tessellator may cost, as multiples of their point count n.
//
// Rings whose edges do not cross never reach GLU: the ring tessellator (ring_tessellator.h)
// takes them at any size and shape in O(n log n), touching and folding back included. Only
// rings that cross need GLU, which adds a point at each crossing. GLU's sweep does its costly
// work without calling back (a simple castle of 16,005 points spent all of its 2 s in the sweep's
// walks around its mesh's faces, before the first callback), so it can be neither counted nor
// stopped as it runs; what it is given is bounded instead, to sizes at which its worst case is
// a small multiple of them:
// - at most kGluPoints points and crossings together: its walks grow with the square of the
//   size (the castle took 0.03 s at 4,005 points, 2.0 s at 16,005 and 115 s at 64,005);
// - at most kCrossingsPerLoop crossings: each is a new point, and a star of 1,023 points crossing
//   itself everywhere took minutes and gigabytes; no shape crossing itself more often is one to
//   fill;
// - at most ContactBudget(n) places where edges touch or cross (a vertex on an edge, a shared
//   point, an overlap): GLU splits edges at each and walks what it split again at the next.
// The scan that counts crossings and contacts stops after kScanWorkPerVertex * n +
// kScanWorkSlack edge comparisons. The slacks let small rings through whatever their shape.
inline constexpr size_t kGluPoints = 4096;
inline constexpr size_t kCrossingsPerLoop = 64;
inline constexpr size_t kContactsPerVertex = 64;
inline constexpr size_t kContactWorkSlack = size_t{1} << 22;
inline constexpr size_t kScanWorkPerVertex = 1024;
inline constexpr size_t kScanWorkSlack = size_t{1} << 20;

// The contacts rings of `vertices` points in all may make: kContactsPerVertex plus
// kContactWorkSlack / vertices.
size_t ContactBudget(size_t vertices);

enum class TessellationBudget {
  kWithinBudget,       // GLU may take the rings
  kPastContactBudget,  // they cross or touch past the crossing or contact budget: no fill
  kPastSizeBudget,     // more than kGluPoints points and crossings: no fill
};

// The one bound of GLU's that rings were judged past, with the numbers a refusal names.
struct PassedGluBound {
  enum class Bound {
    kNone,
    kPointsAndCrossings,  // kGluPoints
    kCrossings,           // kCrossingsPerLoop
    kContacts,            // ContactBudget(points)
    kComparisons,         // kScanWorkPerVertex * points + kScanWorkSlack
  };
  Bound bound = Bound::kNone;
  size_t points = 0;
  // The crossings counted; 0 where the rings' points alone passed kGluPoints and none were.
  size_t crossings = 0;
  // The bound's value for these rings.
  size_t value = 0;

  // The bound passed, its value and what the rings came to, for the line that refuses them
  // after a clause naming them: "its edges cross more than 64 times, past the budget of 64
  // crossings". Empty for kNone.
  std::string Describe() const;
};

// Judges rings whose edges cross (SweepRings in ring_tessellator.h) as one polygon for GLU, all
// their edges against each other; O(n log n) in their points whatever their shape. Each ring
// of distinct points, as DistinctRing gives them. Past a budget, `passed` (when given) says
// which bound it was: the counts stop at the first one passed.
TessellationBudget JudgeRings(Rings rings, PassedGluBound* passed = nullptr);

}  // namespace kvtcore::model
