#include "Vector/base/fill_pieces_test_util.h"
#include "Vector/markup/KVTPolygon2D.h"
#include "base/report_error.h"
#include "model/geometry/ring_tessellator.h"
#include "model/polyline/kvt_polyline2d.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace kvtcore::vector {
namespace kvt_polygon2d_test {

using math::Vector2f;
using model::Point2D;

double SignedArea(const KVTContourList& list) {
  double total = 0;
  for (int32_t c = 0; c < list.contour_count(); ++c) {
    const auto [first, last] = list.contour(c).Vertices();
    for (const Vector2f* p = first; p != last; ++p) {
      const Vector2f& q = (p + 1 == last) ? *first : p[1];
      total += (static_cast<double>(p->x) * q.y - static_cast<double>(q.x) * p->y) / 2;
    }
  }
  return total;
}

std::vector<KVTPoint2D> Square(int32_t x, int32_t y, int32_t size) {
  return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
}

TEST_CASE("a polygon's origin is its box centre; holes are cut out of the filled area") {
  const std::vector<KVTPoint2D> outer = {{-5, 0}, {2, 0}, {2, 9}, {-5, 9}};
  const auto plain = KVTPolygon2D::polygonForPoints(outer.data(), outer.size());
  // -5 + 7 / 2 and 0 + 9 / 2, each quotient truncated.
  CHECK(plain->origin().x == -2);
  CHECK(plain->origin().y == 4);
  CHECK(plain->contourList().contour_count() == 1);
  CHECK(SignedArea(plain->contourList()) == doctest::Approx(63));

  // A clockwise outer ring and a hole given either way round.
  std::vector<KVTPoint2D> clockwise = Square(-50, -50, 100);
  std::reverse(clockwise.begin(), clockwise.end());
  for (bool hole_clockwise : {false, true}) {
    CAPTURE(hole_clockwise);
    std::vector<KVTPoint2D> hole = Square(-10, -10, 20);
    if (hole_clockwise) std::reverse(hole.begin(), hole.end());
    const auto polygon = KVTPolygon2D::polygonForPoints(clockwise.data(), clockwise.size(), {hole});
    CHECK(polygon->contourList().contour_count() == 2);
    CHECK(SignedArea(polygon->contourList()) == doctest::Approx(10000 - 400));
    CHECK_FALSE(polygon->contourList().ContainsPoint({0, 0}));  // the hole, at the origin
    CHECK(polygon->contourList().ContainsPoint({-40, -40}));
  }
}

// A closed star of `n` (odd) points, each joined to the one nearly opposite: about n^2 / 4
// crossings.
std::vector<KVTPoint2D> Star(int n, double radius) {
  std::vector<KVTPoint2D> star;
  const int step = (n - 1) / 2;
  for (int k = 0; k < n; ++k) {
    const double angle = 2 * M_PI * ((k * step) % n) / n;
    star.push_back({static_cast<int32_t>(std::lround(radius * std::cos(angle))),
                    static_cast<int32_t>(std::lround(radius * std::sin(angle)))});
  }
  return star;
}

std::vector<std::string> reports;
bool CaptureReport(bool, const char*, const char*, long, const char*, const char* message) {
  reports.push_back(message);
  return true;
}

TEST_CASE("rings past the tessellation budget are refused with a report, a few crossings are not") {
  ::KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  struct Case {
    const char* what;
    std::vector<KVTPoint2D> outer;
    std::vector<std::vector<KVTPoint2D>> holes;
    const char* refusal;  // null: filled
  };
  // A square whose hole zigzags across its bottom edge 200 times: each ring alone is simple.
  std::vector<KVTPoint2D> across;
  for (int i = 0; i < 200; ++i) across.push_back({i * 1000 + 500, i % 2 == 0 ? -500 : 500});
  across.push_back({199 * 1000 + 500, 5000});
  across.push_back({500, 5000});
  // A zigzag of 4,001 points whose lower points lie on its closing edge (two contacts each),
  // with a square hole across its far end: 4 crossings, some 4,000 contacts.
  std::vector<KVTPoint2D> touching;
  for (int32_t i = 0; i < 4001; ++i) touching.push_back({100 * i, i % 2 == 1 ? 1000 : 0});
  // Edges all spanning the same width, nearly collinear, closed through a small bow tie: one
  // crossing, but every edge's extent meets every other's.
  std::vector<KVTPoint2D> collinear;
  for (int32_t i = 0; i < 3998; ++i) collinear.push_back({i % 2 == 1 ? 1000000 : 0, i});
  for (const KVTPoint2D p : {KVTPoint2D{-1, 3997}, {-1, 1}, {-3, -1}, {-3, 1}, {-1, -1}}) {
    collinear.push_back(p);
  }
  const Case cases[] = {
      {"pentagram", Star(5, 10000), {}, nullptr},
      {"star of 201 points",
       Star(201, 100000),
       {},
       "its edges cross more than 64 times, past the budget of 64 crossings"},
      {"zigzag touching its closing edge, a hole across its end",
       touching,
       {Square(399900, -100, 300)},
       "its edges cross or touch at more than 1111 places, past the budget of 1111 places where "
       "they meet (64 + 4194304 / n for its n = 4005 points)"},
      {"collinear zigzag crossing itself once",
       collinear,
       {},
       "counting where its edges meet took more than 5147648 comparisons, past the budget of "
       "5147648 (1024 n + 1048576 for its n = 4003 points)"},
      {"star of 5,001 points",
       Star(5001, 1000000),
       {},
       "its edges cross, and its 5001 points are past the budget of 4096 points and crossings "
       "for GLU"},
      {"square with a star for a hole",
       Square(-200000, -200000, 400000),
       {Star(201, 100000)},
       "past the budget of 64 crossings"},
      {"square with a hole crossing its edge 200 times",
       Square(0, 0, 200000),
       {across},
       "past the budget of 64 crossings"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    reports.clear();
    const auto polygon = KVTPolygon2D::polygonForPoints(c.outer.data(), c.outer.size(), c.holes);
    if (c.refusal == nullptr) {
      CHECK(reports.empty());
      CHECK(polygon->contourList().contour_count() > 0);
      continue;
    }
    CHECK(polygon->contourList().contour_count() == 0);
    REQUIRE(reports.size() == 1);
    CHECK(reports[0].find(c.refusal) != std::string::npos);
    CHECK(reports[0].find(std::to_string(c.outer.size()) + " points") != std::string::npos);
  }
  ::KVTx_base::SetReportHooks({});
}

TEST_CASE("rings past the ring tessellator's work budget are refused with one report") {
  ::KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  reports.clear();
  const auto outer = Square(0, 0, 100);
  std::shared_ptr<KVTPolygon2D> polygon;
  {
    const kvtcore::model::ScopedRingWorkBudgetForTest budget(0);
    polygon = KVTPolygon2D::polygonForPoints(outer.data(), outer.size(), {Square(40, 40, 20)});
  }
  ::KVTx_base::SetReportHooks({});
  CHECK(polygon->contourList().contour_count() == 0);
  REQUIRE(reports.size() == 1);
  CHECK(reports[0].find("Refused a host polygon of 4 points and 1 holes (no fill): the ring "
                        "tessellator's work passed its budget of 0 steps (64 n (1 + log2 n) + "
                        "65536 for its n = 8 points)") != std::string::npos);
}

TEST_CASE("a polygon whose maker no longer wants it is not made, and says nothing") {
  ::KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  reports.clear();
  const auto outer = Square(0, 0, 100);
  const std::vector<std::vector<KVTPoint2D>> holes = {Square(40, 40, 20)};
  // Refused, and said, when it is made.
  const std::vector<KVTPoint2D> star = Star(201, 100000);
  std::atomic<bool> cancelled{false};
  const auto made =
      KVTPolygon2D::polygonForPoints(outer.data(), outer.size(), holes, {}, {0, &cancelled});
  REQUIRE(made != nullptr);
  CHECK(
      made->contourList().vertices() ==
      KVTPolygon2D::polygonForPoints(outer.data(), outer.size(), holes)->contourList().vertices());
  CHECK(made->prepare(true, &cancelled));
  cancelled = true;
  CHECK(KVTPolygon2D::polygonForPoints(outer.data(), outer.size(), holes, {}, {0, &cancelled}) ==
        nullptr);
  CHECK(KVTPolygon2D::polygonForPoints(star.data(), star.size(), {}, {}, {0, &cancelled}) ==
        nullptr);
  CHECK_FALSE(
      KVTPolygon2D::polygonForPoints(outer.data(), outer.size(), holes)->prepare(true, &cancelled));
  CHECK(reports.empty());
  KVTPolygon2D::polygonForPoints(star.data(), star.size());
  ::KVTx_base::SetReportHooks({});
  CHECK(reports.size() == 1);
}

TEST_CASE("rings that do not cross are filled without GLU at any size, holes cut out") {
  ::KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  reports.clear();
  // A comb of 40,002 points whose teeth all span the same x: the sweep line crosses them all.
  std::vector<KVTPoint2D> comb;
  for (int i = 0; i < 40000; ++i) comb.push_back({i % 2 == 0 ? 0 : 100000, i});
  comb.push_back({-10000, 40000});
  comb.push_back({-10000, 0});
  // Inside the comb's back, and beside the comb.
  const std::vector<KVTPoint2D> hole = {{-8000, 10}, {-2000, 10}, {-2000, 30000}, {-8000, 30000}};
  const std::vector<KVTPoint2D> apart = Square(500000, 0, 10);
  double comb_area = 0;
  for (size_t i = 0; i < comb.size(); ++i) {
    const KVTPoint2D &a = comb[i], &b = comb[(i + 1) % comb.size()];
    comb_area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  comb_area = std::abs(comb_area);
  struct Case {
    const char* what;
    std::vector<std::vector<KVTPoint2D>> holes;
    int contours;
    double twice_area;
  };
  const Case cases[] = {
      {"alone", {}, 1, comb_area},
      {"with a hole in its back", {hole}, 2, comb_area - 2.0 * 6000 * 29990},
      {"with a hole beside it, which takes nothing", {apart}, 1, comb_area},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto polygon = KVTPolygon2D::polygonForPoints(comb.data(), comb.size(), c.holes);
    CHECK(polygon->contourList().contour_count() == c.contours);
    const uint64_t triangulations = KVTContourList::TriangulationCount();
    const auto fill = polygon->fillTriangles(Point2D(0, 0));
    // The triangles came with the area, from the exact points.
    CHECK(KVTContourList::TriangulationCount() == triangulations);
    CHECK(fill->filled);
    CHECK(kvt_vector_testing::TwiceFillArea(fill->pieces) ==
          doctest::Approx(c.twice_area).epsilon(1e-6));
    // Another shift moves the vertices and keeps the triangles, tessellating nothing again.
    const auto moved = polygon->fillTriangles(Point2D(10, -20));
    CHECK(KVTContourList::TriangulationCount() == triangulations);
    REQUIRE(moved->filled);
    REQUIRE(moved->pieces.size() == 1);
    REQUIRE(fill->pieces.size() == 1);
    const KVTFillPiece &was = fill->pieces[0], &now = moved->pieces[0];
    CHECK(now.indices == was.indices);
    REQUIRE(now.vertices.size() == was.vertices.size());
    for (size_t v = 0; v < was.vertices.size(); ++v) {
      CHECK(now.vertices[v].x == was.vertices[v].x - 10);
      CHECK(now.vertices[v].y == was.vertices[v].y + 20);
    }
    CHECK(polygon->strokePolylines().size() == static_cast<size_t>(c.contours));
  }
  // An outer ring inside a hole leaves no area.
  const std::vector<KVTPoint2D> around = Square(-20000, -100, 200000);
  const auto inside = KVTPolygon2D::polygonForPoints(comb.data(), comb.size(), {around});
  CHECK(inside->contourList().contour_count() == 0);
  CHECK(reports.empty());
  ::KVTx_base::SetReportHooks({});
}

TEST_CASE("overlapping outer rings fill their union once") {
  KVTContourList positive;
  for (const auto& ring : {Square(0, 0, 10), Square(5, 5, 10)}) {
    std::vector<Point2D> points(ring.begin(), ring.end());
    const int32_t start = 0;
    positive.Append(points.data(), points.data() + points.size(), &start, &start + 1,
                    kContourAppendNormalize);
  }
  const auto polygon = KVTPolygon2D::initWithPositiveContours(positive, {}, {0, 0});
  CHECK(polygon->contourList().contour_count() == 1);
  CHECK(SignedArea(polygon->contourList()) == doctest::Approx(175));
}

TEST_CASE("two polygons overlap only when they share area") {
  const auto square = Square(0, 0, 10);
  const auto polygon = KVTPolygon2D::polygonForPoints(square.data(), square.size());
  struct Case {
    int32_t x;
    bool overlaps;
  };
  for (const Case c : {Case{3, true}, Case{30, false}}) {
    CAPTURE(c.x);
    const auto other_square = Square(c.x, 0, 10);
    const auto other = KVTPolygon2D::polygonForPoints(other_square.data(), other_square.size());
    // The other polygon's contours, moved to this polygon's origin.
    const Point2D shift(polygon->origin().x - other->origin().x,
                        polygon->origin().y - other->origin().y);
    CHECK(polygon->overlapsContours(KVTContourList(other->contourList(), shift)) == c.overlaps);
  }
}

TEST_CASE("a tap area overlaps a polygon where they share area, whatever lies inside it") {
  // A square of 100 with a hole of 20 in its middle; tap areas as the map makes them, convex
  // quadrilaterals either way round.
  const auto outer = Square(0, 0, 100);
  const auto polygon =
      KVTPolygon2D::polygonForPoints(outer.data(), outer.size(), {Square(40, 40, 20)});
  struct Case {
    const char* what;
    std::vector<Point2D> area;  // world points
    bool overlaps;
  };
  const Case cases[] = {
      {"inside the area", {{10, 10}, {13, 10}, {13, 13}, {10, 13}}, true},
      {"inside the area, clockwise", {{10, 13}, {13, 13}, {13, 10}, {10, 10}}, true},
      {"inside the hole", {{45, 45}, {55, 45}, {55, 55}, {45, 55}}, false},
      {"around the whole polygon", {{-10, -10}, {110, -10}, {110, 110}, {-10, 110}}, true},
      {"beside it", {{200, 0}, {210, 0}, {210, 10}, {200, 10}}, false},
      {"along its edge, outside", {{100, 0}, {110, 0}, {110, 10}, {100, 10}}, false},
      // No corner of it in the area and its centre in the hole: only the edges across it tell.
      {"a strip across it through the hole", {{-20, 49}, {120, 49}, {120, 51}, {-20, 51}}, true},
      {"turned, over a corner", {{95, 100}, {100, 95}, {105, 100}, {100, 105}}, true},
      {"no area at all", {{10, 10}, {10, 10}, {10, 10}, {10, 10}}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    std::vector<Point2D> relative;
    for (const Point2D& p : c.area) {
      relative.emplace_back(p.x() - polygon->origin().x, p.y() - polygon->origin().y);
    }
    KVTContourList area;
    const int32_t start = 0;
    area.Append(relative.data(), relative.data() + relative.size(), &start, &start + 1, 0);
    CHECK(polygon->overlapsContours(area) == c.overlaps);
  }
}

TEST_CASE("a tap area a world away along a polygon's middle does not overlap it") {
  // Slanted teeth a few units wide, 2,000 of them: the ray from a centre a world away to the
  // polygon meets every tooth's edges at a slant, where single precision loses the crossings.
  std::vector<KVTPoint2D> teeth;
  for (int32_t t = 0; t < 2000; ++t) {
    teeth.push_back({7 * t, 0});
    teeth.push_back({7 * t + 3, 1001});
    teeth.push_back({7 * t + 5, 1001});
  }
  teeth.push_back({14000, 0});
  teeth.push_back({14000, -1000});
  teeth.push_back({0, -1000});
  const auto polygon = KVTPolygon2D::polygonForPoints(teeth.data(), teeth.size());
  REQUIRE(polygon->contourList().contour_count() == 1);
  for (const int64_t shift : {-(int64_t{1} << 30), int64_t{1} << 30}) {
    for (const int32_t y : {100, 500, 900}) {
      CAPTURE(shift);
      CAPTURE(y);
      std::vector<Point2D> relative;
      for (const auto& [dx, dy] : {std::pair{0, 0}, {3000, 0}, {3000, 3}, {0, 3}}) {
        relative.emplace_back(static_cast<int32_t>(shift + dx - polygon->origin().x),
                              y + dy - polygon->origin().y);
      }
      KVTContourList area;
      const int32_t start = 0;
      area.Append(relative.data(), relative.data() + relative.size(), &start, &start + 1, 0);
      CHECK_FALSE(polygon->overlapsContours(area));
    }
  }
}

TEST_CASE("stroke rings close once; the GL ring starts and ends inside the closing edge") {
  // The ring repeats its first point; the area's boundary does not, and the stroke closes it.
  std::vector<KVTPoint2D> ring = Square(1000, 2000, 100);
  ring.push_back(ring.front());
  const auto polygon = KVTPolygon2D::polygonForPoints(ring.data(), ring.size());
  REQUIRE(polygon->strokePolylines().size() == 1);
  const auto& stroke = polygon->strokePolylines()[0];
  REQUIRE(stroke->numberOfVertices() == 5);
  CHECK(stroke->pointAtIndex(0) == stroke->pointAtIndex(4));

  REQUIRE(polygon->strokePolylinesGL().size() == 1);
  const auto& gl = polygon->strokePolylinesGL()[0];
  REQUIRE(gl->numberOfVertices() == 6);
  const Point2D first = gl->pointAtIndex(1);
  const Point2D previous = gl->pointAtIndex(4);
  // A tenth of the way from the first vertex back along the closing edge.
  CHECK(gl->pointAtIndex(0) == Point2D(first.x() - (first.x() - previous.x()) / 10,
                                       first.y() - (first.y() - previous.y()) / 10));
  CHECK(gl->pointAtIndex(5) == gl->pointAtIndex(0));
}

TEST_CASE("a polygon prepared for a GL map keeps the GL outline rings, not the plain ones") {
  std::vector<KVTPoint2D> ring = Square(1000, 2000, 100);
  for (const bool gl : {true, false}) {
    CAPTURE(gl);
    const auto polygon = KVTPolygon2D::polygonForPoints(ring.data(), ring.size());
    polygon->prepare(gl);
    auto plain = polygon->strokePolylinesKeptOrMade();
    REQUIRE(plain.size() == 1);
    CHECK(plain[0]->numberOfVertices() == 5);
    const std::weak_ptr<KVTPolyline2D> held = plain[0];
    plain.clear();
    // Prepared for Metal the plain rings are the ones it strokes, kept with the polygon.
    CHECK(held.expired() == gl);
  }
}

TEST_CASE("edges that meet a seam point close the area but are not stroked") {
  // A ring round the world's top, closed over the edge as a cap is: on along its own line to
  // its first point a world over, up to the edge, back along it and down to the start.
  constexpr int32_t kEdge = 1 << 29;
  constexpr int32_t kQuarter = 1 << 28;
  const std::vector<KVTPoint2D> ring = {
      {-2 * kQuarter, 100000000}, {-kQuarter, 100000000},        {0, 100000000},
      {kQuarter, 100000000},      {2 * kQuarter - 1, 100000000}, {2 * kQuarter - 1, kEdge},
      {-2 * kQuarter, kEdge}};
  const std::vector<KVTPoint2D> seams = {ring[5], ring[6]};
  const auto capped = KVTPolygon2D::polygonForPoints(ring.data(), ring.size(), {}, seams);
  const auto plain = KVTPolygon2D::polygonForPoints(ring.data(), ring.size());
  CHECK(SignedArea(capped->contourList()) == doctest::Approx(SignedArea(plain->contourList())));

  for (const auto* lines : {&capped->strokePolylines(), &capped->strokePolylinesGL()}) {
    // One open line along the ring, none up the sides or along the edge.
    REQUIRE(lines->size() == 1);
    const auto& line = *lines->front();
    REQUIRE(line.numberOfVertices() >= 2);
    for (size_t i = 0; i < line.numberOfVertices(); ++i) {
      CAPTURE(i);
      CHECK(line.pointAtIndex(i).y() == 100000000);
    }
    CHECK(line.pointAtIndex(0) != line.pointAtIndex(line.numberOfVertices() - 1));
  }
  // Without seams the same ring strokes closed, edge included.
  REQUIRE(plain->strokePolylines().size() == 1);
  const auto& closed = *plain->strokePolylines().front();
  CHECK(closed.pointAtIndex(0) == closed.pointAtIndex(closed.numberOfVertices() - 1));
}

TEST_CASE("the caches fill once when two threads ask at the same time") {
  const auto square = Square(0, 0, 10);
  const auto polygon = KVTPolygon2D::polygonForPoints(square.data(), square.size());
  const KVTContourList* seen[2] = {nullptr, nullptr};
  std::thread a([&] {
    seen[0] = &polygon->contourList();
    polygon->strokePolylinesGL();
  });
  std::thread b([&] {
    seen[1] = &polygon->contourList();
    polygon->strokePolylines();
  });
  a.join();
  b.join();
  CHECK(seen[0] == seen[1]);
  CHECK(polygon->contourList().contour_count() == 1);
  CHECK(polygon->strokePolylines().size() == 1);
  CHECK(polygon->strokePolylinesGL().size() == 1);
}

}  // namespace kvt_polygon2d_test
}  // namespace kvtcore::vector
