/*
 * Checks the outline functions on small hand-made outlines, on random ones and on one long ring.
 * Results are compared as exact point lists where the answer is written by hand or comes from the
 * general builder, and as sorted edge lists where only the edges are fixed. The helpers turn
 * polylines, or points with end offsets, into plain vectors so that both output forms can meet the
 * same expectation. Random cases use fixed seeds, so a failing run number leads to the same input
 * again.
 */
#include "Vector/base/kvt_contour_list.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/geometry/triangle_list2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/polyline/triangle_list_outlines.h"
#include "platform/foundation/data.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::model {
namespace {

using Edge = std::pair<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>>;

std::shared_ptr<platform::foundation::Data> Flags(std::vector<uint8_t> bytes) {
  return platform::foundation::Data::create(bytes.data(), bytes.size());
}

// Every directed edge of every polyline, sorted.
std::vector<Edge> EdgesOf(const std::vector<std::shared_ptr<KVTPolyline2D>>& polylines) {
  std::vector<Edge> edges;
  for (const auto& polyline : polylines) {
    const std::vector<Point2D>& v = polyline->vertices();
    // A polyline of n points gives n - 1 edges, so a closed square of five points gives four. The
    // sum i + 1 keeps an empty polyline out of the loop, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < v.size(); ++i) {
      edges.push_back({{v[i].x(), v[i].y()}, {v[i + 1].x(), v[i + 1].y()}});
    }
  }
  // Polylines may come in any order, so only sorted lists can be compared. Repeats are kept, which
  // makes a dropped edge and one given twice both show up.
  std::sort(edges.begin(), edges.end());
  return edges;
}

TEST_CASE("two triangles of a square chain into one closed outline") {
  // Square a(0,0) b(10,0) c(10,10) d(0,10); triangles a-b-c and a-c-d, both counter-clockwise.
  const Point2D a(0, 0), b(10, 0), c(10, 10), d(0, 10);
  // Corners a and c are stored once per triangle, with no shared index, so the chaining at them
  // rests on equal coordinates.
  const Point2D corners[] = {a, b, c, a, c, d};
  const TriangleList2D triangles(corners, 6);
  // Outer edges: a-b, b-c of the first (bits 1 and 2), c-d, d-a of the second (bits 2 and 4).
  const auto outline = TriangleList2DToPolylines(triangles, *Flags({3, 6}));
  REQUIRE(outline.has_value());
  REQUIRE(outline->size() == 1);
  const std::vector<Point2D>& ring = outline->front()->vertices();
  CHECK(ring.size() == 5);
  CHECK(ring.front() == ring.back());
  CHECK(outline->front()->isLoop());
  CHECK_FALSE(TriangleList2DToPolylines(triangles, *Flags({3})).has_value());
  CHECK_FALSE(TriangleList2DToPolylines(triangles, *Flags({0, 0})).has_value());
}

TEST_CASE("indexed edges join only head to tail, and each edge appears once") {
  const IndexedTriangleList2D list({{0, 0}, {10, 0}, {20, 0}, {30, 0}}, {});
  struct Case {
    const char* name;
    std::vector<uint16_t> edges;
    size_t polylines;
  };
  // In the last case the pairs are 0-1, 1-9 and 9-2, with a lone 2 left over: the list has four
  // vertices, so both pairs with 9 go and one edge remains.
  const Case cases[] = {
      {"a chain", {0, 1, 1, 2, 2, 3}, 1},
      {"two edges ending at one vertex", {0, 1, 2, 1}, 2},
      {"two edges starting at one vertex", {1, 0, 1, 2}, 2},
      // The third edge starts where the first does and ends where the second does: it joins
      // neither, and still comes out.
      {"an edge between two chains", {0, 1, 2, 3, 0, 3}, 3},
      {"indices past the vertices are skipped", {0, 1, 1, 9, 9, 2, 2}, 1},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    const auto outline = IndexedTriangleList2DToPolylines(list, c.edges);
    REQUIRE(outline.has_value());
    CHECK(outline->size() == c.polylines);
  }
  CHECK_FALSE(IndexedTriangleList2DToPolylines(list, {}).has_value());
  CHECK_FALSE(IndexedTriangleList2DToPolylines(list, {7}).has_value());

  // Indices 3 and 0 give the points (30,0) and (0,0) in the order asked; 12 is past the four
  // vertices and gives none. The index list holds a single 0, as it does for the empty contour
  // below.
  const vector::KVTContourList contour = IndexedTriangleList2DToContourList(list, {3, 0, 12});
  CHECK(contour.indices() == std::vector<int32_t>{0});
  CHECK(contour.vertices() == std::vector<math::Vector2f>{{30, 0}, {0, 0}});
  const vector::KVTContourList none = IndexedTriangleList2DToContourList(list, {});
  CHECK(none.indices() == std::vector<int32_t>{0});
  CHECK(none.vertices().empty());
}

