/*
 * Tests the triangulator by checking properties of its output rather than fixed triangle lists,
 * since a polygon has many valid triangulations. Hand-made and random rings are triangulated, and
 * the result must consist of counter-clockwise triangles whose exact total area matches the
 * polygon and which cover each probe point once inside and not at all outside. Random rings are
 * first filtered by the geometry predicates, because coverage is promised only for simple rings
 * with holes directly inside the outer one. The last case drops that filter and asks only for
 * valid positions.
 */
#include "model/geometry/loop_geometry.h"
#include "model/geometry/rings_test_util.h"
#include "model/geometry/simple_loop_triangulator.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kvt_simple_loop_triangulator_test {

using kvtcore::model::Orientation;
using kvtcore::model::Point2D;
using kvtcore::model::testing::Inside;
using kvtcore::model::testing::TwiceArea;

// The positions returned index `loop`, not the shorter ring, because TriangulateSimpleLoop maps
// its results back through `ring`.
std::vector<uint32_t> Triangulate(const std::vector<Point2D>& loop) {
  const auto ring = kvtcore::model::DistinctRing(loop.data(), loop.size());
  std::vector<uint32_t> triangles;
  kvtcore::model::TriangulateSimpleLoop(loop.data(), ring, &triangles);
  return triangles;
}

// Loops below have their vertices on a grid of lines kGrid apart, at most 10 lines across.
constexpr int32_t kGrid = 1000;

// A probe point just off each grid point, by (1, 11): a line through two grid points with
// direction (p, q) (in grid steps, |p|, |q| <= 10) would need q = 11 p to pass through one,
// so no edge or diagonal among grid points touches a probe.
std::vector<Point2D> Probes(int32_t lines) {
  // Starting at -1 puts a row and a column of probes outside the loops, the first at (-999, -989),
  // so triangles spilling over the left or lower side are noticed.
  std::vector<Point2D> probes;
  for (int32_t x = -1; x < lines; ++x) {
    for (int32_t y = -1; y < lines; ++y) probes.emplace_back(x * kGrid + 1, y * kGrid + 11);
  }
  return probes;
}

// Checks `triangles` (positions counting the rings' points one ring after another) as a fill of
// rings[0] less the other rings: each counter-clockwise with area, together as large as what the
// holes leave, and at every probe point (off every edge) as many triangles as the polygon has
// inside there: one or none.
void CheckCoversOnce(const std::vector<std::vector<Point2D>>& rings,
                     const std::vector<uint32_t>& triangles, const std::vector<Point2D>& probes) {
  // This flattening must keep the order of `rings`, since a position counts the points of all
  // earlier rings. With a square and then a hole, position 4 is the hole's first point.
  std::vector<Point2D> points;
  for (const auto& ring : rings) points.insert(points.end(), ring.begin(), ring.end());
  REQUIRE(triangles.size() % 3 == 0);
  // Holes are given in both orientations and subtracted alike, so this relies on TwiceArea not
  // depending on the way a ring turns.
  __int128 expected_area = TwiceArea(rings[0]), triangle_area = 0;
  for (size_t r = 1; r < rings.size(); ++r) expected_area -= TwiceArea(rings[r]);
  for (size_t t = 0; t < triangles.size(); t += 3) {
    // REQUIRE stops the case here, before a position out of range is used to index `points`.
    REQUIRE(triangles[t] < points.size());
    REQUIRE(triangles[t + 1] < points.size());
    REQUIRE(triangles[t + 2] < points.size());
    const Point2D &a = points[triangles[t]], &b = points[triangles[t + 1]],
                  &c = points[triangles[t + 2]];
    REQUIRE(Orientation(a, b, c) > 0);
    // The coordinate differences are widened to 64 bits and the products to 128, so the sum is
    // exact and can be compared with ==.
    triangle_area += static_cast<__int128>(int64_t{b.x()} - a.x()) * (int64_t{c.y()} - a.y()) -
                     static_cast<__int128>(int64_t{b.y()} - a.y()) * (int64_t{c.x()} - a.x());
  }
  CHECK(triangle_area == expected_area);
  // Equal area alone is not enough: an overlap could make up for a gap of the same size elsewhere.
  // Counting the triangles over each probe tells the two apart.
  for (const Point2D& p : probes) {
    bool inside = Inside(rings[0], p);
    for (size_t r = 1; r < rings.size(); ++r) inside = inside && !Inside(rings[r], p);
    int covered = 0;
    for (size_t t = 0; t < triangles.size(); t += 3) {
      const Point2D &a = points[triangles[t]], &b = points[triangles[t + 1]],
                    &c = points[triangles[t + 2]];
      // The strict comparisons lose no probe, because none lies on an edge; a probe near a shared
      // diagonal is counted in just one of its two triangles.
      if (Orientation(a, b, p) > 0 && Orientation(b, c, p) > 0 && Orientation(c, a, p) > 0) {
        ++covered;
      }
    }
    CAPTURE(p.x());
    CAPTURE(p.y());
    CHECK(covered == (inside ? 1 : 0));
  }
}

