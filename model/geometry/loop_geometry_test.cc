#include "model/geometry/loop_geometry.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace kvt_loop_geometry_test {

using kvtcore::model::Orientation;
using kvtcore::model::Point2D;

bool OnSegment(const Point2D& a, const Point2D& b, const Point2D& p) {
  return Orientation(a, b, p) == 0 && std::min(a.x(), b.x()) <= p.x() &&
         p.x() <= std::max(a.x(), b.x()) && std::min(a.y(), b.y()) <= p.y() &&
         p.y() <= std::max(a.y(), b.y());
}

// Simplicity by the definition, every pair of edges against each other.
bool SimpleByEveryPair(const std::vector<Point2D>& points, const std::vector<uint32_t>& ring) {
  const size_t n = ring.size();
  if (n < 3) return false;
  auto at = [&](size_t i) { return points[ring[i % n]]; };
  for (size_t i = 0; i < n; ++i) {
    // Neighbours may only share their vertex: the far end of one must not lie on the other.
    if (OnSegment(at(i + 1), at(i + 2), at(i)) || OnSegment(at(i), at(i + 1), at(i + 2))) {
      return false;
    }
    for (size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;
      const Point2D a = at(i), b = at(i + 1), c = at(j), d = at(j + 1);
      const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
      const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
      if ((o1 * o2 < 0 && o3 * o4 < 0) || OnSegment(a, b, c) || OnSegment(a, b, d) ||
          OnSegment(c, d, a) || OnSegment(c, d, b)) {
        return false;
      }
    }
  }
  return true;
}

TEST_CASE("a loop is simple only if no two edges meet but neighbours at their vertex") {
  struct Case {
    const char* what;
    std::vector<Point2D> loop;
    bool simple;
  };
  const Case cases[] = {
      {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
      {"square clockwise, closed, with a repeated vertex",
       {{0, 0}, {0, 10}, {0, 10}, {10, 10}, {10, 0}, {0, 0}},
       true},
      {"collinear vertices along an edge", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
      {"bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false},
      {"touching itself at a vertex", {{0, 0}, {10, 0}, {5, 5}, {10, 10}, {0, 10}, {5, 5}}, false},
      {"a vertex on another edge", {{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}}, false},
      {"an edge folding back on its neighbour", {{0, 0}, {10, 0}, {5, 0}, {5, 5}}, false},
      {"two vertical edges overlapping",
       {{0, 0}, {0, 10}, {5, 10}, {5, 5}, {0, 5}, {0, 20}, {-5, 20}, {-5, 0}},
       false},
      {"all on one line", {{0, 0}, {5, 0}, {10, 0}}, false},
      {"two points", {{0, 0}, {5, 5}}, false},
      {"extreme coordinates",
       {{INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MIN},
        {INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MAX}},
       true},
      {"extreme bow tie",
       {{INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX},
        {INT32_MAX, INT32_MIN},
        {INT32_MIN, INT32_MAX}},
       false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto ring = kvtcore::model::DistinctRing(c.loop.data(), c.loop.size());
    CHECK(kvtcore::model::IsSimpleLoop(c.loop.data(), ring) == c.simple);
    CHECK(SimpleByEveryPair(c.loop, ring) == c.simple);
  }
}

TEST_CASE("the simplicity sweep agrees with comparing every pair of edges") {
  // Small loops on a few grid lines: shared coordinates, collinear edges, touching vertices and
  // vertical edges are the rule here, not the exception.
  std::mt19937 random(147);
  int simple = 0, not_simple = 0;
  for (int round = 0; round < 20000; ++round) {
    const int n = 3 + static_cast<int>(random() % 10);
    const int grid = 2 + static_cast<int>(random() % 5);
    std::vector<Point2D> loop;
    for (int i = 0; i < n; ++i) {
      loop.emplace_back(static_cast<int32_t>(random() % grid),
                        static_cast<int32_t>(random() % grid));
    }
    const auto ring = kvtcore::model::DistinctRing(loop.data(), loop.size());
    const bool expected = SimpleByEveryPair(loop, ring);
    ++(expected ? simple : not_simple);
    if (kvtcore::model::IsSimpleLoop(loop.data(), ring) != expected) {
      CAPTURE(round);
      CHECK(kvtcore::model::IsSimpleLoop(loop.data(), ring) == expected);
    }
  }
  // Both answers are well represented, or the comparison proves little.
  CHECK(simple > 1000);
  CHECK(not_simple > 1000);
}

}  // namespace kvt_loop_geometry_test
