#include "Vector/labels/polyline_span_calculator.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvtcore::vector::polyline_span_calculator_test {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using model::Point2D;
using model::Polyline2D;
using model::PolylineSpan2D;
using Predicate = PolylineSpanCalculator::PointDistancePredicate;

// Vertices (i × 1000, 0) for i in [from, to].
std::vector<Point2D> Row(int from, int to) {
  std::vector<Point2D> points;
  for (int i = from; i <= to; ++i) points.emplace_back(i * 1000, 0);
  return points;
}

std::vector<Point2D> Join(std::vector<Point2D> a, const std::vector<Point2D>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

reffed_ptr<PolylineSpanCalculator> Calculator(std::vector<Polyline2D> polylines) {
  return reffed_ptr<PolylineSpanCalculator>(new PolylineSpanCalculator(std::move(polylines)),
                                            kAdoptReference);
}

TEST_CASE("a route that shares no vertex is one span from its first vertex") {
  const auto calculator =
      Calculator({Polyline2D(Row(0, 9)), Polyline2D({Point2D(0, 5000), Point2D(9000, 5000)})});
  const auto result = calculator->CalculateSpansForPolyline(calculator->spans()[0], {1}, {});
  REQUIRE(result.polylines.size() == 1);
  CHECK(result.polylines[0].points() == Row(0, 9));
  CHECK(result.start_offsets == std::vector<float>{0});
}

TEST_CASE("runs are kept only when longer than a hundredth of the route") {
  // On a 500-vertex route the shortest kept run spans more than 5 vertex steps. A run opens
  // one vertex before its first free vertex and closes on the first shared one.
  struct Case {
    int last_free;  // vertices 11..last_free are free, all others shared
    size_t spans;
  };
  for (const Case& c : {Case{14, 0}, Case{15, 1}}) {
    CAPTURE(c.last_free);
    const std::vector<Point2D> route = Row(0, 499);
    const auto calculator =
        Calculator({Polyline2D(route), Polyline2D(Join(Row(0, 10), Row(c.last_free + 1, 499)))});
    const auto result = calculator->CalculateSpansForPolyline(calculator->spans()[0], {1}, {});
    REQUIRE(result.polylines.size() == c.spans);
    if (c.spans == 1) {
      CHECK(result.polylines[0].points() == Row(10, 16));
      CHECK(result.start_offsets[0] == doctest::Approx(11000));
    }
  }
}

TEST_CASE("a point is close to a polyline below 500 world units") {
  const std::vector<Point2D> line = {Point2D(0, 0), Point2D(10000, 0)};
  const std::vector<Point2D> single = {Point2D(5000, 0)};
  const std::vector<PolylineSpan2D> routes = {PolylineSpan2D(line), PolylineSpan2D(single)};
  struct Case {
    int32_t y;
    bool far_match;   // matches "far from the line"
    bool near_match;  // matches "near the line"
  };
  for (const Case& c : {Case{0, false, true}, Case{499, false, true}, Case{501, true, false}}) {
    CAPTURE(c.y);
    const Point2D p(5000, c.y);
    CHECK(Predicate{{0}, {}}.PointMatches(p, routes) == c.far_match);
    CHECK(Predicate{{}, {0}}.PointMatches(p, routes) == c.near_match);
    // A one-point polyline is close to nothing, even on top of it.
    CHECK(Predicate{{1}, {}}.PointMatches(p, routes));
  }
}

TEST_CASE("callout spans of a route: alone, and shared with later routes only") {
  // Route 1 runs along y = 0 from x 0 to 30,000; the main route 0 shares its first stretch and
  // turns away at x 10,000, route 2 shares its last stretch from x 20,000.
  const std::vector<Point2D> up = {Point2D(10000, 100000)};
  const std::vector<Point2D> down = {Point2D(20000, -100000)};
  const auto calculator = Calculator({Polyline2D(Join(Row(0, 10), up)), Polyline2D(Row(0, 30)),
                                      Polyline2D(Join(down, Row(20, 30)))});

  SUBCASE("the main route is its own primary span") {
    const auto spans = CalloutPolylineSpans::SpansForPolylineAtIndex(*calculator, 0, 0);
    REQUIRE(spans->primary().polylines.size() == 1);
    CHECK(spans->primary().polylines[0].points() == Join(Row(0, 10), up));
    CHECK(spans->primary().start_offsets == std::vector<float>{0});
    CHECK(spans->secondary().polylines.empty());
  }
  SUBCASE("a route's own stretch has its ends moved to where it leaves the others") {
    const auto spans = CalloutPolylineSpans::SpansForPolylineAtIndex(*calculator, 1, 0);
    REQUIRE(spans->primary().polylines.size() == 1);
    CHECK(spans->primary().polylines[0].points() ==
          Join(Join({Point2D(10500, 0)}, Row(11, 19)), {Point2D(19500, 0)}));
    CHECK(spans->primary().start_offsets[0] == doctest::Approx(11000));
    // The stretch shared with route 2 but not with the main route.
    REQUIRE(spans->secondary().polylines.size() == 1);
    CHECK(spans->secondary().polylines[0].points() == Row(19, 30));
    CHECK(spans->secondary().start_offsets[0] == doctest::Approx(20000));
    // The calculator's own mode is left as it was.
    CHECK(calculator->endpoint_mode() == 0);
  }
  SUBCASE("an index outside the routes gives no spans") {
    for (int32_t index : {-1, 3}) {
      const auto spans = CalloutPolylineSpans::SpansForPolylineAtIndex(*calculator, index, 0);
      CHECK(spans->primary().polylines.empty());
      CHECK(spans->secondary().polylines.empty());
    }
  }
}

TEST_CASE("excluded stretches are cut out of both span lists") {
  auto spans = CalloutPolylineSpans::SpansForPolyline(Polyline2D(Row(0, 20)), 500);
  spans->SetExcludedSpans({});
  CHECK(spans->primary_without_excluded().polylines.empty());
  CHECK(spans->secondary_without_excluded().polylines.empty());

  const std::vector<Point2D> excluded = Row(0, 10);
  spans->SetExcludedSpans({PolylineSpan2D(excluded)});
  const auto& cut = spans->primary_without_excluded();
  REQUIRE(cut.polylines.size() == 1);
  CHECK(cut.polylines[0].points() == Row(10, 20));
  // Offsets count from the start of the source route.
  CHECK(cut.start_offsets[0] == doctest::Approx(500 + 11000));
}

TEST_CASE("a point search takes at most 100 samples") {
  // One long segment sampled every 500 units; the predicate holds only far from the route
  // along x = 0 .. 1,000, so the first match is the fourth sample at (1,500, 0) in one case and
  // past the hundredth sample in the other.
  const std::vector<Point2D> blocker_near = {Point2D(0, 0), Point2D(1000, 0)};
  const std::vector<Point2D> blocker_far = {Point2D(0, 0), Point2D(50500, 0)};
  const std::vector<Point2D> path = {Point2D(0, 0), Point2D(200000, 0)};
  struct Case {
    const std::vector<Point2D>* blocker;
    int32_t offset;
    Point2D found;
  };
  for (const Case& c : {Case{&blocker_near, 1, Point2D(1500, 0)}, Case{&blocker_far, -1, {}}}) {
    const auto calculator = Calculator({Polyline2D(*c.blocker)});
    const auto [offset, point] = calculator->InterpolatePointAlongPolyline(
        PolylineSpan2D(path), 0, 1, calculator->DistantFromAllPolylinesPredicate());
    CHECK(offset == c.offset);
    CHECK(point == c.found);
  }
}

TEST_CASE("vertex sets subtract, intersect and unite by exact points") {
  const std::vector<Point2D> a = Row(0, 4);
  const std::vector<Point2D> b = Row(3, 6);
  PolylineVertexSet minus(PolylineSpan2D{a});
  minus.Subtract(PolylineVertexSet(PolylineSpan2D{b}));
  CHECK(minus.size() == 3);
  CHECK_FALSE(minus.Contains(Point2D(3000, 0)));
  PolylineVertexSet both(PolylineSpan2D{a});
  both.IntersectWith(PolylineVertexSet(PolylineSpan2D{b}));
  CHECK(both.size() == 2);
  CHECK(both.Contains(Point2D(4000, 0)));
  PolylineVertexSet all(PolylineSpan2D{a});
  all.UnionWith(PolylineVertexSet(PolylineSpan2D{b}));
  CHECK(all.size() == 7);
}

}  // namespace kvtcore::vector::polyline_span_calculator_test