void CheckCoversInsideOnce(const std::vector<Point2D>& loop, const std::vector<uint32_t>& triangles,
                           const std::vector<Point2D>& probes) {
  CheckCoversOnce({loop}, triangles, probes);
}

// The rings triangulated together, checked as a fill.
void CheckCoversOutsideHolesOnce(const std::vector<std::vector<Point2D>>& rings,
                                 const std::vector<Point2D>& probes) {
  // The spans only view the points in `rings`, which must therefore stay unchanged until the
  // triangulation is done.
  const std::vector<std::span<const Point2D>> spans(rings.begin(), rings.end());
  std::vector<uint32_t> triangles;
  kvtcore::model::TriangulateSimpleRings(spans, &triangles);
  CheckCoversOnce(rings, triangles, probes);
}

TEST_CASE("a simple loop's triangles cover its inside once, whatever its shape") {
  // Scaling by kGrid makes room for the probes' small offsets: (4, 4) becomes (4000, 4000), and
  // the probe beside it is (4001, 4011).
  auto scaled = [](std::vector<Point2D> loop) {
    for (Point2D& p : loop) p = Point2D(p.x() * kGrid, p.y() * kGrid);
    return loop;
  };
  // Every kind of vertex of the sweep: starts and ends, splits and merges, both chains, and
  // points sharing an x.
  struct Case {
    const char* what;
    std::vector<Point2D> loop;
  };
  // The clockwise square exercises the reversal of a ring with negative area. In the first comb,
  // the notch ending at x = 2 has reflex corners (2, 1) and (2, 2); whichever the sweep meets
  // first has both neighbours still ahead and is a split. The second comb mirrors this with
  // merges.
  const Case cases[] = {
      {"square", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
      {"square clockwise", {{0, 0}, {0, 4}, {4, 4}, {4, 0}}},
      {"comb open to the right (splits)",
       {{0, 0},
        {6, 0},
        {6, 1},
        {2, 1},
        {2, 2},
        {6, 2},
        {6, 3},
        {2, 3},
        {2, 4},
        {6, 4},
        {6, 5},
        {0, 5}}},
      {"comb open to the left (merges)",
       {{0, 0},
        {6, 0},
        {6, 5},
        {0, 5},
        {0, 4},
        {4, 4},
        {4, 3},
        {0, 3},
        {0, 2},
        {4, 2},
        {4, 1},
        {0, 1}}},
      {"collinear runs and vertical edges",
       {{0, 0}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {2, 2}, {0, 2}}},
      {"an H",
       {{0, 0},
        {1, 0},
        {1, 2},
        {3, 2},
        {3, 0},
        {4, 0},
        {4, 5},
        {3, 5},
        {3, 3},
        {1, 3},
        {1, 5},
        {0, 5}}},
      {"a spiral",
       {{0, 0},
        {7, 0},
        {7, 7},
        {1, 7},
        {1, 2},
        {5, 2},
        {5, 5},
        {3, 5},
        {3, 4},
        {4, 4},
        {4, 3},
        {2, 3},
        {2, 6},
        {6, 6},
        {6, 1},
        {0, 1}}},
  };
  const std::vector<Point2D> probes = Probes(8);
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const std::vector<Point2D> loop = scaled(c.loop);
    CheckCoversInsideOnce(loop, Triangulate(loop), probes);
  }
}

