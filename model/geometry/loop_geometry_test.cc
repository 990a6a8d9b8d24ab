#include "model/geometry/loop_geometry.h"
#include "model/geometry/rings_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kvt_loop_geometry_test {

using kvtcore::model::Orientation;
using kvtcore::model::Point2D;
using kvtcore::model::testing::Inside;
using kvtcore::model::testing::TwiceArea;

bool OnSegment(const Point2D& a, const Point2D& b, const Point2D& p) {
  return Orientation(a, b, p) == 0 && std::min(a.x(), b.x()) <= p.x() &&
         p.x() <= std::max(a.x(), b.x()) && std::min(a.y(), b.y()) <= p.y() &&
         p.y() <= std::max(a.y(), b.y());
}

// Whether the closed segments ab and cd share a point, by the definition.
bool SegmentsMeetByDefinition(const Point2D& a, const Point2D& b, const Point2D& c,
                              const Point2D& d) {
  const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
  const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
  return (o1 * o2 < 0 && o3 * o4 < 0) || OnSegment(a, b, c) || OnSegment(a, b, d) ||
         OnSegment(c, d, a) || OnSegment(c, d, b);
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
      if (SegmentsMeetByDefinition(at(i), at(i + 1), at(j), at(j + 1))) return false;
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
      // The fold-back test's dot product takes 66 bits here.
      {"an edge folding back across the whole plane",
       {{INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX},
        {INT32_MIN + 1, INT32_MIN + 1},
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

using Ring = std::vector<Point2D>;

// The rings as the judging functions take them.
struct RingSpans {
  explicit RingSpans(const std::vector<Ring>& rings) : spans(rings.begin(), rings.end()) {}
  kvtcore::model::Rings get() const { return spans; }
  std::vector<std::span<const Point2D>> spans;
};

// Rings simple and apart by the definition: each ring simple, and no edge of one meeting an edge
// of another.
bool SimpleAndApartByEveryPair(const std::vector<Ring>& rings) {
  for (const Ring& ring : rings) {
    std::vector<uint32_t> all(ring.size());
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    if (!SimpleByEveryPair(ring, all)) return false;
  }
  for (size_t r = 0; r < rings.size(); ++r) {
    for (size_t q = r + 1; q < rings.size(); ++q) {
      const Ring &u = rings[r], &v = rings[q];
      for (size_t i = 0; i < u.size(); ++i) {
        for (size_t j = 0; j < v.size(); ++j) {
          if (SegmentsMeetByDefinition(u[i], u[(i + 1) % u.size()], v[j], v[(j + 1) % v.size()])) {
            return false;
          }
        }
      }
    }
  }
  return true;
}

Ring Square(int32_t x, int32_t y, int32_t side) {
  return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

TEST_CASE("rings are judged together: simple only if each is and no two meet") {
  struct Case {
    const char* what;
    std::vector<Ring> rings;
    bool simple;
  };
  const Case cases[] = {
      {"a square with a square hole", {Square(0, 0, 100), Square(10, 10, 20)}, true},
      {"squares side by side", {Square(0, 0, 10), Square(20, 0, 10)}, true},
      {"a hole crossing its outer ring", {Square(0, 0, 100), Square(90, 10, 20)}, false},
      {"a hole touching its outer ring at a vertex",
       {Square(0, 0, 100), {{0, 0}, {20, 10}, {10, 20}}},
       false},
      {"a hole's vertex on an outer edge",
       {Square(0, 0, 100), {{50, 0}, {60, 10}, {40, 10}}},
       false},
      {"rings sharing an edge", {Square(0, 0, 10), Square(10, 0, 10)}, false},
      {"a ring of two points", {Square(0, 0, 100), {{10, 10}, {20, 20}}}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const RingSpans spans(c.rings);
    CHECK(kvtcore::model::AreSimpleRings(spans.get()) == c.simple);
    CHECK(SimpleAndApartByEveryPair(c.rings) == c.simple);
  }
}

TEST_CASE("the enclosing ring of each ring: holes, islands in holes, rings side by side") {
  // An outer square with two holes, an island in the first hole, and a square beside it all;
  // the holes turn either way.
  std::vector<Ring> rings = {Square(0, 0, 1000), Square(100, 100, 300), Square(600, 600, 100),
                             Square(200, 200, 50), Square(2000, 0, 10)};
  std::reverse(rings[2].begin(), rings[2].end());
  const RingSpans spans(rings);
  CHECK(kvtcore::model::EnclosingRings(spans.get()) == std::vector<int32_t>{-1, 0, 0, 1, -1});
}

TEST_CASE("simplicity and enclosure of random rings agree with the definitions") {
  // Triangles and quadrilaterals on a small grid, a few to a set, large and small by turns:
  // shared points, touching vertices, collinear edges and nesting are common.
  std::mt19937 random(166);
  int apart = 0, meeting = 0, nested = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<Ring> rings;
    const int count = 2 + static_cast<int>(random() % 3);
    for (int r = 0; r < count; ++r) {
      Ring ring;
      const int n = 3 + static_cast<int>(random() % 2);
      // Every other ring large enough to hold some of the others.
      const int32_t side = r % 2 == 0 ? 12 + static_cast<int32_t>(random() % 13)
                                      : 2 + static_cast<int32_t>(random() % 5);
      const int32_t x0 = static_cast<int32_t>(random() % (r % 2 == 0 ? 4 : 16));
      const int32_t y0 = static_cast<int32_t>(random() % (r % 2 == 0 ? 4 : 16));
      for (int i = 0; i < n; ++i) {
        ring.emplace_back(x0 + static_cast<int32_t>(random() % side),
                          y0 + static_cast<int32_t>(random() % side));
      }
      Ring distinct;
      for (uint32_t i : kvtcore::model::DistinctRing(ring.data(), ring.size())) {
        distinct.push_back(ring[i]);
      }
      rings.push_back(std::move(distinct));
    }
    const RingSpans spans(rings);
    const bool expected = SimpleAndApartByEveryPair(rings);
    CAPTURE(round);
    CHECK(kvtcore::model::AreSimpleRings(spans.get()) == expected);
    if (!expected) {
      ++meeting;
      continue;
    }
    ++apart;
    // The enclosing ring is the smallest ring around a ring's first point.
    const std::vector<int32_t> enclosing = kvtcore::model::EnclosingRings(spans.get());
    for (size_t r = 0; r < rings.size(); ++r) {
      int32_t smallest = -1;
      for (size_t q = 0; q < rings.size(); ++q) {
        if (q == r || !Inside(rings[q], rings[r][0])) continue;
        if (smallest < 0 || TwiceArea(rings[q]) < TwiceArea(rings[static_cast<size_t>(smallest)])) {
          smallest = static_cast<int32_t>(q);
        }
      }
      nested += smallest >= 0;
      CHECK(enclosing[r] == smallest);
    }
  }
  CHECK(apart > 1000);
  CHECK(meeting > 1000);
  CHECK(nested > 100);
}

TEST_CASE("GLU takes a loop within its contact budget and its size, whatever else it is") {
  // A zigzag whose lower vertices all lie on its closing edge: no crossing, n / 2 touches.
  auto zigzag = [](int n) {
    Ring loop;
    for (int i = 0; i < n; ++i) loop.emplace_back(100 * i, i % 2 == 1 ? 1000 : 0);
    return loop;
  };
  using kvtcore::model::TessellationBudget;
  for (const auto& [n, budget] : {std::pair{1001, TessellationBudget::kWithinBudget},
                                  std::pair{4001, TessellationBudget::kPastContactBudget},
                                  std::pair{256001, TessellationBudget::kPastSizeBudget}}) {
    CAPTURE(n);
    const Ring loop = zigzag(n);
    const std::span<const Point2D> ring(loop);
    CHECK(kvtcore::model::CountContacts({&ring, 1}, SIZE_MAX, SIZE_MAX, SIZE_MAX).crossings == 0);
    CHECK(kvtcore::model::JudgeRings({&ring, 1}) == budget);
  }
  // Points and crossings count together: a bow tie at the size bound has one crossing too many.
  Ring bow_tie = {{0, 0}, {1000, 1000}, {1000, 0}};
  for (int i = 0; bow_tie.size() < kvtcore::model::kGluPoints; ++i)
    bow_tie.emplace_back(-i, 1000 + i);
  const std::span<const Point2D> ring(bow_tie);
  CHECK(kvtcore::model::JudgeRings({&ring, 1}) == TessellationBudget::kPastSizeBudget);
  const std::span<const Point2D> smaller(bow_tie.data(), bow_tie.size() - 1);
  CHECK(kvtcore::model::JudgeRings({&smaller, 1}) == TessellationBudget::kWithinBudget);
}

TEST_CASE("past a budget, the judgement names the one bound passed and its value") {
  using kvtcore::model::PassedGluBound;
  using kvtcore::model::TessellationBudget;
  // A zigzag whose lower vertices all lie on its closing edge: n / 2 touches.
  auto touching = [](int n) {
    Ring loop;
    for (int i = 0; i < n; ++i) loop.emplace_back(100 * i, i % 2 == 1 ? 1000 : 0);
    return loop;
  };
  // Spikes across one long edge: n - 3 crossings.
  auto spikes = [](int n) {
    Ring loop;
    for (int i = 0; i < n - 2; ++i) loop.emplace_back(100 * i, i % 2 == 1 ? 1000 : -1000);
    loop.emplace_back(100 * (n - 2), 0);
    loop.emplace_back(-100, 0);
    return loop;
  };
  // A zigzag whose edges all span one width: each edge's extent overlaps every other's, and
  // none meets another but its neighbours.
  auto comb = [](int n) {
    Ring loop;
    for (int i = 0; i < n - 2; ++i) loop.emplace_back(i % 2 == 1 ? 100000 : 0, i * 10);
    loop.emplace_back(-1, (n - 3) * 10);
    loop.emplace_back(-1, 0);
    return loop;
  };
  // A bow tie (one crossing) grown to `n` points.
  auto bow_tie = [](size_t n) {
    Ring loop = {{0, 0}, {1000, 1000}, {1000, 0}};
    for (int i = 0; loop.size() < n; ++i) loop.emplace_back(-i, 1000 + i);
    return loop;
  };
  struct Case {
    const char* what;
    Ring loop;
    TessellationBudget budget;
    PassedGluBound::Bound bound;
    std::string line;
  };
  const Case cases[] = {
      {"65 crossings", spikes(68), TessellationBudget::kPastContactBudget,
       PassedGluBound::Bound::kCrossings,
       "its edges cross more than 64 times, past the budget of 64 crossings"},
      {"2,000 touches", touching(4001), TessellationBudget::kPastContactBudget,
       PassedGluBound::Bound::kContacts,
       "its edges cross or touch at more than 1112 places, past the budget of 1112 places "
       "where they meet (64 + 4194304 / n for its n = 4001 points)"},
      {"every edge against every other", comb(4002), TessellationBudget::kPastContactBudget,
       PassedGluBound::Bound::kComparisons,
       "counting where its edges meet took more than 5146624 comparisons, past the budget of "
       "5146624 (1024 n + 1048576 for its n = 4002 points)"},
      {"4,096 points and a crossing", bow_tie(4096), TessellationBudget::kPastSizeBudget,
       PassedGluBound::Bound::kPointsAndCrossings,
       "its edges cross, and its 4096 points and 1 crossings are past the budget of 4096 "
       "points and crossings for GLU"},
      {"4,097 points", bow_tie(4097), TessellationBudget::kPastSizeBudget,
       PassedGluBound::Bound::kPointsAndCrossings,
       "its edges cross, and its 4097 points are past the budget of 4096 points and crossings "
       "for GLU"},
      {"4,095 points and a crossing", bow_tie(4095), TessellationBudget::kWithinBudget,
       PassedGluBound::Bound::kNone, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const std::span<const Point2D> ring(c.loop);
    PassedGluBound passed;
    CHECK(kvtcore::model::JudgeRings({&ring, 1}, &passed) == c.budget);
    CHECK(passed.bound == c.bound);
    CHECK(passed.points == c.loop.size());
    CHECK(passed.Describe() == c.line);
  }
}

}  // namespace kvt_loop_geometry_test
