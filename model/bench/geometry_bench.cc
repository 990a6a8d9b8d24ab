// World geometry against plain double-precision code written here: the point-in-polygon test
// over a 1,000-vertex polygon and batches of segment intersection tests. Both sides answer the
// same inputs in the same run; the baselines use the textbook formulations on doubles.

#include "model/geometry/point_util2d.h"
#include "model/geometry/polygon2d.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using kvtcore::model::Point2D;
using kvtcore::model::PointUtil2D;
using kvtcore::model::Polygon2D;

struct DPoint {
  double x, y;
};

// A star-shaped polygon of `n` vertices around the origin, radii between 0.5 and 1 of `scale`
// world units: concave everywhere, as a building or lake outline is.
std::vector<Point2D> StarPolygon(int n, double scale, std::mt19937& rng) {
  std::uniform_real_distribution<double> radius(0.5, 1.0);
  std::vector<Point2D> out;
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * 3.141592653589793 * i / n;
    const double r = radius(rng) * scale;
    out.emplace_back(static_cast<int32_t>(r * std::cos(angle)),
                     static_cast<int32_t>(r * std::sin(angle)));
  }
  return out;
}

// The classic even-odd crossing test on doubles.
bool DoubleContains(const std::vector<DPoint>& v, DPoint p) {
  bool inside = false;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    if ((v[i].y > p.y) != (v[j].y > p.y) &&
        p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x) {
      inside = !inside;
    }
  }
  return inside;
}

double Cross(DPoint o, DPoint a, DPoint b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool OnSegment(DPoint a, DPoint b, DPoint p) {
  return std::fmin(a.x, b.x) <= p.x && p.x <= std::fmax(a.x, b.x) && std::fmin(a.y, b.y) <= p.y &&
         p.y <= std::fmax(a.y, b.y);
}

// The orientation test of closed segments on doubles, with the collinear cases.
bool DoubleSegmentsIntersect(DPoint a, DPoint b, DPoint c, DPoint d) {
  const double d1 = Cross(c, d, a), d2 = Cross(c, d, b);
  const double d3 = Cross(a, b, c), d4 = Cross(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
    return true;
  }
  return (d1 == 0 && OnSegment(c, d, a)) || (d2 == 0 && OnSegment(c, d, b)) ||
         (d3 == 0 && OnSegment(a, b, c)) || (d4 == 0 && OnSegment(a, b, d));
}

TEST_CASE("point in a 1,000-vertex polygon") {
  std::mt19937 rng(7);
  const std::vector<Point2D> vertices = StarPolygon(1000, 1e6, rng);
  const Polygon2D polygon{std::vector<Point2D>(vertices)};
  std::vector<DPoint> dvertices;
  for (const Point2D& v : vertices) dvertices.push_back({double(v.x()), double(v.y())});

  std::uniform_int_distribution<int32_t> coordinate(-1100000, 1100000);
  std::vector<Point2D> queries;
  for (int i = 0; i < 256; ++i) queries.emplace_back(coordinate(rng), coordinate(rng));

  int agree = 0;
  for (const Point2D& q : queries) {
    agree += polygon.ContainsPoint(q) == DoubleContains(dvertices, {double(q.x()), double(q.y())});
  }
  CHECK(agree >= 250);  // the two rules differ only on boundaries

  kvt::bench::Compare(
      "Polygon2D::ContainsPoint, 1,000 vertices", "double-precision crossing test",
      kvt::bench::Goal::Faster(1.0),
      [&] {
        int inside = 0;
        for (const Point2D& q : queries) inside += polygon.ContainsPoint(q);
        kvt::bench::DoNotOptimize(inside);
      },
      [&] {
        int inside = 0;
        for (const Point2D& q : queries) {
          inside += DoubleContains(dvertices, {double(q.x()), double(q.y())});
        }
        kvt::bench::DoNotOptimize(inside);
      });
}

TEST_CASE("segment intersection batches") {
  std::mt19937 rng(11);
  // Short segments in a small area, as polyline clipping and label overlap tests see them: a
  // mix of crossings, near misses, shared ends and parallel pairs.
  std::uniform_int_distribution<int32_t> coordinate(0, 4000);
  std::uniform_int_distribution<int32_t> step(-600, 600);
  struct Pair {
    Point2D a, b, c, d;
  };
  std::vector<Pair> pairs;
  for (int i = 0; i < 4096; ++i) {
    const Point2D a(coordinate(rng), coordinate(rng));
    const Point2D b(a.x() + step(rng), a.y() + step(rng));
    const Point2D c =
        i % 16 == 0 ? b
                    : Point2D(coordinate(rng) / 4 + a.x() - 500, coordinate(rng) / 4 + a.y() - 500);
    const Point2D d = i % 32 == 1 ? Point2D(c.x() + (b.x() - a.x()), c.y() + (b.y() - a.y()))
                                  : Point2D(c.x() + step(rng), c.y() + step(rng));
    pairs.push_back({a, b, c, d});
  }
  std::vector<DPoint> dpoints;
  for (const Pair& p : pairs) {
    for (const Point2D& q : {p.a, p.b, p.c, p.d}) dpoints.push_back({double(q.x()), double(q.y())});
  }

  int agree = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const DPoint* d = &dpoints[4 * i];
    agree += PointUtil2D::SegmentsIntersect(pairs[i].a, pairs[i].b, pairs[i].c, pairs[i].d) ==
             DoubleSegmentsIntersect(d[0], d[1], d[2], d[3]);
  }
  CHECK(agree == static_cast<int>(pairs.size()));

  kvt::bench::Compare(
      "PointUtil2D::SegmentsIntersect, 4,096 pairs", "double-precision orientation test",
      kvt::bench::Goal::Faster(1.0),
      [&] {
        int hits = 0;
        for (const Pair& p : pairs) hits += PointUtil2D::SegmentsIntersect(p.a, p.b, p.c, p.d);
        kvt::bench::DoNotOptimize(hits);
      },
      [&] {
        int hits = 0;
        for (size_t i = 0; i < dpoints.size(); i += 4) {
          hits +=
              DoubleSegmentsIntersect(dpoints[i], dpoints[i + 1], dpoints[i + 2], dpoints[i + 3]);
        }
        kvt::bench::DoNotOptimize(hits);
      });
}

}  // namespace
