#include "model/geometry/loop_geometry.h"
#include "model/geometry/ring_tessellator.h"
#include "model/geometry/rings_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace kvt_ring_tessellator_test {

using kvtcore::model::InsideByRule;
using kvtcore::model::Orientation;
using kvtcore::model::Point2D;
using kvtcore::model::RingArea;
using kvtcore::model::WindingRule;
using kvtcore::model::testing::Winding;
using Rings = std::vector<std::vector<Point2D>>;

constexpr WindingRule kRules[] = {WindingRule::kOdd, WindingRule::kNonZero, WindingRule::kPositive,
                                  WindingRule::kNegative, WindingRule::kAbsGeqTwo};

// Rings below have their points on a grid of lines kGrid apart, at most 10 lines across.
constexpr int32_t kGrid = 1000;

Rings Scaled(Rings rings) {
  for (auto& ring : rings) {
    for (Point2D& p : ring) p = Point2D(p.x() * kGrid, p.y() * kGrid);
  }
  return rings;
}

// A probe point just off each grid point, by (1, 11): a line through two grid points with
// direction (p, q) (in grid steps, |p|, |q| <= 10) would need q = 11 p to pass through one,
// so no edge or diagonal among grid points touches a probe.
std::vector<Point2D> Probes(int32_t lines) {
  std::vector<Point2D> probes;
  for (int32_t x = -1; x < lines; ++x) {
    for (int32_t y = -1; y < lines; ++y) probes.emplace_back(x * kGrid + 1, y * kGrid + 11);
  }
  return probes;
}

std::optional<RingArea> Tessellate(const Rings& rings, WindingRule rule) {
  const std::vector<std::span<const Point2D>> spans(rings.begin(), rings.end());
  const auto swept = kvtcore::model::TessellateRings(
      spans, rule, kvtcore::model::kRingTriangles | kvtcore::model::kRingContours);
  REQUIRE(swept.sweep != kvtcore::model::RingSweep::kPastWorkBudget);
  if (swept.sweep == kvtcore::model::RingSweep::kCrossing) return std::nullopt;
  return swept.area;
}

__int128 TwiceSignedArea(const Point2D& a, const Point2D& b, const Point2D& c) {
  return static_cast<__int128>(int64_t{b.x()} - a.x()) * (int64_t{c.y()} - a.y()) -
         static_cast<__int128>(int64_t{b.y()} - a.y()) * (int64_t{c.x()} - a.x());
}

// Checks `area` against the definition: at every probe (off every edge) the triangles cover the
// point once where the rule puts it inside and not at all elsewhere, each counter-clockwise with
// area; the contours wind once around what is inside and not around anything else, and enclose
// as much area as the triangles cover.
void CheckArea(const Rings& rings, WindingRule rule, const RingArea& area,
               const std::vector<Point2D>& probes) {
  std::vector<Point2D> points;
  for (const auto& ring : rings) points.insert(points.end(), ring.begin(), ring.end());
  REQUIRE(area.triangles.size() % 3 == 0);
  for (uint32_t at : area.triangles) REQUIRE(at < points.size());
  __int128 triangle_area = 0;
  for (size_t t = 0; t < area.triangles.size(); t += 3) {
    const __int128 twice = TwiceSignedArea(points[area.triangles[t]], points[area.triangles[t + 1]],
                                           points[area.triangles[t + 2]]);
    REQUIRE(twice > 0);
    triangle_area += twice;
  }
  std::vector<std::vector<Point2D>> contours;
  __int128 contour_area = 0;
  for (const auto& contour : area.contours) {
    contours.emplace_back();
    for (uint32_t at : contour) {
      REQUIRE(at < points.size());
      contours.back().push_back(points[at]);
    }
    for (size_t i = 0; i < contours.back().size(); ++i) {
      const Point2D &a = contours.back()[i], &b = contours.back()[(i + 1) % contours.back().size()];
      contour_area += static_cast<__int128>(a.x()) * b.y() - static_cast<__int128>(b.x()) * a.y();
    }
  }
  CHECK(contour_area == triangle_area);
  for (const Point2D& p : probes) {
    int winding = 0;
    for (const auto& ring : rings) winding += Winding(ring, p);
    const bool inside = InsideByRule(rule, winding);
    int covered = 0;
    for (size_t t = 0; t < area.triangles.size(); t += 3) {
      const Point2D &a = points[area.triangles[t]], &b = points[area.triangles[t + 1]],
                    &c = points[area.triangles[t + 2]];
      if (Orientation(a, b, p) > 0 && Orientation(b, c, p) > 0 && Orientation(c, a, p) > 0) {
        ++covered;
      }
    }
    int around = 0;
    for (const auto& contour : contours) around += Winding(contour, p);
    CAPTURE(p.x());
    CAPTURE(p.y());
    CAPTURE(winding);
    CHECK(covered == (inside ? 1 : 0));
    CHECK(around == (inside ? 1 : 0));
  }
}

