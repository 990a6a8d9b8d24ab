#include "Vector/base/polyline_simplifier.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kvtcore::vector {
namespace polyline_simplifier_test {

using model::Point2D;
using model::Polyline2D;

Polyline2D Line(std::vector<Point2D> points) {
  return Polyline2D(std::move(points));
}

std::vector<Point2D> PointsOf(const PolylineSimplifier::SimplifyResult& result) {
  return result.polyline.points();
}

// A wandering line with sharp turns and spikes, the same on every run.
Polyline2D Wander(int count) {
  std::vector<Point2D> points;
  uint32_t state = 12345;
  int32_t x = 0;
  int32_t y = 0;
  for (int i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    x += static_cast<int32_t>(state >> 22) - 400;
    state = state * 1664525u + 1013904223u;
    y += static_cast<int32_t>(state >> 22) - 500;
    points.emplace_back(x, y);
  }
  return Polyline2D(std::move(points));
}

TEST_CASE("a vertex weighs its triangle's doubled area, a sharp reversal its incoming length") {
  struct Case {
    const char* what;
    Point2D turn;
    double weight;
  };
  // From (0, 0) through (100, 0) to the turn point.
  const Case cases[] = {
      {"a right angle: the doubled triangle", {100, 100}, 10000.0},
      {"back by 135 degrees, above the spike limit: the triangle", {30, 70}, 7000.0},
      // u = (100, 0), v = (-100, 50): cos = -0.894427; 0.5 * 100^2 * 0.894427.
      {"back by 153 degrees: half the incoming length squared, scaled", {0, 50}, 4472.1360},
      // v = (-90, 1): cos = -0.999938; far more than the triangle's 100.
      {"almost straight back", {10, 1}, 4999.6914},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    for (double delta : {-0.01, 0.01}) {
      PolylineSimplifier simplifier(Line({{0, 0}, {100, 0}, c.turn}), {}, {});
      simplifier.SetThresholds(c.weight + delta, -1.0);
      CHECK(simplifier.GetPointCount() == (delta < 0 ? 3 : 2));
    }
  }
}

TEST_CASE("collinear vertices weigh nothing and go at threshold 0; endpoints and kept stay") {
  const Polyline2D line = Line({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}});
  PolylineSimplifier plain(line, {}, {});
  plain.SetThresholds(0.0, -1.0);
  CHECK(PointsOf(plain.GetSimplified()) == std::vector<Point2D>{{0, 0}, {40, 0}});

  PolylineSimplifier kept(Wander(50), {7, 30}, {});
  kept.SetThresholds(1e30, 1e30);
  const auto result = kept.GetSimplified();
  const Polyline2D original = Wander(50);
  CHECK(PointsOf(result) ==
        std::vector<Point2D>{original[0], original[7], original[30], original[49]});
  CHECK(result.kept_indices == std::set<int>{1, 2});

  // Four fixed vertices cannot make a line of three.
  PolylineSimplifier capped(Wander(50), {7, 30}, {});
  capped.SetMaximumThresholdWithMaximumNVertices(3);
  CHECK(capped.GetPointCount() == 50);
}