TEST_CASE("random simple loops on a small grid are covered once") {
  // The fixed seed gives the same numbers on each run, so a failing round can be found again by
  // its captured number.
  std::mt19937 random(1471);
  const std::vector<Point2D> probes = Probes(7);
  int checked = 0;
  for (int round = 0; round < 20000; ++round) {
    const int n = 3 + static_cast<int>(random() % 12);
    // A side of 2 to 6 grid points gives coordinates 0 to 5. So small a grid makes shared x values
    // and collinear runs frequent, which are the hard ties for the sweep.
    const int grid = 2 + static_cast<int>(random() % 5);
    std::vector<Point2D> loop;
    for (int i = 0; i < n; ++i) {
      loop.emplace_back(static_cast<int32_t>(random() % grid) * kGrid,
                        static_cast<int32_t>(random() % grid) * kGrid);
    }
    const auto ring = kvtcore::model::DistinctRing(loop.data(), loop.size());
    // Most random loops cross or touch themselves, and for those no coverage is promised, so they
    // are skipped.
    if (!kvtcore::model::IsSimpleLoop(loop.data(), ring)) continue;
    std::vector<Point2D> simple;
    // The loop is rebuilt from the ring's points, so that the area, the inside test and the
    // triangulation all work on the same vertices.
    for (uint32_t at : ring) simple.push_back(loop[at]);
    CAPTURE(round);
    CheckCoversInsideOnce(simple, Triangulate(simple), probes);
    ++checked;
  }
  // Guards the test itself: if the filter began to refuse nearly everything, the loop above would
  // pass without checking much.
  CHECK(checked > 2000);
}

TEST_CASE("a polygon with holes is covered once outside its holes") {
  auto scaled = [](std::vector<Point2D> loop) {
    for (Point2D& p : loop) p = Point2D(p.x() * kGrid, p.y() * kGrid);
    return loop;
  };
  const std::vector<Point2D> square = {{0, 0}, {9, 0}, {9, 9}, {0, 9}};
  const std::vector<Point2D> hole = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
  const std::vector<Point2D> hole_clockwise = {{5, 5}, {5, 8}, {8, 8}, {8, 5}};
  const std::vector<Point2D> triangle = {{6, 1}, {8, 2}, {6, 3}};
  // A comb open to the right with a hole in its back and one in a tooth.
  const std::vector<Point2D> comb = {{0, 0}, {9, 0}, {9, 3}, {4, 3},
                                     {4, 5}, {9, 5}, {9, 9}, {0, 9}};
  // The first case has twice the area 2 * (81 - 4) = 154 in grid units. In the comb, the tall
  // triangle spans heights 1 to 7 in the back, passing the notch between 3 and 5, so its diagonals
  // must fit between the hole and the notch.
  const std::vector<std::vector<std::vector<Point2D>>> cases = {
      {square, hole},
      {square, hole, hole_clockwise, triangle},
      {comb, {{1, 1}, {3, 1}, {2, 7}}, {{5, 1}, {8, 1}, {7, 2}}},
  };
  const std::vector<Point2D> probes = Probes(10);
  for (size_t i = 0; i < cases.size(); ++i) {
    CAPTURE(i);
    std::vector<std::vector<Point2D>> rings;
    for (const auto& ring : cases[i]) rings.push_back(scaled(ring));
    CheckCoversOutsideHolesOnce(rings, probes);
  }
}