void CheckEveryRule(const Rings& rings, const std::vector<Point2D>& probes) {
  for (WindingRule rule : kRules) {
    CAPTURE(static_cast<int>(rule));
    const auto area = Tessellate(rings, rule);
    REQUIRE(area.has_value());
    CheckArea(rings, rule, *area, probes);
  }
}

TEST_CASE("a simple loop's triangles cover its inside once, whatever its shape") {
  // Every kind of vertex of the sweep: starts and ends, splits and merges, both chains, and
  // points sharing an x.
  struct Case {
    const char* what;
    std::vector<Point2D> loop;
  };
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
      // Teeth with upright sides along one line: each notch is a split between two teeth.
      {"castle",
       {{1, 0},
        {1, 3},
        {2, 3},
        {2, 0},
        {3, 0},
        {3, 3},
        {4, 3},
        {4, 0},
        {5, 0},
        {5, 3},
        {6, 3},
        {6, 0},
        {7, 0},
        {7, -1},
        {0, -1},
        {0, 0}}},
  };
  const std::vector<Point2D> probes = Probes(8);
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CheckEveryRule(Scaled({c.loop}), probes);
  }
}

TEST_CASE("holes, islands in holes and rings side by side take the winding rule's area") {
  const std::vector<Point2D> square = {{0, 0}, {9, 0}, {9, 9}, {0, 9}};
  const std::vector<Point2D> hole = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
  const std::vector<Point2D> hole_clockwise = {{5, 5}, {5, 8}, {8, 8}, {8, 5}};
  const std::vector<Point2D> island = {{6, 6}, {7, 6}, {7, 7}, {6, 7}};
  const std::vector<Point2D> triangle = {{6, 1}, {8, 2}, {6, 3}};
  // A comb open to the right with a hole in its back and one in a tooth.
  const std::vector<Point2D> comb = {{0, 0}, {9, 0}, {9, 3}, {4, 3},
                                     {4, 5}, {9, 5}, {9, 9}, {0, 9}};
  const Rings cases[] = {
      {square, hole},
      {square, hole, hole_clockwise, triangle},
      {square, hole_clockwise, island},
      {comb, {{1, 1}, {3, 1}, {2, 7}}, {{5, 1}, {8, 1}, {7, 2}}},
      {hole, triangle},
  };
  const std::vector<Point2D> probes = Probes(10);
  for (size_t i = 0; i < std::size(cases); ++i) {
    CAPTURE(i);
    CheckEveryRule(Scaled(cases[i]), probes);
  }
}

TEST_CASE("random simple loops on a small grid are covered once") {
  std::mt19937 random(1471);
  const std::vector<Point2D> probes = Probes(7);
  int checked = 0;
  for (int round = 0; round < 20000; ++round) {
    const int n = 3 + static_cast<int>(random() % 12);
    const int grid = 2 + static_cast<int>(random() % 5);
    std::vector<Point2D> loop;
    for (int i = 0; i < n; ++i) {
      loop.emplace_back(static_cast<int32_t>(random() % grid) * kGrid,
                        static_cast<int32_t>(random() % grid) * kGrid);
    }
    const auto ring = kvtcore::model::DistinctRing(loop.data(), loop.size());
    if (!kvtcore::model::IsSimpleLoop(loop.data(), ring)) continue;
    Rings simple(1);
    for (uint32_t at : ring) simple[0].push_back(loop[at]);
    CAPTURE(round);
    const auto area = Tessellate(simple, WindingRule::kOdd);
    REQUIRE(area.has_value());
    CheckArea(simple, WindingRule::kOdd, *area, probes);
    ++checked;
  }
  CHECK(checked > 2000);
}