// The polylines' vertices, in order.
std::vector<std::vector<Point2D>>
VerticesOf(const std::optional<std::vector<std::shared_ptr<KVTPolyline2D>>>& polylines) {
  // A missing result becomes an empty list, which lets the cases below write {} where no polyline
  // is expected.
  std::vector<std::vector<Point2D>> out;
  if (polylines.has_value()) {
    for (const auto& polyline : *polylines) out.push_back(polyline->vertices());
  }
  return out;
}

// The appended form's rings, read back after a point and an end already in the arrays (which
// must stay as they were); empty when it appends nothing, which it must then report.
std::vector<std::vector<Point2D>> AppendedVerticesOf(const IndexedTriangleList2D& list,
                                                     const std::vector<uint16_t>& edges) {
  // This point lies on no test outline, and the end 1 closes it off as a ring of its own. New
  // rings therefore start at offset 1, and ends counted from the first appended point instead of
  // from the start of the array would be caught.
  const Point2D before(-7, -7);
  std::vector<Point2D> points{before};
  std::vector<uint32_t> ends{1};
  const bool appended = AppendIndexedTriangleList2DOutline(list, edges, points, ends);
  REQUIRE(points.front() == before);
  REQUIRE(ends.front() == 1);
  CHECK(appended == (ends.size() > 1));
  std::vector<std::vector<Point2D>> out;
  for (size_t r = 1; r < ends.size(); ++r) {
    // A falling end would make the iterator range below invalid, so the test stops here.
    REQUIRE(ends[r - 1] <= ends[r]);
    out.emplace_back(points.begin() + ends[r - 1], points.begin() + ends[r]);
  }
  // Holds with nothing appended too, where one point and the end 1 remain; otherwise it shows that
  // no point lies past the last ring.
  CHECK(ends.back() == points.size());
  return out;
}

