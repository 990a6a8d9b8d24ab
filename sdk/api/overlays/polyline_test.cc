/*
 * Checks how KVTPolyline turns a path, its style spans and its geodesic flag into projected
 * points, colour spans and, with Metal active, markup lines. These results are made when asked
 * for, so cases set the properties first and then read points, colorSpans or lines. Other cases
 * cover the events sent to a RecordingMap, the single line reported about dropped or refused
 * coordinates, and very large lines. The last case takes the background route, where
 * preparedDrawing returns null until the main run loop has delivered the drawing.
 */
#include "Vector/tiles/KVTLine.h"
#include "base/report_error.h"
#include "model/geometry/point2d.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/color.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/overlays/recording_map_for_test.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/api/values/KVTStrokeStyle.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace polyline_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;
using kvtcore::model::Point2D;
using platform::uikit::Color;

std::shared_ptr<KVTPolyline> LineOf(std::vector<Coordinate> coords) {
  return KVTPolyline::polylineWithPath(KVTPath::pathWithVector(std::move(coords)));
}

// Lengths are counted in segments of the path and may be fractional: 1.5 ends halfway along the
// second segment.
std::shared_ptr<KVTStyleSpan> Span(double r, double g, double b, double segments) {
  return KVTStyleSpan::spanWithColor(Color::colorWithRed(r, g, b, 1), segments);
}

// The reports lines make, as their one logged lines.
std::vector<std::string> reports;
// Takes no lock, so install it only where the lines are made on the test's own thread.
bool CaptureReport(bool, const char*, const char*, long, const char*, const char* message) {
  reports.push_back(message);
  return true;
}

std::vector<int32_t> Counts(const std::vector<kvtcore::vector::ColorSpan>& spans) {
  std::vector<int32_t> counts;
  for (const auto& span : spans) counts.push_back(span.segment_count);
  return counts;
}

TEST_CASE("spans cut the path at their boundaries") {
  struct Case {
    const char* what;
    size_t coordinates;
    std::vector<std::shared_ptr<KVTStyleSpan>> spans;
    std::vector<int32_t> counts;
    size_t points;
  };
  // In the first case 4 coordinates make 3 segments. Red's 1.5 cuts the second one, which adds a
  // fifth point and gives 4 drawn segments, 2 red and 2 blue. The last valid span stretches to the
  // end of the path, so green's 1 becomes 3 in the second case. A span that would begin at or
  // beyond the end gets nothing, as in the last case.
  const Case cases[] = {
      {"red 1.5, blue 10: a vertex in the middle of the second segment",
       4,
       {Span(1, 0, 0, 1.5), Span(0, 0, 1, 10)},
       {2, 2},
       5},
      {"red 1, green 1: green takes the rest", 5, {Span(1, 0, 0, 1), Span(0, 1, 0, 1)}, {1, 3}, 5},
      {"spans of NaN or no segments are skipped",
       3,
       {Span(1, 0, 0, NAN), Span(1, 0, 0, 1e-12), Span(0, 1, 0, 1)},
       {2},
       3},
      {"every span refused: the stroke colour", 3, {Span(1, 0, 0, NAN)}, {2}, 3},
      {"no spans", 3, {}, {2}, 3},
      {"spans past the end are ignored", 3, {Span(1, 0, 0, 2), Span(0, 1, 0, 5)}, {2}, 3},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    std::vector<Coordinate> coords;
    for (size_t i = 0; i < c.coordinates; ++i) {
      coords.push_back({i % 2 == 0 ? 0.0 : 10.0, 10.0 * static_cast<double>(i)});
    }
    auto line = LineOf(coords);
    line->setSpans(c.spans);
    CHECK(Counts(line->colorSpans()) == c.counts);
    CHECK(line->points().size() == c.points);
  }
}

