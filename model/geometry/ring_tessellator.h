#pragma once

// The kit's own tessellator of rings whose edges do not cross: the area a winding rule keeps, as
// triangles and as boundary contours, in O(n log n) of the rings' points whatever their shape.
//
// Rings may meet in every way but a crossing: share points, run along each other or fold back
// along themselves, have a point on another's edge. Before the sweep, the edges along each line
// are summed along it: between each two ends of edges on the line that follow each other, one
// edge counts all that cover that stretch, and where they cancel out (as many each way) there is
// none, so a line has at most as many pieces as ends however its edges overlap. One sweep in x
// then splits an edge where a point lies on it; each edge knows the winding numbers on its two
// sides, and the rule says which side is inside. The same sweep cuts the inside into x-monotone
// pieces by diagonals, each triangulated in one pass along its two chains. Each step is a fixed
// number of exact predicates and ordered-set operations, whatever the shape.
//
// The work is also counted as it runs: every comparison and every step of a walk, against
// RingWorkBudget of the points. Past it the sweep stops and gives nothing, whatever the shape
// that took it there; no shape found so far comes near it.
//
// When two edges cross (each has its ends strictly on both sides of the other's line) the
// sweep stops where it finds them, before it reaches the crossing, and gives nothing: the
// crossings need new points, which are for GLU within its budgets (loop_geometry.h).
//
// A caller whose result may stop counting while the sweep runs (a host's shape changed again)
// gives a flag, which the sweep reads at each vertex and between its stages: once it is set the
// sweep stops and gives nothing.
//
// Pure functions of their arguments (and of a test's budget, below); safe on any thread.

#include "model/geometry/loop_geometry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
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

// The work the sweep may do on rings of `points` points in all, counted in comparisons and
// walk steps: kRingWorkPerPoint a point for each halving of the points, and kRingWorkSlack.
inline constexpr size_t kRingWorkPerPoint = 64;
inline constexpr size_t kRingWorkSlack = size_t{1} << 16;
size_t RingWorkBudget(size_t points);

// For tests of what comes of a refusal, which no shape known reaches: while one lives,
// RingWorkBudget is `steps` whatever the points, on every thread. One at a time.
class ScopedRingWorkBudgetForTest {
 public:
  explicit ScopedRingWorkBudgetForTest(size_t steps);
  ~ScopedRingWorkBudgetForTest();
  ScopedRingWorkBudgetForTest(const ScopedRingWorkBudgetForTest&) = delete;
  ScopedRingWorkBudgetForTest& operator=(const ScopedRingWorkBudgetForTest&) = delete;
};

enum class RingSweep : uint8_t {
  kSwept,           // no edges cross: the area is made
  kCrossing,        // two edges cross: nothing is made
  kPastWorkBudget,  // the sweep did RingWorkBudget's work and stopped: nothing is made
  kCancelled,       // the caller's flag was set: the sweep stopped and nothing is made
};

struct RingTessellation {
  RingSweep sweep = RingSweep::kCrossing;
  RingArea area;    // the parts asked for, once swept
  size_t work = 0;  // the comparisons and walk steps it took
};

// The inside of `rings` under `rule`, with the parts asked for, unless edges cross, the work
// budget runs out or `cancelled` (when given) is set. Rings of fewer than three points bound
// nothing but count their positions.
RingTessellation TessellateRings(Rings rings, WindingRule rule, unsigned parts,
                                 const std::atomic<bool>* cancelled = nullptr);

// Whether two edges of the rings cross, all rings' edges against each other, within the same
// budget: the sweep of TessellateRings without its output.
RingSweep SweepRings(Rings rings, const std::atomic<bool>* cancelled = nullptr);

}  // namespace kvtcore::model