TEST_CASE("random simple polygons with holes on a small grid are covered once outside them") {
  std::mt19937 random(166);
  const std::vector<Point2D> probes = Probes(9);
  int checked = 0;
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
    std::sort(outer.begin(), outer.end(), [](const Point2D& a, const Point2D& b) {
      return std::atan2(a.y() - 4.5 * kGrid, a.x() - 4.5 * kGrid) <
             std::atan2(b.y() - 4.5 * kGrid, b.x() - 4.5 * kGrid);
    });
    outer.erase(std::unique(outer.begin(), outer.end()), outer.end());
    Rings rings = {outer};
    const int holes = 1 + static_cast<int>(random() % 3);
    for (int h = 0; h < holes; ++h) {
      rings.push_back(random_ring(3, 1 + static_cast<int32_t>(random() % 5),
                                  1 + static_cast<int32_t>(random() % 5), 3));
    }
    const std::vector<std::span<const Point2D>> spans(rings.begin(), rings.end());
    if (!kvtcore::model::AreSimpleRings(spans)) continue;
    const std::vector<int32_t> enclosing = kvtcore::model::EnclosingRings(spans);
    if (enclosing[0] != -1 ||
        !std::all_of(enclosing.begin() + 1, enclosing.end(), [](int32_t e) { return e == 0; })) {
      continue;
    }
    CAPTURE(round);
    // Inside the outer ring and outside every hole, whichever way each turns.
    const auto area = Tessellate(rings, WindingRule::kOdd);
    REQUIRE(area.has_value());
    CheckArea(rings, WindingRule::kOdd, *area, probes);
    ++checked;
  }
  CHECK(checked > 300);
}

TEST_CASE("rings that touch without crossing take their area in one sweep") {
  struct Case {
    const char* what;
    Rings rings;
  };
  const Case cases[] = {
      {"touching itself at a vertex", {{{0, 0}, {4, 0}, {2, 2}, {4, 4}, {0, 4}, {2, 2}}}},
      {"a vertex on another edge", {{{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}}},
      {"a spike folding back along itself",
       {{{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 2}, {2, 4}, {0, 4}}}},
      {"a bridge out and back along one line",
       {{{0, 0},
         {2, 0},
         {2, 2},
         {4, 2},
         {4, 0},
         {6, 0},
         {6, 4},
         {4, 4},
         {4, 2},
         {2, 2},
         {2, 4},
         {0, 4}}}},
      {"zigzag touching its closing edge",
       {{{0, 0}, {1, 3}, {2, 0}, {3, 3}, {4, 0}, {5, 3}, {6, 0}}}},
      {"a hole touching its outer ring",
       {{{0, 0}, {6, 0}, {6, 6}, {0, 6}}, {{0, 3}, {3, 1}, {3, 5}}}},
      {"two squares sharing an edge",
       {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{3, 0}, {6, 0}, {6, 3}, {3, 3}}}},
      {"two squares sharing part of an edge, turning opposite ways",
       {{{0, 0}, {3, 0}, {3, 4}, {0, 4}}, {{3, 1}, {3, 3}, {6, 3}, {6, 1}}}},
      {"the same square twice",
       {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{0, 0}, {3, 0}, {3, 3}, {0, 3}}}},
      {"a square and the same square clockwise",
       {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{0, 0}, {0, 3}, {3, 3}, {3, 0}}}},
      {"upright edges along each other",
       {{{0, 0}, {2, 0}, {2, 5}, {0, 5}}, {{2, 1}, {4, 1}, {4, 3}, {2, 3}}}},
      {"a loop along one line only", {{{0, 0}, {5, 0}, {2, 0}, {7, 0}}}},
      {"folding back along one line again and again, under a point below it",
       {{{0, 2}, {8, 2}, {1, 2}, {7, 2}, {2, 2}, {6, 2}, {3, 2}, {5, 2}, {4, 0}}}},
      {"teeth from one point, along one line below and one slope above",
       {{{0, 0}, {2, 0}, {2, 1}, {0, 0}, {4, 0}, {4, 2}, {0, 0}, {6, 0}, {6, 3}}}},
      {"folding back along an upright line, beside a ring along it",
       {{{2, 0}, {2, 8}, {2, 1}, {2, 7}, {2, 3}, {0, 5}}, {{2, 2}, {5, 2}, {5, 6}, {2, 6}}}},
      {"two points", {{{0, 0}, {5, 5}}}},
  };
  const std::vector<Point2D> probes = Probes(8);
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CheckEveryRule(Scaled(c.rings), probes);
  }
}

// Whether any two edges of the rings cross, by comparing every pair.
bool AnyCrossing(const Rings& rings) {
  std::vector<std::pair<Point2D, Point2D>> edges;
  for (const auto& ring : rings) {
    for (size_t i = 0; i < ring.size(); ++i)
      edges.emplace_back(ring[i], ring[(i + 1) % ring.size()]);
  }
  for (size_t i = 0; i < edges.size(); ++i) {
    for (size_t j = i + 1; j < edges.size(); ++j) {
      const auto& [a, b] = edges[i];
      const auto& [c, d] = edges[j];
      if (Orientation(a, b, c) * Orientation(a, b, d) < 0 &&
          Orientation(c, d, a) * Orientation(c, d, b) < 0) {
        return true;
      }
    }
  }
  return false;
}