TEST_CASE("equal weights go in index order, and a neighbour never weighs less than a removed one") {
  // (10, 10) and (20, 0) both weigh 200; whichever goes first leaves the other weighing 400.
  // Each move answers whether the line changed.
  PolylineSimplifier simplifier(Line({{0, 0}, {10, 10}, {20, 0}, {20, -20}}), {}, {});
  CHECK(simplifier.SetThresholds(200.0, -1.0));
  CHECK(PointsOf(simplifier.GetSimplified()) == std::vector<Point2D>{{0, 0}, {20, 0}, {20, -20}});
  CHECK_FALSE(simplifier.SetThresholds(399.0, -1.0));
  CHECK(simplifier.GetPointCount() == 3);
  CHECK(simplifier.SetThresholds(400.0, -1.0));
  CHECK(simplifier.GetPointCount() == 2);
  CHECK_FALSE(simplifier.SetThresholds(401.0, -1.0));
  CHECK_FALSE(simplifier.SetThresholds(400.0, -1.0));
  CHECK(simplifier.SetThresholds(300.0, -1.0));
  CHECK(simplifier.GetPointCount() == 3);

  // (10, 2) weighs 40 and (20, 0) 50; once (10, 2) is gone, (20, 0) would weigh 20 but keeps
  // 40, so it goes in the same step and comes back with it.
  PolylineSimplifier flattened(Line({{0, 0}, {10, 2}, {20, 0}, {40, 1}}), {}, {});
  flattened.SetThresholds(39.9, -1.0);
  CHECK(flattened.GetPointCount() == 4);
  flattened.SetThresholds(40.0, -1.0);
  CHECK(PointsOf(flattened.GetSimplified()) == std::vector<Point2D>{{0, 0}, {40, 1}});
  flattened.SetThresholds(30.0, -1.0);
  CHECK(flattened.GetPointCount() == 4);
}

TEST_CASE("moving the threshold up and back restores the line exactly, spans included") {
  const Polyline2D line = Wander(400);
  std::map<int, uint32_t> spans;
  // Spans of a few ids, some a single vertex long, so that spans empty and merge.
  for (int i = 3; i < 400; i += 1 + (i * 7) % 13) spans[i] = static_cast<uint32_t>(i % 3);
  const std::set<int> kept = {100, 250};
  PolylineSimplifier simplifier(line, kept, spans, true);

  const double thresholds[] = {1e3, 1e4, 1e5, 1e6, 1e7, 1e9};
  std::vector<PolylineSimplifier::SimplifyResult> seen;
  for (double t : thresholds) {
    simplifier.SetThresholds(t, t / 4);
    seen.push_back(simplifier.GetSimplified());
    CHECK(static_cast<size_t>(simplifier.GetPointCount()) == seen.back().polyline.size());
  }
  // Down the same steps: each threshold gives back what it gave on the way up. (Up again may
  // differ: vertices put back get their plain weights, not the raised ones they had.)
  for (int step = static_cast<int>(std::size(thresholds)) - 1; step >= 0; --step) {
    CAPTURE(step);
    simplifier.SetThresholds(thresholds[step], thresholds[step] / 4);
    const auto now = simplifier.GetSimplified();
    CHECK(PointsOf(now) == PointsOf(seen[static_cast<size_t>(step)]));
    CHECK(now.span_ids == seen[static_cast<size_t>(step)].span_ids);
    CHECK(now.kept_indices == seen[static_cast<size_t>(step)].kept_indices);
    CHECK(now.distances == seen[static_cast<size_t>(step)].distances);
  }
  simplifier.SetThresholds(-1.0, -1.0);
  const auto full = simplifier.GetSimplified();
  const auto all = simplifier.GetUnsimplified();
  CHECK(PointsOf(full) == line.points());
  CHECK(full.span_ids == all.span_ids);
  CHECK(full.distances == line.DistancesAlongPoints());
}

TEST_CASE("an emptied span folds into the previous one, which merges with a next of its id") {
  // Spans: id 7 from vertex 1, id 8 from 3 (empty: 4 starts the next), id 7 again from 4.
  const Polyline2D line =
      Line({{0, 0}, {10, 20}, {20, -20}, {30, 20}, {40, -20}, {50, 20}, {60, 0}});
  PolylineSimplifier simplifier(line, {}, {{1, 7}, {3, 8}, {4, 7}});
  CHECK(simplifier.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 7}, {3, 8}, {4, 7}});

  // A new span threshold alone waits for the point threshold to move.
  simplifier.SetThresholds(-1.0, 1e9);
  CHECK(simplifier.GetSimplified().span_ids.size() == 3);

  // The point threshold removes nothing, yet span 8 collapses and both 7s become one.
  simplifier.SetThresholds(-0.5, 1e9);
  const auto merged = simplifier.GetSimplified();
  CHECK(PointsOf(merged) == line.points());
  CHECK(merged.span_ids == std::map<int, uint32_t>{{1, 7}});

  // A span threshold below the empty span's squared length (100 + 1600) keeps it.
  PolylineSimplifier strict(line, {}, {{1, 7}, {3, 8}, {4, 7}});
  strict.SetThresholds(-0.5, 1699.0);
  CHECK(strict.GetSimplified().span_ids.size() == 3);

  simplifier.SetThresholds(-1.0, 1e9);
  CHECK(simplifier.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 7}, {3, 8}, {4, 7}});
}