TEST_CASE("rings whose edges come in order give what the general chaining gives") {
  // 0-3 a square, 4-6 a triangle inside it, 7 a copy of point 0, 8 far off.
  const std::vector<Point2D> points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {2, 2},
                                       {4, 2}, {3, 4},  {0, 0},   {50, 50}};
  const IndexedTriangleList2D list(points, {});
  using P = std::vector<Point2D>;
  struct Case {
    const char* name;
    std::vector<uint16_t> edges;
    std::vector<P> expected;
  };
  // Index 8 is the last valid one, 9 the first past the list. In the case of a later chain, 8-0
  // comes after 0-1 yet goes in front of it, giving 8, 0, 1. With two chains through one point,
  // 4-1 ends at vertex 1, whose outgoing edge is already joined to 0-1, so it stays a polyline of
  // its own.
  const Case cases[] = {
      {"a closed ring", {0, 1, 1, 2, 2, 3, 3, 0}, {P{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}},
      {"a ring closed on a copy of its first point",
       {0, 1, 1, 2, 2, 3, 3, 7},
       {P{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}},
      {"a ring and a hole",
       {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 4},
       {P{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, P{{2, 2}, {4, 2}, {3, 4}, {2, 2}}}},
      {"an open chain", {0, 1, 1, 2}, {P{{0, 0}, {10, 0}, {10, 10}}}},
      {"two open chains", {0, 1, 4, 5}, {P{{0, 0}, {10, 0}}, P{{2, 2}, {4, 2}}}},
      {"a one-edge loop", {8, 8}, {P{{50, 50}, {50, 50}}}},
      // Not in ring order: left to the general chaining.
      {"edges backwards", {2, 3, 1, 2, 0, 1}, {P{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}},
      {"a ring going on past its closing point",
       {0, 1, 1, 0, 0, 8},
       {P{{0, 0}, {10, 0}, {0, 0}, {50, 50}}}},
      {"a later chain ending where an earlier one starts",
       {0, 1, 8, 0},
       {P{{50, 50}, {0, 0}, {10, 0}}}},
      {"two chains through one point",
       {0, 1, 1, 2, 4, 1},
       {P{{0, 0}, {10, 0}, {10, 10}}, P{{2, 2}, {10, 0}}}},
      {"an index past the vertices", {0, 1, 1, 9, 1, 2}, {P{{0, 0}, {10, 0}, {10, 10}}}},
      {"no edges", {}, {}},
      {"only indices past the vertices", {9, 1, 2, 9}, {}},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    const auto outline = IndexedTriangleList2DToPolylines(list, c.edges);
    CHECK(VerticesOf(outline) == c.expected);
    CHECK(VerticesOf(outline) ==
          VerticesOf(outline_internal::ChainEdgesInAnyOrder(points, c.edges)));
    // Appended to arrays instead of made into polylines: the same points.
    CHECK(AppendedVerticesOf(list, c.edges) == c.expected);
  }

  // Random outlines over a grid of points, so that rings often touch or repeat points, short
  // ones and long ones: whichever way an outline is chained, the answer is the general
  // chaining's.
  std::mt19937 rng(11);
  // Eight columns by six rows: index 10 is the point (2,1).
  const IndexedTriangleList2D grid(
      [] {
        std::vector<Point2D> v;
        for (int i = 0; i < 48; ++i) v.emplace_back(i % 8, i / 8);
        return v;
      }(),
      {});
  for (int run = 0; run < 2000; ++run) {
    std::vector<uint16_t> edges;
    const int rings = 1 + static_cast<int>(rng() % 3);
    for (int r = 0; r < rings; ++r) {
      const int length = 1 + static_cast<int>(rng() % 12);
      // Only a ring's start can be 48, so the bad index sits in the first edge and, if the ring
      // closes, in the last.
      uint16_t first = static_cast<uint16_t>(rng() % 49), at = first;  // 48: past the vertices
      for (int e = 0; e < length; ++e) {
        // The coin is drawn for the last edge alone: about half the rings close on their start,
        // the rest end anywhere. A ring of length 1 that closes is a one-edge loop.
        const uint16_t next =
            e + 1 == length && rng() % 2 == 0 ? first : static_cast<uint16_t>(rng() % 48);
        edges.insert(edges.end(), {at, next});
        at = next;
      }
    }
    CAPTURE(run);
    const auto chained = VerticesOf(outline_internal::ChainEdgesInAnyOrder(grid.vertices(), edges));
    CHECK(VerticesOf(IndexedTriangleList2DToPolylines(grid, edges)) == chained);
    CHECK(AppendedVerticesOf(grid, edges) == chained);
  }
}

TEST_CASE("a long ring closes into one polyline whatever order its edges come in") {
  // 40,000 edges: a builder that copied the chain at every joined edge took a minute here.
  constexpr int kEdges = 40000;
  std::vector<Point2D> vertices;
  // Rows of 200 make every vertex distinct, and the highest index, 39,999, fits in 16 bits.
  for (int i = 0; i < kEdges; ++i) vertices.emplace_back(i % 200, i / 200);
  const IndexedTriangleList2D list(vertices, {});
  auto edge = [](int k) {
    // The remainder closes the ring: edge 39,999 runs from vertex 39,999 back to 0.
    return std::pair<uint16_t, uint16_t>(static_cast<uint16_t>(k % kEdges),
                                         static_cast<uint16_t>((k + 1) % kEdges));
  };
  std::vector<int> forward(kEdges);
  for (int k = 0; k < kEdges; ++k) forward[k] = k;
  std::vector<int> backward(forward.rbegin(), forward.rend());
  // The even edges share no vertex and start 20,000 separate chains; the odd edges then join
  // neighbours, until the last one closes the ring.
  std::vector<int> evens_then_odds;
  for (int k = 0; k < kEdges; k += 2) evens_then_odds.push_back(k);
  for (int k = 1; k < kEdges; k += 2) evens_then_odds.push_back(k);
  // Chains grown from both ends meet in the middle.
  std::vector<int> from_both_ends;
  // The order is 0, 39,999, 1, 39,998 and so on, so one chain grows at its tail and its head by
  // turns.
  for (int k = 0; k < kEdges / 2; ++k) {
    from_both_ends.push_back(k);
    from_both_ends.push_back(kEdges - 1 - k);
  }
  const std::pair<const char*, std::vector<int>> orders[] = {
      {"forward", forward},
      {"backward", backward},
      {"evens then odds", evens_then_odds},
      {"from both ends", from_both_ends},
  };
  std::vector<Edge> marked;
  for (int k = 0; k < kEdges; ++k) {
    const auto [from, to] = edge(k);
    marked.push_back(
        {{vertices[from].x(), vertices[from].y()}, {vertices[to].x(), vertices[to].y()}});
  }
  std::sort(marked.begin(), marked.end());
  for (const auto& [name, order] : orders) {
    CAPTURE(name);
    std::vector<uint16_t> edges;
    for (const int k : order) {
      const auto [from, to] = edge(k);
      edges.push_back(from);
      edges.push_back(to);
    }
    const auto outline = IndexedTriangleList2DToPolylines(list, edges);
    REQUIRE(outline.has_value());
    REQUIRE(outline->size() == 1);
    const std::vector<Point2D>& ring = outline->front()->vertices();
    CHECK(ring.size() == kEdges + 1);
    CHECK(ring.front() == ring.back());
    CHECK(EdgesOf(*outline) == marked);
  }
}

TEST_CASE("on random grids every marked edge comes out exactly once") {
  std::mt19937 rng(3);
  for (int run = 0; run < 50; ++run) {
    // The grid side runs through 2 to 7; side 2 gives four cells, eight triangles and 24 corners.
    const int n = 2 + run % 6;
    std::vector<Point2D> corners;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const Point2D p(i, j), q(i + 1, j), r(i + 1, j + 1), s(i, j + 1);
        for (const Point2D& v : {p, q, r, p, r, s}) corners.push_back(v);
      }
    }
    const TriangleList2D triangles(corners.data(), corners.size());
    std::vector<uint8_t> flags(triangles.triangles().size());
    std::vector<Edge> marked;
    for (size_t t = 0; t < flags.size(); ++t) {
      flags[t] = static_cast<uint8_t>(rng() % 8);
      const Point2D* v = &corners[3 * t];
      for (int e = 0; e < 3; ++e) {
        if (flags[t] & (1 << e)) {
          const Point2D& from = v[e];
          const Point2D& to = v[(e + 1) % 3];
          marked.push_back({{from.x(), from.y()}, {to.x(), to.y()}});
        }
      }
    }
    std::sort(marked.begin(), marked.end());
    const auto outline = TriangleList2DToPolylines(triangles, *Flags(flags));
    CAPTURE(run);
    if (marked.empty()) {
      CHECK_FALSE(outline.has_value());
      continue;
    }
    REQUIRE(outline.has_value());
    CHECK(EdgesOf(*outline) == marked);
  }
}

}  // namespace
}  // namespace kvtcore::model