TEST_CASE("random rings on a small grid: crossing ones give nothing, the rest their area") {
  // On a grid of few lines almost every ring meets itself or another somewhere: shared points,
  // points on edges and runs along each other are the common case here.
  std::mt19937 random(20260);
  const std::vector<Point2D> probes = Probes(6);
  int crossing = 0, tessellated = 0, meeting = 0;
  for (int round = 0; round < 30000; ++round) {
    const int grid = 2 + static_cast<int>(random() % 4);
    Rings rings(1 + random() % 2);
    for (auto& ring : rings) {
      const int n = 2 + static_cast<int>(random() % 9);
      for (int i = 0; i < n; ++i) {
        ring.emplace_back(static_cast<int32_t>(random() % grid) * kGrid,
                          static_cast<int32_t>(random() % grid) * kGrid);
      }
    }
    CAPTURE(round);
    const std::vector<std::span<const Point2D>> spans(rings.begin(), rings.end());
    // Edges that cancel out (one each way along the same stretch) bound nothing, so the sweep
    // drops them and a crossing of theirs is none.
    if (kvtcore::model::SweepRings(spans) == kvtcore::model::RingSweep::kCrossing) {
      CHECK(AnyCrossing(rings));
      ++crossing;
      continue;
    }
    meeting += !kvtcore::model::AreSimpleRings(spans);
    const WindingRule rule = kRules[random() % std::size(kRules)];
    CAPTURE(static_cast<int>(rule));
    const auto area = Tessellate(rings, rule);
    REQUIRE(area.has_value());
    CheckArea(rings, rule, *area, probes);
    ++tessellated;
  }
  CHECK(crossing > 3000);
  CHECK(tessellated > 3000);
  CHECK(meeting > 2000);
}

TEST_CASE("crossing edges are found wherever they are") {
  struct Case {
    const char* what;
    Rings rings;
  };
  const Case cases[] = {
      {"bow tie", {{{0, 0}, {4, 4}, {4, 0}, {0, 4}}}},
      {"a hole across its outer ring",
       {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{3, 1}, {6, 1}, {6, 2}}}},
      {"upright edge across a level one", {{{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, -2}}}},
      {"a crossing far right, after many touches",
       {{{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 0}, {9, 2}, {9, 0}, {7, 3}}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const Rings rings = Scaled(c.rings);
    const std::vector<std::span<const Point2D>> spans(rings.begin(), rings.end());
    CHECK(kvtcore::model::SweepRings(spans) == kvtcore::model::RingSweep::kCrossing);
    CHECK_FALSE(Tessellate(rings, WindingRule::kOdd).has_value());
  }
}

}  // namespace kvt_ring_tessellator_test