TEST_CASE("random simple polygons with holes on a small grid are covered once outside them") {
  std::mt19937 random(166);
  const std::vector<Point2D> probes = Probes(9);
  int checked = 0;
  // Draws n points from a square of `grid` points a side with its lower left corner at (x0, y0);
  // the ring may come out shorter than n once DistinctRing has picked its points.
  auto random_ring = [&](int n, int32_t x0, int32_t y0, int32_t grid) {
    std::vector<Point2D> loop;
    for (int i = 0; i < n; ++i) {
      loop.emplace_back((x0 + static_cast<int32_t>(random() % grid)) * kGrid,
                        (y0 + static_cast<int32_t>(random() % grid)) * kGrid);
    }
    std::vector<Point2D> distinct;
    for (uint32_t at : kvtcore::model::DistinctRing(loop.data(), loop.size())) {
      distinct.push_back(loop[at]);
    }
    return distinct;
  };
  for (int round = 0; round < 20000; ++round) {
    // The outer ring's points in order of their angle around the grid's middle: mostly simple.
    std::vector<Point2D> outer = random_ring(4 + static_cast<int>(random() % 8), 0, 0, 9);
    // The middle, at 4500, falls between grid lines, so no point coincides with it and each has a
    // proper angle. Points on one ray compare equal and may end up in either order; the filter
    // below settles whether the ring is usable.
    std::sort(outer.begin(), outer.end(), [](const Point2D& a, const Point2D& b) {
      return std::atan2(a.y() - 4.5 * kGrid, a.x() - 4.5 * kGrid) <
             std::atan2(b.y() - 4.5 * kGrid, b.x() - 4.5 * kGrid);
    });
    // Equal points have equal angles, so the sort tends to bring repeats together, where unique
    // can drop them.
    outer.erase(std::unique(outer.begin(), outer.end()), outer.end());
    std::vector<std::vector<Point2D>> rings = {outer};
    const int holes = 1 + static_cast<int>(random() % 3);
    for (int h = 0; h < holes; ++h) {
      // A corner of 1 to 5 and a side of 3 points keep the holes within 1 to 7, off the border of
      // the outer grid of 0 to 8. They can still cross the outer ring or each other.
      rings.push_back(random_ring(3, 1 + static_cast<int32_t>(random() % 5),
                                  1 + static_cast<int32_t>(random() % 5), 3));
    }
    const std::vector<std::span<const Point2D>> spans(rings.begin(), rings.end());
    if (!kvtcore::model::AreSimpleRings(spans)) continue;
    const std::vector<int32_t> enclosing = kvtcore::model::EnclosingRings(spans);
    // Keeps only what TriangulateSimpleRings requires: ring 0 has no ring around it, and each hole
    // lies directly in ring 0, neither outside it nor inside another hole.
    if (enclosing[0] != -1 ||
        !std::all_of(enclosing.begin() + 1, enclosing.end(), [](int32_t e) { return e == 0; })) {
      continue;
    }
    CAPTURE(round);
    CheckCoversOutsideHolesOnce(rings, probes);
    ++checked;
  }
  // Three filters apply here, so fewer rounds survive than for plain loops; the floor still
  // ensures a fair number were checked.
  CHECK(checked > 300);
}

// Twenty random points on a 9 by 9 grid will nearly always make a loop that crosses itself. Area
// and coverage mean nothing then, so the test asks only that the call returns and that its
// positions are in range. No probes are used, so the points need no scaling.
TEST_CASE("a loop that is not simple still yields triangles among its own vertices") {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<Point2D> loop;
    for (int i = 0; i < 20; ++i) {
      loop.emplace_back(static_cast<int32_t>(random() % 9), static_cast<int32_t>(random() % 9));
    }
    for (uint32_t at : Triangulate(loop)) REQUIRE(at < loop.size());
  }
}

}  // namespace kvt_simple_loop_triangulator_test