TEST_CASE("the vertex between two spans lies on the straight projected segment") {
  auto line = LineOf({{0, 0}, {10, 10}, {20, 0}, {30, 10}});
  line->setSpans({Span(1, 0, 0, 1.5), Span(0, 0, 1, 10)});
  // Index 2 is the added vertex, between the path's second and third coordinates. Its longitude is
  // halfway from 10 to 0, so 5, while its latitude is a little over 15 because the cut is made in
  // projected space.
  REQUIRE(line->points().size() == 5);
  // python3: latitude halfway in the Mercator ordinate between 10 and 20 degrees.
  const Point2D expected = Point2D::MakeWithLatLong(15.058651566897144, 5);
  CHECK(std::abs(line->points()[2].x() - expected.x()) <= 1);
  CHECK(std::abs(line->points()[2].y() - expected.y()) <= 1);
  const auto& spans = line->colorSpans();
  // Colours are packed with alpha in the top byte and red in the lowest, so opaque red is
  // 0xFF0000FF and opaque blue 0xFFFF0000.
  CHECK(spans[0].start_color == 0xFF0000FFu);
  CHECK(spans[1].start_color == 0xFFFF0000u);
}

TEST_CASE("geodesic lines gain points and their span counts every drawn segment") {
  auto line = LineOf({{0, 0}, {40, 90}});
  line->setGeodesic(true);
  const size_t points = line->points().size();
  CHECK(points > 2);
  REQUIRE(line->colorSpans().size() == 1);
  // An open line of n points has n - 1 segments. The span must follow the points added along the
  // great circle, not the path's single segment.
  CHECK(line->colorSpans()[0].segment_count == static_cast<int32_t>(points - 1));
}

TEST_CASE("lines cross the antimeridian instead of going round the world") {
  for (bool geodesic : {false, true}) {
    CAPTURE(geodesic);
    // Longitude goes from 179 to -179, which is 2 degrees eastwards and not 358 back.
    auto line = LineOf({{0, 179}, {0, -179}});
    line->setGeodesic(geodesic);
    const auto& points = line->points();
    REQUIRE(points.size() >= 2);
    // python3: 2 / 180 * 2**29 world units for two degrees.
    CHECK(std::abs(static_cast<double>(points.back().x() - points.front().x()) - 5965232.36) < 2);
    // Strictly rising x shows that no point wraps back to the western edge; the line simply runs
    // on past the eastern one.
    for (size_t i = 1; i < points.size(); ++i) CHECK(points[i].x() > points[i - 1].x());
  }
  // A closed geodesic ring densifies its closing segment too.
  std::vector<int32_t> counts;
  const auto ring = kvtsdk::CoordsToPoints({{0, 0}, {0, 20}, {20, 10}}, true, true, &counts);
  REQUIRE(counts.size() == 1);
  // Closed, so there are as many segments as points.
  CHECK(counts[0] == static_cast<int32_t>(ring.size()));
  CHECK(kvtsdk::CoordsToPoints({}, true, false).empty());
}

TEST_CASE("nothing to draw for paths of fewer than two coordinates") {
  CHECK(LineOf({})->points().empty());
  CHECK(LineOf({{1, 1}})->points().empty());
  // Without any path there are no colour spans either.
  CHECK(KVTPolyline::init()->colorSpans().empty());
}

TEST_CASE("coordinates that are not places are dropped; a pole is clamped to the world's edge") {
  constexpr double kInf = INFINITY;
  // The world's height: python3: 2**29 world units above and below the equator.
  constexpr int32_t kEdge = 1 << 29;
  struct Case {
    const char* what;
    std::vector<Coordinate> coords;
    std::vector<Point2D> expected;  // compared where not empty; else the count below
    size_t points;
    bool left_out;  // one line says so
  };
  // Exactly 90 degrees is still a place and is moved to the edge, while 90.5 is dropped. Dropping
  // happens before the test for two points, so the case left with only {1, 1} draws nothing and
  // still reports.
  const Case cases[] = {
      {"NaN latitude and longitude", {{NAN, 0}, {1, NAN}, {0, 0}, {0, 1}}, {}, 2, true},
      {"infinities", {{kInf, 0}, {0, 0}, {0, -kInf}, {-kInf, 1}, {0, 1}}, {}, 2, true},
      {"latitudes past the poles", {{90.5, 0}, {0, 0}, {-91, 0}, {0, 1}}, {}, 2, true},
      {"one drawable point left draws nothing", {{NAN, NAN}, {1, 1}, {95, 1}}, {}, 0, true},
      {"to the poles",
       {{90, 0}, {0, 0}, {-90, 0}},
       {Point2D(0, kEdge), Point2D(0, 0), Point2D(0, -kEdge)},
       3,
       false},
  };
  KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  for (const Case& c : cases) {
    CAPTURE(c.what);
    reports.clear();
    const auto line = LineOf(c.coords);
    const auto& points = line->points();
    CHECK(points.size() == c.points);
    if (!c.expected.empty()) CHECK(points == c.expected);
    for (const Point2D& p : points) {
      // Widened to 64 bits first, because abs of the lowest 32-bit value would overflow.
      CHECK(std::abs(static_cast<int64_t>(p.y())) <= kEdge);
      CHECK(std::abs(static_cast<int64_t>(p.x())) <= kEdge);
    }
    // One line for each polyline however much it drops: the infinities case loses three
    // coordinates and still reports once.
    CHECK(reports.size() == (c.left_out ? 1u : 0u));
  }
  KVTx_base::SetReportHooks({});
}