TEST_CASE("a span start put back by undoing its collapse and its removal still merges spans") {
  // Span 7 from vertex 1 is empty (2 starts span 8), span 8 holds vertex 3, span 7 again from 4.
  const Polyline2D line = Line({{0, 0}, {10, 1}, {20, 0}, {25, 5}, {30, 0}, {40, 100}, {50, 0}});
  const std::map<int, uint32_t> spans = {{1, 7}, {2, 8}, {4, 7}};

  // Removing (25, 5), weighing 50, empties span 8 (squared length 100, not above the span
  // threshold), which folds away; the two spans of 7 then meet and merge. Span 7's own empty
  // start (squared length 101) stays.
  PolylineSimplifier fresh(line, {}, spans);
  fresh.SetThresholds(50.0, 100.0);
  CHECK(fresh.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 7}});

  // The same end point after vertex 1 was folded in, removed, and both undone.
  PolylineSimplifier travelled(line, {}, spans);
  travelled.SetThresholds(30.0, 1000.0);
  CHECK(travelled.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 8}, {3, 7}});
  travelled.SetThresholds(-1.0, 1000.0);
  CHECK(travelled.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 7}, {2, 8}, {4, 7}});
  travelled.SetThresholds(50.0, 100.0);
  CHECK(travelled.GetSimplified().span_ids == std::map<int, uint32_t>{{1, 7}});
  CHECK(PointsOf(travelled.GetSimplified()) == PointsOf(fresh.GetSimplified()));
}

TEST_CASE("a vertex budget simplifies down and gives vertices back") {
  const Polyline2D line = Wander(1000);
  PolylineSimplifier simplifier(line, {}, {});
  simplifier.SetMaximumThresholdWithMaximumNVertices(100);
  const auto few = simplifier.GetSimplified();
  CHECK(few.polyline.size() <= 100);
  CHECK(few.polyline.size() >= 90);
  CHECK(simplifier.point_threshold() > 0);

  simplifier.SetMaximumThresholdWithMaximumNVertices(500);
  CHECK(simplifier.GetSimplified().polyline.size() == 500);
  CHECK(simplifier.GetPointCount() == 500);
}

TEST_CASE("empty and one-point lines are inert") {
  PolylineSimplifier empty(Line({}), {0, 3}, {{0, 1}}, true);
  empty.SetThresholds(10.0, 10.0);
  empty.SetMaximumThresholdWithMaximumNVertices(0);
  CHECK(empty.GetPointCount() == 0);
  CHECK(empty.GetSimplified().polyline.size() == 0);
  CHECK(empty.GetUnsimplified().polyline.size() == 0);

  PolylineSimplifier single(Line({{5, 5}}), {-1, 9}, {{-3, 1}, {0, 2}, {8, 3}});
  single.SetThresholds(1e9, 1e9);
  const auto result = single.GetSimplified();
  CHECK(PointsOf(result) == std::vector<Point2D>{{5, 5}});
  CHECK(result.span_ids == std::map<int, uint32_t>{{0, 2}});
  CHECK(result.kept_indices.empty());
}

}  // namespace polyline_simplifier_test
}  // namespace kvtcore::vector
