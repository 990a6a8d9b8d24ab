#include "Vector/overlays/colored_polyline_instance.h"
#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2d.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kvtcore::vector {
namespace colored_polyline_instance_test {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using model::Point2D;

constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFFFF0000;

reffed_ptr<ColoredPolylineInstance> Line(const std::vector<Point2D>& points,
                                         const std::vector<ColorSpan>& spans) {
  return reffed_ptr<ColoredPolylineInstance>(
      new ColoredPolylineInstance(points, spans, nullptr, 4, 1, nullptr, 0), kAdoptReference);
}

std::vector<Point2D> AlongX(const std::vector<int32_t>& xs) {
  std::vector<Point2D> points;
  for (int32_t x : xs) points.push_back(Point2D(x, 0));
  return points;
}

TEST_CASE("blending bytes weighs each channel by the distance covered") {
  CHECK(LerpBytes(kRed, kBlue, 0, 10) == kRed);
  CHECK(LerpBytes(kRed, kBlue, 10, 10) == kBlue);
  CHECK(LerpBytes(kRed, kRed, 5, 10) == kRed);
  // Half way: 128/256 of each channel (255 * 128 + 128) >> 8 = 128.
  CHECK(LerpBytes(kRed, kBlue, 5, 10) == 0xFF800080);
}

TEST_CASE("simplifying merges short spans and keeps span boundaries as vertices") {
  struct Case {
    const char* name;
    std::vector<int32_t> xs;
    std::vector<ColorSpan> spans;
    float tolerance;
    std::vector<int32_t> expected_xs;
    std::vector<ColorSpan> expected_spans;
  };
  const Case cases[] = {
      {"adjacent short spans of one solid colour become one span",
       {0, 10, 20, 1000},
       {{kRed, kRed, 1}, {kRed, kRed, 1}, {kBlue, kBlue, 1}},
       6,
       {0, 20, 1000},
       {{kRed, kRed, 1}, {kBlue, kBlue, 1}}},
      {"a short span after a long one of its colour joins it",
       {0, 1000, 1010, 2000},
       {{kRed, kRed, 1}, {kRed, kRed, 1}, {kBlue, kBlue, 1}},
       6,
       {0, 1010, 2000},
       {{kRed, kRed, 1}, {kBlue, kBlue, 1}}},
      {"points between span ends thin out, the boundary stays",
       {0, 100, 200, 300},
       {{kRed, kGreen, 2}, {kBlue, kBlue, 1}},
       1,
       {0, 200, 300},
       {{kRed, kGreen, 1}, {kBlue, kBlue, 1}}},
      {"a line shorter than twice the tolerance keeps nothing",
       {0, 5, 10},
       {{kRed, kRed, 2}},
       6,
       {},
       {}},
      {"spans past the end are cut and non-positive ones ignored",
       {0, 1000, 2000},
       {{kGreen, kGreen, 0}, {kRed, kRed, 1}, {kBlue, kBlue, 7}, {kGreen, kGreen, -3}},
       1,
       {0, 1000, 2000},
       {{kRed, kRed, 1}, {kBlue, kBlue, 1}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const auto simplified = Line(AlongX(c.xs), c.spans)->Simplify(c.tolerance);
    std::vector<int32_t> xs;
    for (const Point2D& p : simplified.points) xs.push_back(p.x());
    CHECK(xs == c.expected_xs);
    CHECK(simplified.spans == c.expected_spans);
  }
}

TEST_CASE("a bend farther than the tolerance from the chord is kept") {
  const std::vector<Point2D> points = {Point2D(0, 0), Point2D(500, 3), Point2D(1000, 0),
                                       Point2D(1500, 40), Point2D(2000, 0)};
  const auto simplified = Line(points, {{kRed, kRed, 4}})->Simplify(10);
  REQUIRE(simplified.points.size() == 4);
  CHECK(simplified.points[1] == Point2D(1000, 0));
  CHECK(simplified.points[2] == Point2D(1500, 40));
  CHECK(simplified.spans[0].segment_count == 3);
}

TEST_CASE("a long winding line simplifies in bounded work") {
  // A million points along a slow spiral; the instance's tolerance loop keeps simplifying until
  // fewer than 16,384 points remain, which a tolerance of 200 units reaches here.
  std::vector<Point2D> points;
  points.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) {
    const double a = i * 1e-4;
    const double r = 1e6 + i * 10.0;
    points.push_back(
        Point2D(static_cast<int32_t>(r * std::cos(a)), static_cast<int32_t>(r * std::sin(a))));
  }
  const auto line = Line(points, {{kRed, kBlue, 999999}});
  const auto simplified = line->Simplify(200);
  CHECK(simplified.points.size() < 16384);
  CHECK(simplified.points.size() > 2);
  CHECK(simplified.points.front() == Point2D(points.front().x() - points.front().x(), 0));
  CHECK(simplified.spans.size() == 1);
}

// The farthest any point of `points` lies from the piece of `kept` (a subsequence of it, in
// order) that stands for it.
double WorstDeparture(const std::vector<Point2D>& points, const std::vector<Point2D>& kept) {
  double worst = 0;
  size_t k = 0;
  for (size_t i = 0; i + 1 < kept.size(); ++i) {
    while (k < points.size() && points[k] != kept[i]) ++k;
    const double ax = kept[i].x(), ay = kept[i].y();
    const double dx = kept[i + 1].x() - ax, dy = kept[i + 1].y() - ay;
    const double length2 = dx * dx + dy * dy;
    for (++k; k < points.size() && points[k] != kept[i + 1]; ++k) {
      const double px = points[k].x() - ax, py = points[k].y() - ay;
      const double along = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0;
      worst = std::max(worst, std::hypot(px - along * dx, py - along * dy));
    }
  }
  return worst;
}

TEST_CASE("a zigzag of a million equal teeth simplifies in bounded work") {
  // Every tooth stands 2,000 units off its neighbours' chord, and the teeth are equal, so exact
  // thinning splits next to one end each time: n squared work, minutes for a host's line.
  constexpr int kTeeth = 1000000;
  std::vector<Point2D> points;
  points.reserve(kTeeth);
  for (int i = 0; i < kTeeth; ++i) points.push_back(Point2D(i * 100, i % 2 == 0 ? 0 : 2000));
  const auto line = Line(points, {{kRed, kBlue, kTeeth - 1}});

  // Below the teeth's height the line keeps its shape within the tolerance.
  const auto fine = line->Simplify(500);
  CHECK(fine.points.size() > kTeeth / 2);
  CHECK(fine.points.front() == points.front());
  CHECK(fine.points.back() == points.back());
  CHECK(WorstDeparture(points, fine.points) <= 500);
  // Above it the line is its chord.
  CHECK(line->Simplify(5000).points.size() == 2);
}

TEST_CASE("a simplified line is kept within a quarter zoom level and wherever it simplifies "
          "alike") {
  // A bump 110 off the chord: kept below a tolerance of 110, gone above.
  const auto line = Line({Point2D(0, 0), Point2D(500, 110), Point2D(1000, 0)}, {{kRed, kBlue, 2}});
  struct Step {
    float tolerance;
    float kept_for;  // the tolerance of the line answered
  };
  const Step steps[] = {
      // Within a quarter level of 100 the line made for 100 serves, though 118 would drop the
      // bump.
      {100, 100},
      {107, 100},
      {118, 100},
      // Beyond, it is made again; 110 is within a quarter level of 120.
      {120, 120},
      {110, 120},
      // 100 is not, and 120 dropped the bump: made again.
      {100, 100},
      // 50 is far from 100 but keeps the bump as 100 did: the line made for 100 serves.
      {50, 100},
      {200, 200},
  };
  for (const Step& step : steps) {
    CAPTURE(step.tolerance);
    const auto& kept = line->SimplifiedFor(step.tolerance);
    CHECK(line->simplified_tolerance() == step.kept_for);
    CHECK(kept.points == line->Simplify(step.kept_for).points);
  }
  CHECK(line->Simplify(50).points == line->Simplify(100).points);
}

TEST_CASE("the tolerances a simplification reports simplify the line alike") {
  // A winding line of many spans: span merging and point thinning both turn on the tolerance.
  std::vector<Point2D> points;
  std::vector<ColorSpan> spans;
  for (int i = 0; i < 200; ++i) {
    points.push_back(
        Point2D(i * 37, static_cast<int32_t>(300 * std::sin(i * 0.7) + 120 * std::sin(i * 2.3))));
    if (i > 0) spans.push_back({i % 3 ? kRed : kBlue, i % 4 ? kGreen : kRed, 1});
  }
  const auto line = Line(points, spans);
  // A sweep of tolerances in steps of 1%: each is served by the last simplification while it
  // lies in that one's range, and that is then the line it simplifies to itself.
  ColoredPolylineInstance::ToleranceRange range;
  ColoredPolylineInstance::Piece piece = line->Simplify(1, &range);
  int made = 1, served = 0;
  for (float t = 1; t < 1000; t *= 1.01f) {
    CAPTURE(t);
    if (range.Contains(t)) {
      ++served;
      CHECK(line->Simplify(t) == piece);
    } else {
      piece = line->Simplify(t, &range);
      ++made;
      CHECK(range.Contains(t));
    }
  }
  // And the ranges are near as wide as they can be: the sweep simplifies again hardly more
  // often than the line it simplifies to changes.
  int changes = 0;
  ColoredPolylineInstance::Piece last = line->Simplify(1);
  for (float t = 1; t < 1000; t *= 1.01f) {
    ColoredPolylineInstance::Piece now = line->Simplify(t);
    if (!(now == last)) ++changes;
    last = std::move(now);
  }
  CHECK(served > 0);
  CHECK(made <= changes + changes / 10 + 1);
}

// The x positions of the mesh's vertex pairs and their colours.
struct Mesh {
  std::vector<ColoredTexture1DVertex> vertices;
  std::vector<uint16_t> indices;
};

Mesh Build(const std::vector<ColorPairPoint>& list, float width) {
  Mesh mesh;
  BuildColoredPolylineMesh(list, width, 1, &mesh.vertices, &mesh.indices);
  return mesh;
}

TEST_CASE("a colour change is a hard step up to 4 pixels wide and a 1.6-pixel blend beyond") {
  const auto line = Line(AlongX({0, 100, 200}), {{kRed, kRed, 1}, {kBlue, kBlue, 1}});
  const auto pairs = ColoredPolylineInstance::PolylineColorPairs(line->Simplify(1));
  REQUIRE(pairs.size() == 6);
  // The open ends fade out: the outer colours have no alpha.
  CHECK(pairs[1].before == (kRed & 0x00FFFFFF));
  CHECK(pairs[3].after == (kBlue & 0x00FFFFFF));

  const Mesh hard = Build(pairs, 4);
  // Start pair, red quad ending at the joint, blue pair starting there, blue quad, end pair.
  REQUIRE(hard.vertices.size() == 10);
  CHECK(hard.vertices[2].position.x == 100);
  CHECK(hard.vertices[2].color == kRed);
  CHECK(hard.vertices[4].position.x == 100);
  CHECK(hard.vertices[4].color == kBlue);
  CHECK(hard.indices.size() == 12);

  const Mesh blended = Build(pairs, 6);
  REQUIRE(blended.vertices.size() == 12);
  // Red ends 0.8 pixel before the joint and blue starts 0.8 pixel after it; the ends fade out
  // over 0.8 pixel beyond the first and last points.
  CHECK(blended.vertices[0].position.x == doctest::Approx(-0.8));
  CHECK(blended.vertices[4].position.x == doctest::Approx(99.2));
  CHECK(blended.vertices[4].color == kRed);
  CHECK(blended.vertices[6].position.x == doctest::Approx(100.8));
  CHECK(blended.vertices[6].color == kBlue);
  CHECK(blended.vertices[11].position.x == doctest::Approx(200.8));
  CHECK((blended.vertices[11].color >> 24) == 0);
  // Every vertex pair spans the width: 3 pixels either side of the line.
  CHECK(blended.vertices[4].position.y == doctest::Approx(3));
  CHECK(blended.vertices[5].position.y == doctest::Approx(-3));
  CHECK(blended.indices.size() == 30);
}

TEST_CASE("a closed line wraps without a seam or end fades") {
  const auto line =
      Line({Point2D(0, 0), Point2D(100, 0), Point2D(100, 100), Point2D(0, 0)}, {{kRed, kRed, 3}});
  const auto pairs = ColoredPolylineInstance::PolylineColorPairs(line->Simplify(1));
  REQUIRE(pairs.size() == 7);
  CHECK(pairs[0].point.x == 100);  // lead-in from the second-to-last point
  CHECK(pairs[1].before == kRed);
  CHECK(pairs[4].after == kRed);
  const Mesh mesh = Build(pairs, 6);
  for (const auto& v : mesh.vertices) CHECK(v.color == kRed);
}

TEST_CASE("a hairpin gets plain end offsets, not a long miter") {
  // Out along x and straight back: the miter would reach far past the turn.
  const std::vector<ColorPairPoint> list = {{0, 0, {-100, 0}},      {kRed, kRed, {0, 0}},
                                            {kRed, kRed, {100, 0}}, {kRed, kRed, {0, 1}},
                                            {0, 0, {-100, 2}},      {0, 0, {-200, 3}}};
  const Mesh mesh = Build(list, 4);
  for (const auto& v : mesh.vertices) {
    CHECK(v.position.x <= doctest::Approx(102));
    CHECK(v.position.x >= doctest::Approx(-2));
  }
}

TEST_CASE("meshes too small or beyond 16-bit indices are refused") {
  CHECK(Build({{0, 0, {0, 0}}, {kRed, kRed, {1, 0}}, {0, 0, {2, 0}}, {0, 0, {3, 0}}}, 4)
            .vertices.empty());
  // 20,000 points whose colour changes at each one need four vertices a point.
  std::vector<ColorPairPoint> list = {{0, 0, {-1, 0}}};
  for (int i = 0; i < 20000; ++i) {
    list.push_back({i % 2 ? kRed : kBlue, i % 2 ? kBlue : kRed, {static_cast<float>(i * 10), 0}});
  }
  list.push_back({0, 0, {200000, 0}});
  list.push_back({0, 0, {200010, 0}});
  CHECK(Build(list, 6).vertices.empty());
  CHECK(Build(list, std::nanf("")).vertices.empty());
}

}  // namespace colored_polyline_instance_test
}  // namespace kvtcore::vector