TEST_CASE("span changes report what changed") {
  auto map = std::make_shared<kvt_api_testing::RecordingMap>();
  auto line = LineOf({{0, 0}, {1, 1}, {2, 2}});
  line->setMap(map);
  const std::vector<std::shared_ptr<KVTStyleSpan>> spans = {Span(1, 0, 0, 1), Span(0, 1, 0, 1)};
  line->setSpans(spans);
  // Forgets the events of the first assignment, so that what follows shows only the difference
  // between old and new spans.
  map->events.clear();
  line->setSpans(spans);
  // Setting identical spans still sends 309 and 321. Fewer spans add 322, and a gradient half a
  // segment long adds 323, 324, 310 and 311. The comparisons cover the order of the events too.
  CHECK(map->events == std::vector<int32_t>{309, 321});

  map->events.clear();
  line->setSpans({Span(1, 0, 0, 1)});
  CHECK(map->events == std::vector<int32_t>{309, 321, 322});

  map->events.clear();
  auto gradient = KVTStyleSpan::spanWithStyle(
      KVTStrokeStyle::gradientFromColor(Color::colorWithRed(1, 0, 0, 1),
                                        Color::colorWithRed(0, 1, 0, 1)),
      0.5);
  line->setSpans({gradient});
  CHECK(map->events == std::vector<int32_t>{309, 321, 323, 324, 310, 311});
  // The two lists hold separately made spans, so they are compared by content and not by identity.
  CHECK(KVTPolyline::compare({Span(1, 0, 0, 1)}, {Span(1, 0, 0, 1)}) == 0);

  map->events.clear();
  line->setPath(KVTPath::pathWithVector({{0, 0}, {1, 1}}));
  // A new path sends its own two events and none of those about spans.
  CHECK(map->events == std::vector<int32_t>{302, 320});
}