namespace kvt_ring_tessellator_test {

// Large rings of the shapes that cost other sweeps the square of their size, by how much of
// the work budget each takes: every one far within it, and filled.
TEST_CASE("the work on large rings of any shape stays far within its budget") {
  struct Case {
    const char* what;
    std::vector<Point2D> ring;
  };
  std::vector<Case> cases;
  {
    // Upright teeth along one line over one long bottom edge.
    std::vector<Point2D> castle;
    for (int32_t t = 0; t < 16000; ++t) {
      for (const Point2D& p : {Point2D(200 * t + 100, 0), Point2D(200 * t + 100, 1000),
                               Point2D(200 * t + 200, 1000), Point2D(200 * t + 200, 0)}) {
        castle.push_back(p);
      }
    }
    for (const Point2D& p : {Point2D(3200100, 0), Point2D(3200100, -1000), Point2D(0, -1000),
                             Point2D(0, 0), Point2D(50, 0)}) {
      castle.push_back(p);
    }
    cases.push_back({"castle of upright teeth, 64,005 points", std::move(castle)});
  }
  {
    // Every edge spans the same x: the sweep line crosses all of them at once.
    std::vector<Point2D> comb;
    for (int32_t i = 0; i < 59998; ++i) comb.emplace_back(i % 2 == 1 ? 1000000 : 0, 10 * i);
    comb.emplace_back(-1000, 10 * 59997);
    comb.emplace_back(-1000, 0);
    cases.push_back({"comb whose edges all span one width, 60,000 points", std::move(comb)});
  }
  {
    // Teeth from one point, all along one line at the bottom and one slope at the top: each
    // edge along a line runs along all the shorter ones, which cost n^2 pieces of edges when
    // each edge along others was split at each of their ends in turn (12,000 points: 1.3 s).
    std::vector<Point2D> fan;
    for (int32_t i = 1; i <= 21334; ++i) {
      for (const Point2D& p : {Point2D(0, 0), Point2D(10 * i, 0), Point2D(10 * i, i)}) {
        fan.push_back(p);
      }
    }
    cases.push_back({"teeth from one point along one line, 64,002 points", std::move(fan)});
  }
  {
    // Back and forth along one line, each stretch narrower than the last, under a point below.
    std::vector<Point2D> accordion;
    for (int32_t k = 0; k < 64000; ++k) {
      accordion.emplace_back(k % 2 == 0 ? k / 2 : 64000 - k / 2, 0);
    }
    accordion.emplace_back(32000, -1000);
    cases.push_back({"folding back along one line, 64,001 points", std::move(accordion)});
  }
  {
    // Teeth whose lower points all lie on the closing edge.
    std::vector<Point2D> zigzag;
    for (int32_t i = 0; i < 256001; ++i) zigzag.emplace_back(100 * i, i % 2 == 1 ? 1000 : 0);
    cases.push_back({"zigzag touching its closing edge, 256,001 points", std::move(zigzag)});
  }
  {
    // A spiral of two arms a unit apart: long, thin, every vertex reflex on one side.
    std::vector<Point2D> spiral, inner;
    for (int32_t k = 0; k < 32000; ++k) {
      const double angle = k * 0.01, radius = 1000 + 40 * angle;
      spiral.emplace_back(static_cast<int32_t>(std::lround(radius * std::cos(angle))),
                          static_cast<int32_t>(std::lround(radius * std::sin(angle))));
      inner.emplace_back(static_cast<int32_t>(std::lround((radius - 20) * std::cos(angle))),
                         static_cast<int32_t>(std::lround((radius - 20) * std::sin(angle))));
    }
    spiral.insert(spiral.end(), inner.rbegin(), inner.rend());
    cases.push_back({"spiral of two arms, 64,000 points", std::move(spiral)});
  }
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const std::span<const Point2D> ring(c.ring);
    const auto swept = kvtcore::model::TessellateRings({&ring, 1}, WindingRule::kOdd,
                                                       kvtcore::model::kRingTriangles |
                                                           kvtcore::model::kRingContours);
    REQUIRE(swept.sweep == kvtcore::model::RingSweep::kSwept);
    CHECK_FALSE(swept.area.triangles.empty());
    const size_t n = c.ring.size();
    const double per_point_halving =
        static_cast<double>(swept.work) / (static_cast<double>(n) * (1 + std::bit_width(n)));
    CHECK(per_point_halving < kvtcore::model::kRingWorkPerPoint / 4.0);
  }
}

}  // namespace kvt_ring_tessellator_test

namespace kvt_ring_tessellator_test {

// A caller whose shape changed again sets its flag: the sweep reads it as it goes (its sorts
// included) and gives nothing; a flag left unset changes nothing.
TEST_CASE("a sweep whose caller's flag is set stops and gives nothing") {
  // A comb of 60,000 points whose edges the sweep line crosses all at once.
  std::vector<Point2D> comb;
  for (int32_t i = 0; i < 59998; ++i) comb.emplace_back(i % 2 == 1 ? 1000000 : 0, 10 * i);
  comb.emplace_back(-1000, 10 * 59997);
  comb.emplace_back(-1000, 0);
  const std::span<const Point2D> ring(comb);
  constexpr unsigned kParts = kvtcore::model::kRingTriangles | kvtcore::model::kRingContours;
  const auto whole = kvtcore::model::TessellateRings({&ring, 1}, WindingRule::kOdd, kParts);
  REQUIRE(whole.sweep == kvtcore::model::RingSweep::kSwept);

  std::atomic<bool> cancelled{false};
  const auto unset =
      kvtcore::model::TessellateRings({&ring, 1}, WindingRule::kOdd, kParts, &cancelled);
  CHECK(unset.sweep == kvtcore::model::RingSweep::kSwept);
  CHECK(unset.area.triangles == whole.area.triangles);
  CHECK(unset.area.contours == whole.area.contours);

  cancelled = true;
  const auto stopped =
      kvtcore::model::TessellateRings({&ring, 1}, WindingRule::kOdd, kParts, &cancelled);
  CHECK(stopped.sweep == kvtcore::model::RingSweep::kCancelled);
  CHECK(stopped.area.triangles.empty());
  CHECK(stopped.area.contours.empty());
  CHECK(kvtcore::model::SweepRings({&ring, 1}, &cancelled) ==
        kvtcore::model::RingSweep::kCancelled);
}

}  // namespace kvt_ring_tessellator_test