TEST_CASE("sprite spans fall back to their colours on GL") {
  auto sprite = KVTStrokeStyle::gradientFromColor(Color::colorWithRed(1, 0, 0, 1),
                                                  Color::colorWithRed(0, 1, 0, 1));
  // The stamp is added to a style that already has a gradient, and that gradient supplies the
  // colours when the stamp cannot be drawn.
  sprite->setStampStyle(KVTSpriteStyle::spriteStyleWithImage(kvt_api_testing::SolidImage(4, 4)));
  auto line = LineOf({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
  line->setSpans({KVTStyleSpan::spanWithStyle(sprite, 3)});
  CHECK(line->isSpriteStamped());
  REQUIRE(line->colorSpans().size() == 1);
  // Four coordinates give 3 segments, all covered by the one span, running from red to green.
  CHECK(line->colorSpans()[0].segment_count == 3);
  CHECK(line->colorSpans()[0].start_color == 0xFF0000FFu);
  CHECK(line->colorSpans()[0].end_color == 0xFF00FF00u);
  CHECK(line->lines().empty());  // GL without a texture stamp: no markup lines

  // Switching to Metal changes what the same line yields: one markup line that carries the sprite,
  // with its image in the dictionary.
  line->setIsMetalActive(true);
  REQUIRE(line->lines().size() == 1);
  auto* markup = dynamic_cast<KVTMarkupLine*>(line->lines()[0].get());
  REQUIRE(markup != nullptr);
  CHECK(markup->isBreadcrumb());
  REQUIRE(line->imageDictionary() != nullptr);
  CHECK(line->imageDictionary()->size() == 1);
}

TEST_CASE("Metal lines: one per span, joined, with the zoom range of the line's size") {
  auto line = LineOf({{0, 0}, {10, 10}, {20, 0}});
  line->setSpans({Span(1, 0, 0, 1), Span(0, 0, 1, 1)});
  line->setIsMetalActive(true);
  const auto& lines = line->lines();
  REQUIRE(lines.size() == 2);
  auto* second = dynamic_cast<KVTMarkupLine*>(lines[1].get());
  REQUIRE(second != nullptr);
  // The second line joins on to the first, so the bend where red meets blue is drawn without a
  // gap. The first has nothing before it to join.
  CHECK(second->connectToPrevious());
  CHECK_FALSE(dynamic_cast<KVTMarkupLine*>(lines[0].get())->connectToPrevious());
  CHECK(line->styleTable() != nullptr);
  CHECK(line->disappearingZoom() >= 0);
  // A line some 20 degrees long disappears only at a low zoom, whereas the tiny one below gets 22.
  CHECK(line->disappearingZoom() < 5);

  // A line a few centimetres long is never visible.
  auto tiny = LineOf({{0, 0}, {0.0000001, 0.0000001}});
  tiny->setIsMetalActive(true);
  CHECK(tiny->disappearingZoom() == 22);
}

TEST_CASE("a Metal line's zoom range ignores coordinates that are no places") {
  constexpr double kInf = INFINITY;
  auto clean = LineOf({{0, 0}, {10, 10}});
  clean->setIsMetalActive(true);
  // The reference value: a line with one bad coordinate in the middle must come out with the same
  // zoom as this clean one.
  const int32_t expected = clean->disappearingZoom();
  REQUIRE(expected < 5);
  KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  for (const Coordinate bad : {Coordinate{NAN, 3}, Coordinate{5, NAN}, Coordinate{kInf, 1},
                               Coordinate{1, -kInf}, Coordinate{91, 1}}) {
    CAPTURE(bad.latitude);
    CAPTURE(bad.longitude);
    reports.clear();
    auto line = LineOf({{0, 0}, bad, {10, 10}});
    line->setIsMetalActive(true);
    CHECK(line->disappearingZoom() == expected);
    CHECK(line->lines().size() == 1);
    // Both the zoom and the lines were asked for, yet the dropped coordinate is reported once.
    CHECK(reports.size() == 1);
  }
  KVTx_base::SetReportHooks({});
}

TEST_CASE("a line of a million coordinates is drawn") {
  std::vector<Coordinate> coords(1000000);
  for (size_t i = 0; i < coords.size(); ++i) {
    // Latitude wraps at 60 and longitude runs from -180 up to just below 180, so every coordinate
    // is a valid place.
    coords[i] = {std::fmod(static_cast<double>(i) * 0.0001, 60.0),
                 std::fmod(static_cast<double>(i) * 0.001, 360.0) - 180};
  }
  auto line = LineOf(coords);
  // The cut half a segment after number 500000 adds one point and makes 1,000,000 drawn segments.
  // Red gets 500000 whole ones and a half, so 500001; green gets the other half and 499998 whole
  // ones, so 499999.
  line->setSpans({Span(1, 0, 0, 500000.5), Span(0, 1, 0, 1e9)});
  CHECK(line->points().size() == coords.size() + 1);
  CHECK(Counts(line->colorSpans()) == std::vector<int32_t>{500001, 499999});
}

TEST_CASE("a line says once what it left out or refused, until its path or geodesic changes") {
  KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  // Between longitudes 0 and 179 from latitude -80 to 80: some 330 great-circle points a segment.
  std::vector<Coordinate> zigzag;
  for (int i = 0; i < 4000; ++i) zigzag.push_back({-80 + 0.04 * i, i % 2 == 0 ? 0.0 : 179.0});
  struct Case {
    const char* what;
    std::vector<Coordinate> coords;
    bool geodesic;
    const char* said;  // null: nothing
    size_t points;
  };
  // The bound is 16 * 4000 + 65536 = 129536, and the zigzag would need about 1.3 million points
  // along great circles. Drawn straight, the same path gains no points, so it passes with its 4000
  // and reports nothing.
  const Case cases[] = {
      {"a coordinate past a pole",
       {{0, 0}, {91, 0}, {1, 1}},
       false,
       "Left 1 of the 3 points of a host polyline out: the point at index 1 has latitude 91",
       2},
      {"a zigzag across the world, geodesic", zigzag, true,
       "Refused a host polyline of 4000 points (not drawn): drawn along great circles it passes "
       "the bound of 129536 points (16 a point, and 65536 more)",
       0},
      {"the same zigzag, straight", zigzag, false, nullptr, 4000},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    reports.clear();
    auto line = LineOf(c.coords);
    line->setGeodesic(c.geodesic);
    CHECK(line->points().size() == c.points);
    // Neither a new colour nor the switch to Metal changes the path, so making the lines
    // afterwards must not repeat the report.
    line->setStrokeColor(Color::colorWithRed(1, 0, 0, 1));
    line->setIsMetalActive(true);
    CHECK(line->lines().size() == (c.points > 0 ? 1u : 0u));
    CHECK(reports.size() == (c.said != nullptr ? 1u : 0u));
    if (c.said != nullptr && !reports.empty()) CHECK(reports[0].find(c.said) != std::string::npos);
    // The same path again is said again.
    line->setPath(line->path());
    // Called for its effect: setting the path only marks the points as out of date, and the report
    // comes when they are made again.
    line->points();
    CHECK(reports.size() == (c.said != nullptr ? 2u : 0u));
  }
  KVTx_base::SetReportHooks({});
}

TEST_CASE("a large line is drawn off the main thread from its newest properties") {
  // Builds an open path of n points round a circle, so the line drawn from it has n - 1 segments.
  const auto ring = [](int n) {
    std::vector<Coordinate> coords;
    for (int k = 0; k < n; ++k) {
      coords.push_back({51 + std::sin(2 * M_PI * k / n), -1 + std::cos(2 * M_PI * k / n)});
    }
    return KVTPath::pathWithVector(std::move(coords));
  };
  auto line = KVTPolyline::polylineWithPath(ring(20000));
  // The first call starts the work in the background and returns null.
  CHECK(line->preparedDrawing() == nullptr);
  // Asked again while under way: no second piece of work, nothing yet.
  CHECK(line->preparedDrawing() == nullptr);
  // Changed while under way: the work for the old properties is dropped when it ends.
  line->setPath(ring(30000));
  // Both changes come after the work has started, so the drawing that finally arrives must show
  // the new path and the new colour together.
  line->setStrokeColor(Color::colorWithRed(0, 1, 0, 1));
  CHECK(line->preparedDrawing() == nullptr);
  std::shared_ptr<const KVTPolyline::Drawing> made;
  // The loop must turn for the result to be delivered. The predicate keeps the drawing as it asks,
  // so made is set once the wait succeeds.
  REQUIRE(platform::foundation::RunLoop::main()->runUntil(
      [&] { return (made = line->preparedDrawing()) != nullptr; },
      platform::foundation::Clock::now() + std::chrono::seconds(60)));
  // 30000 and not 20000: the drawing begun for the first path was never handed out.
  CHECK(made->points.size() == 30000);
  REQUIRE(made->colorSpans.size() == 1);
  CHECK(made->colorSpans[0].segment_count == 29999);
  CHECK(made->colorSpans[0].start_color ==
        KVTStrokeStyle::solidColor(Color::colorWithRed(0, 1, 0, 1))->colorPair().first);
  // Kept: the same drawing until a property changes.
  CHECK(line->preparedDrawing() == made);
  // Compares addresses: points() returns the list inside the finished drawing instead of making
  // another.
  CHECK(&line->points() == &made->points);
}

}  // namespace polyline_test
