/*
 * Drives ExtrudeStroke, StrokeVertexBudget and PointWithOffset with small polylines and compares
 * the outcome with values worked out by hand or with a second run. The hand-checked cases mostly
 * go through the Geometry fixture, whose Extrude appends to its buffers, while Read and
 * CheckVertex look at single vertices by number. Later cases send the same polylines through
 * buffers with ample, exact or too little room and compare the results byte for byte. Since calls
 * append, vertex numbers in the expectations count from the first polyline put into a buffer.
 */
#include "Vector/base/point_with_offset.h"
#include "Vector/base/stroke_vertex_emission.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::vector {
namespace stroke_emission_test {

using model::Point2D;

// A tile 16384 world units wide, so that positions pack to exactly their world values, and
// one world unit per pixel.
constexpr float kTile = 16384.0f;

// The buffers member holds the addresses of this object's own members, so a Geometry must be used
// where it was built: a copy's pointers would still lead to the first object. Successive Extrude
// calls share the buffers and the cap map, which the continuation tests rely on.
struct Geometry {
  // Indices may go up to 0xFFFF, the largest 16-bit value, and get four slots per vertex slot. A
  // line with two round caps uses 18 indices for 8 vertices, 2.25 per vertex, so the index buffer
  // does not run out first.
  explicit Geometry(size_t capacity = 256, bool with_distance = false)
      : tile(capacity), distance(capacity), indices(capacity * 4, 0xFFFF) {
    buffers.tile = &tile;
    // Without with_distance the emitter is handed no distance buffer, so a test that reads
    // g.distance has to ask for it here.
    buffers.distance = with_distance ? &distance : nullptr;
    buffers.indices = &indices;
  }
  // Origin (0, 0), tile size 16384 and one world unit per pixel make a packed position equal to
  // its input point: {100, 0} reads back as 100, 0.
  void Extrude(std::vector<Point2D> points, StrokeOptions options) {
    ExtrudeStroke(points.data(), points.data() + points.size(), Point2D(0, 0), kTile, 1.0f, buffers,
                  options, &caps);
  }
  std::vector<uint16_t> Indices() const {
    return std::vector<uint16_t>(indices.data(), indices.data() + indices.count());
  }

  SafeAppendBuffer<KVTLineFixedTileAttributes> tile;
  SafeAppendBuffer<KVTLineDistanceAttributes> distance;
  StrokeIndexBuffer indices;
  StrokeGeometryBuffers buffers;
  CapVertexMap caps;
};

// One vertex as written: origin, extrusion × 8192, tombstone, direction × 16384.
struct V {
  int x, y, ex, ey, tu, tv, dx, dy;
};
// Widening to int lets the expectations be written as plain signed numbers.
V Read(const Geometry& g, size_t i) {
  const KVTLineFixedTileAttributes& v = g.tile[i];
  return {v.origin[0],    v.origin[1],    v.vector[0],    v.vector[1],
          v.tombstone[0], v.tombstone[1], v.direction[0], v.direction[1]};
}
// Each component is a CHECK and not a REQUIRE, so a wrong vertex reports all its differing
// components in one run. The number i must be below tile.count().
void CheckVertex(const Geometry& g, size_t i, V expected) {
  CAPTURE(i);
  const V got = Read(g, i);
  CHECK(got.x == expected.x);
  CHECK(got.y == expected.y);
  CHECK(got.ex == expected.ex);
  CHECK(got.ey == expected.ey);
  CHECK(got.tu == expected.tu);
  CHECK(got.tv == expected.tv);
  CHECK(got.dx == expected.dx);
  CHECK(got.dy == expected.dy);
}

// Tombstone coordinates in 14-bit fixed point: 0.75 → 12288, 0.25 → 4096, 0.8 (single
// precision) → 13107 (16384 × 0.800000011920929 = 13107.2002, rounded).
constexpr int kU75 = 12288, kU25 = 4096, kV80 = 13107, kHalf = 8192;
constexpr int kOne = 8192;  // one half width, 13 fraction bits
constexpr int kDir = 16384;

TEST_CASE("a capless two-point line is one quad between its end pairs") {
  Geometry g;
  g.Extrude({{0, 0}, {100, 0}}, {});
  // Direction (1, 0); the normal (o.y, -o.x) is (0, -1).
  REQUIRE(g.tile.count() == 4);
  // Even vertices lie on the normal's side with tombstone u 0.75, odd ones opposite with 0.25.
  // Extrusions count in half widths, so a body pair reads ±8192 at half width 4 and at 8 alike.
  CheckVertex(g, 0, {0, 0, 0, -kOne, kU75, kV80, kDir, 0});
  CheckVertex(g, 1, {0, 0, 0, kOne, kU25, kV80, kDir, 0});
  CheckVertex(g, 2, {100, 0, 0, -kOne, kU75, kV80, kDir, 0});
  CheckVertex(g, 3, {100, 0, 0, kOne, kU25, kV80, kDir, 0});
  // The triangles 0 1 2 and 2 1 3 share the edge from 1 to 2. The expected lists further down
  // repeat this pattern for every quad; a quad that reuses the previous quad's last pair starts at
  // 2, one with its own vertices at 4.
  CHECK(g.Indices() == std::vector<uint16_t>{0, 1, 2, 2, 1, 3});
  CHECK(g.caps.empty());
}

TEST_CASE("caps add their quads and mark the vertices that style them") {
  // The vertex count and the indices are exact expectations; caps lists just the vertices that get
  // an entry, so an empty map demands that the cap leaves none.
  struct Case {
    const char* name;
    uint32_t start, end;
    size_t vertices;
    std::vector<uint16_t> indices;
    CapVertexMap caps;
  };
  // The body of a two-point line has 4 vertices. Round caps add a pair at each end, 2 + 4 + 2 = 8;
  // custom caps add a separate quad at each end, 4 + 4 + 4 = 12. An arrow adds 5 at the end,
  // giving 9, and its stem 2 more, giving 11. As a start cap, CapArrow adds nothing.
  const std::vector<Case> cases = {
      {"round out",
       CapRoundedOut,
       CapRoundedOut,
       8,
       {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7},
       {}},
      {"round out skipping stroke 0",
       CapRoundedOutSkipStroke0,
       CapRoundedOutSkipStroke0,
       8,
       {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7},
       {{0, kCapVertexSkipStroke0},
        {1, kCapVertexSkipStroke0},
        {6, kCapVertexSkipStroke0},
        {7, kCapVertexSkipStroke0}}},
      {"round in",
       CapRoundedIn,
       CapRoundedIn,
       8,
       {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7},
       {}},
      {"custom",
       CapCustom,
       CapCustom,
       12,
       {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11},
       {{0, kStartCapOuterPositive},
        {1, kStartCapOuterNegative},
        {2, kStartCapInnerPositive},
        {3, kStartCapInnerNegative},
        {8, kEndCapInnerPositive},
        {9, kEndCapInnerNegative},
        {10, kEndCapOuterPositive},
        {11, kEndCapOuterNegative}}},
      {"arrow", CapArrow, CapArrow, 9, {0, 1, 2, 2, 1, 3, 4, 5, 7, 4, 6, 8}, {}},
      {"arrow with stem",
       CapNone,
       CapArrowWithStem,
       11,
       {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 6, 7, 9, 6, 8, 10},
       {}},
      {"values above 6 draw as round out",
       9,
       200,
       8,
       {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7},
       {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Geometry g;
    g.Extrude({{0, 0}, {100, 0}}, {.start_cap = c.start, .end_cap = c.end, .half_width = 4});
    CHECK(g.tile.count() == c.vertices);
    CHECK(g.Indices() == c.indices);
    CHECK(g.caps == c.caps);
    // The arguments are the point count, the two caps, whether the polyline continues an earlier
    // one, and whether joins are split. A budget below what is written would lose geometry,
    // because full buffers drop indices and overwrite their last vertex.
    const StrokeBudget budget = StrokeVertexBudget(2, c.start, c.end, false, false);
    CHECK(budget.vertices >= g.tile.count());
    CHECK(budget.indices >= g.indices.count());
    // Round and custom caps are the largest starts and ends: their budgets are exact.
    if (c.start != CapArrow && c.end != CapArrow && c.end != CapArrowWithStem) {
      CHECK(budget.vertices == g.tile.count());
      CHECK(budget.indices == g.indices.count());
    }
  }
}

TEST_CASE("cap geometry reaches the documented distances past the ends") {
  SUBCASE("round out: one half width behind the start and beyond the end") {
    Geometry g;
    g.Extrude({{0, 0}, {100, 0}}, {.start_cap = CapRoundedOut, .end_cap = CapRoundedOut});
    // With o = (1, 0) and n = (0, -1), n - o is (-1, -1): one half width back and one aside.
    // Tombstone v is 0 on these outer corners and 0.8 on the body's pairs.
    CheckVertex(g, 0, {0, 0, -kOne, -kOne, kU75, 0, kDir, 0});   // n - o
    CheckVertex(g, 1, {0, 0, -kOne, kOne, kU25, 0, kDir, 0});    // -o - n
    CheckVertex(g, 6, {100, 0, kOne, -kOne, kU75, 0, kDir, 0});  // o + n
    CheckVertex(g, 7, {100, 0, kOne, kOne, kU25, 0, kDir, 0});   // o - n
  }
  SUBCASE("round in: the body starts half a half width inside") {
    Geometry g;
    g.Extrude({{0, 0}, {100, 0}},
              {.start_cap = CapRoundedIn, .end_cap = CapRoundedIn, .half_width = 8});
    // Half of half width 8 is 4 world units, so the origins themselves move, from 0 to 4 and from
    // 100 to 96. The outer pair still extrudes one half width back from there, which puts the
    // cap's edge at 4 - 8 = -4.
    CheckVertex(g, 0, {4, 0, -kOne, -kOne, kU75, 0, kDir, 0});
    CheckVertex(g, 2, {4, 0, 0, -kOne, kU75, kV80, kDir, 0});
    CheckVertex(g, 4, {96, 0, 0, -kOne, kU75, kV80, kDir, 0});
    CheckVertex(g, 6, {96, 0, kOne, -kOne, kU75, 0, kDir, 0});
  }
  SUBCASE("custom: the body's pairs sit one half width inside") {
    Geometry g;
    g.Extrude({{0, 0}, {100, 0}}, {.start_cap = CapCustom, .end_cap = CapCustom});
    // Unlike the round-in cap, the custom cap leaves the origin on the end point and moves the
    // body's pair inward through the extrusion, +1 half width along the line at the start and -1
    // at the end.
    CheckVertex(g, 4, {0, 0, kOne, -kOne, kU75, kV80, kDir, 0});
    CheckVertex(g, 6, {100, 0, -kOne, -kOne, kU75, kV80, kDir, 0});
    CheckVertex(g, 10, {100, 0, kOne, -kOne, kU75, kV80, kDir, 0});
  }
  SUBCASE("arrow: a head twice the half width wide, 2.5 long") {
    Geometry g;
    g.Extrude({{0, 0}, {100, 0}}, {.end_cap = CapArrow});
    // Vertex 4 is the centre of the head's base, with no extrusion and u 0.5, and both head
    // triangles start from it. The tip's 20480 is 2.5 × 8192.
    CheckVertex(g, 4, {100, 0, 0, 0, kHalf, kV80, kDir, 0});
    CheckVertex(g, 5, {100, 0, 0, -2 * kOne, kU75, kV80, kDir, 0});
    CheckVertex(g, 7, {100, 0, 20480, 0, kU75, kV80, kDir, 0});
  }
  SUBCASE("arrow with stem: the head starts 0.4 half widths on") {
    Geometry g;
    g.Extrude({{0, 0}, {100, 0}}, {.end_cap = CapArrowWithStem});
    // 0.4f × 8192 = 3276.8, toward zero.
    CheckVertex(g, 4, {100, 0, 3276, -kOne, kU75, kV80, kDir, 0});
    // The tip lies 0.4 + 2.5 = 2.9 half widths past the end: 2.9 × 8192 = 23756.8, cut to 23756.
    CheckVertex(g, 9, {100, 0, 23756, 0, kU75, kV80, kDir, 0});
  }
}

// A 90° left turn ((0,0) → (100,0) → (100,100)) and sharper ones, by joint and threshold.
TEST_CASE("joins choose full mitre, inner mitre with outer bevel or the simple join") {
  // The start and end pairs take 4 vertices and the join the rest: a full mitre 2, an inner mitre
  // with its bevel 3, the simple join 5. Splitting repeats vertices, so the joins take 4, 5 and 6.
  // In a left turn the inner corner is the odd vertex 3, which the bevel and the next quad share;
  // in a right turn it is vertex 2.
  struct Case {
    const char* name;
    Point2D third;
    bool non_miter;
    bool split;
    size_t vertices;
    std::vector<uint16_t> indices;
  };
  // Turn angles: (100,100) 90° (cos 0); (99,100) just past 90°; (200,10) cos ≈ 0.995;
  // (50,100) cos ≈ -0.447; (30,100) cos ≈ -0.57.
  const std::vector<Case> cases = {
      {"mitre joint at 90°: full mitre",
       {100, 100},
       false,
       false,
       6,
       {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}},
      {"mitre joint past 90°: simple join",
       {99, 100},
       false,
       false,
       9,
       {0, 1, 2, 2, 1, 3, 2, 4, 5, 5, 6, 7, 7, 6, 8}},
      {"bevel joint, shallow turn: full mitre",
       {200, 10},
       true,
       false,
       6,
       {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}},
      {"bevel joint at 90°: inner mitre and outer bevel",
       {100, 100},
       true,
       false,
       7,
       {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 5, 3, 6}},
      {"bevel joint down to cos -0.5: inner mitre",
       {50, 100},
       true,
       false,
       7,
       {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 5, 3, 6}},
      {"bevel joint turning right: the bevel on the other side",
       {100, -100},
       true,
       false,
       7,
       {0, 1, 2, 2, 1, 3, 2, 3, 4, 2, 4, 5, 5, 4, 6}},
      {"bevel joint past cos -0.5: simple join",
       {30, 100},
       true,
       false,
       9,
       {0, 1, 2, 2, 1, 3, 2, 4, 5, 5, 6, 7, 7, 6, 8}},
      {"split full mitre", {100, 100}, false, true, 8, {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}},
      {"split inner mitre",
       {100, 100},
       true,
       true,
       9,
       {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 7, 5, 8}},
      {"split simple join",
       {30, 100},
       true,
       true,
       10,
       {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 7, 8, 8, 7, 9}},
      {"split simple join turning right",
       {30, -100},
       true,
       true,
       10,
       {0, 1, 2, 2, 1, 3, 4, 5, 7, 6, 7, 8, 8, 7, 9}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Geometry g;
    // Half width 4 keeps w²(1 + cos) well above 1 in every row, down to 16 × 0.43 ≈ 6.8 for (30,
    // 100), so the angle and the joint setting alone choose the join.
    g.Extrude({{0, 0}, {100, 0}, c.third},
              {.split_joins = c.split, .non_miter_joins = c.non_miter, .half_width = 4});
    CHECK(g.tile.count() == c.vertices);
    CHECK(g.Indices() == c.indices);
    const StrokeBudget budget = StrokeVertexBudget(3, CapNone, CapNone, false, c.split);
    CHECK(budget.vertices >= g.tile.count());
    CHECK(budget.indices >= g.indices.count());
  }
}

TEST_CASE("a full mitre pushes the join pair along the bisector by 1/cos of half the turn") {
  Geometry g;
  // Half of the 90° turn is 45°, and 1/cos 45° = √2 is the length of (1, -1). The origin stays on
  // the corner point; the extrusion alone carries the mitre. √½ × 16384 = 11585.2 packs to 11585.
  g.Extrude({{0, 0}, {100, 0}, {100, 100}}, {.half_width = 4});
  // n1 = (0,-1), n2 = (1,0): m = (1,-1); the direction is the bisector (√½, √½).
  CheckVertex(g, 2, {100, 0, kOne, -kOne, kU75, kV80, 11585, 11585});
  CheckVertex(g, 3, {100, 0, -kOne, kOne, kU25, kV80, 11585, 11585});
  CheckVertex(g, 4, {100, 100, kOne, 0, kU75, kV80, 0, kDir});
}

TEST_CASE("a join of a thin line falls back to the simple join") {
  // q = w²(1 + n1·n2) must exceed 1: at half width 1 a right angle gives exactly 1.
  Geometry g;
  // The same corner at half width 4 gives q = 16 and the six vertices of a full mitre, so here the
  // width alone forces the other join.
  g.Extrude({{0, 0}, {100, 0}, {100, 100}}, {.half_width = 1});
  CHECK(g.tile.count() == 9);
}

TEST_CASE("degenerate polylines stay finite") {
  SUBCASE("a U-turn gets the simple join with a zero bisector and a centre vertex") {
    Geometry g;
    // The two directions cancel, so the bisector is zero and a mitre length of 1/cos 90° would
    // have no finite value. Vertex 2 still has the incoming normal (0, -1) and vertex 5 the
    // outgoing one, (0, 1).
    g.Extrude({{0, 0}, {100, 0}, {0, 0}}, {.half_width = 4});
    REQUIRE(g.tile.count() == 9);
    CheckVertex(g, 2, {100, 0, 0, -kOne, kU75, kV80, 0, 0});
    CheckVertex(g, 4, {100, 0, 0, 0, kHalf, kHalf, 0, 0});
    CheckVertex(g, 5, {100, 0, 0, kOne, kU75, kV80, 0, 0});
  }
  SUBCASE("a zero first segment starts with zero width") {
    Geometry g;
    // The repeated point leaves the first segment without a direction, hence without a normal, and
    // the start pair collapses onto (5, 5). A right angle also has a dot product of 0 but gets a
    // full mitre at this width, so the two must be told apart by more than that product.
    g.Extrude({{5, 5}, {5, 5}, {100, 5}}, {.half_width = 4});
    CheckVertex(g, 0, {5, 5, 0, 0, kU75, kV80, 0, 0});
    CheckVertex(g, 1, {5, 5, 0, 0, kU25, kV80, 0, 0});
    // The join after the repeated point is the simple one.
    CHECK(g.tile.count() == 9);
  }
  SUBCASE("fewer than two points give nothing") {
    Geometry g;
    // Caps need a direction too, so a lone point draws neither its custom start nor its arrow.
    // Both calls go into the same buffers, and the zero counts below cover them together.
    g.Extrude({{5, 5}}, {.start_cap = CapCustom, .end_cap = CapArrow, .half_width = 4});
    g.Extrude({}, {.half_width = 4});
    CHECK(g.tile.count() == 0);
    CHECK(g.indices.count() == 0);
    CHECK(StrokeVertexBudget(1, CapCustom, CapArrow, false, true).vertices == 0);
  }
}

TEST_CASE("positions past 16 bits keep the low bits of the truncated, saturated value") {
  // Tile units of 2^-14 with a 16384-unit tile: the packed value is the relative world x.
  const struct {
    // The value packed is x - origin_x, read back as signed 16 bits. In the third row 2147483600 +
    // 100000 saturates to 0x7FFFFFFF, whose low half 0xFFFF reads as -1; in the fourth the sum
    // stops at 0x80000000, whose low half is 0.
    int32_t x, next_x, origin_x;
    int expected;
  } cases[] = {
      {40000, 40100, 0, 40000 - 65536},  // fits 32 bits: its low half only
      // 2147483000 is 2147483008 as a float, still inside 32 bits: 64896 in the low half.
      {2147483000, 2147482900, 0, 64896 - 65536},
      {2147483600, 2147483500, -100000, -1},  // past INT32_MAX: its low half, all ones
      {-2147483600, -2147483500, 100000, 0},  // past INT32_MIN: its low half, zero
  };
  for (const auto& c : cases) {
    CAPTURE(c.x);
    Geometry g;
    const std::vector<Point2D> points = {{c.x, 0}, {c.next_x, 0}};
    // Called directly because Geometry::Extrude fixes the origin at (0, 0), and these rows need
    // their own.
    ExtrudeStroke(points.data(), points.data() + 2, Point2D(c.origin_x, 0), kTile, 1.0f, g.buffers,
                  {.half_width = 4}, &g.caps);
    REQUIRE(g.tile.count() == 4);
    CHECK(Read(g, 0).x == c.expected);
    CHECK(Read(g, 0).y == 0);
  }
}

TEST_CASE("distances run along the line and mark how far a vertex sits past its point") {
  Geometry g(256, /*with_distance=*/true);
  g.Extrude({{0, 0}, {100, 0}, {100, 50}},
            {.start_cap = CapRoundedOut, .starting_distance = 10, .half_width = 4});
  // Both buffers are indexed by the same vertex number, so a difference in count would make the
  // reads below pair up the wrong entries; REQUIRE ends the test before that.
  REQUIRE(g.distance.count() == g.tile.count());
  // The cap's outer corner keeps the distance of the start point, 10, although it lies behind it;
  // the along value alone carries the shift.
  CHECK(g.distance[0].distance == 10);
  // n - o along o is -1, times the tile size (tile buffer) over the pixel size.
  CHECK(g.distance[0].along == -kTile);
  CHECK(g.distance[2].along == 0);
  // Vertices 0 and 1 belong to the cap, 2 and 3 to the start, 4 and 5 to the mitre at (100, 0).
  // Distances are therefore 10 + 100 = 110 at the join and 110 + 50 = 160 at the end.
  CHECK(g.distance[4].distance == 110);
  CHECK(g.distance[g.distance.count() - 1].distance == 160);
}

TEST_CASE("a polyline that continues the previous one joins it or bridges to it") {
  SUBCASE("from the previous end point: a real join, distances go on") {
    Geometry g(256, true);
    g.Extrude({{0, 0}, {100, 0}}, {.half_width = 4});
    // The starting distance of 999 must have no effect: the count goes on from the 100 that the
    // first polyline reached, so the join has 100 and the end 200.
    g.Extrude({{100, 0}, {100, 100}},
              {.continue_previous = true, .starting_distance = 999, .half_width = 4});
    // 4 + a full mitre pair at (100, 0) + the end pair.
    REQUIRE(g.tile.count() == 8);
    CheckVertex(g, 4, {100, 0, kOne, -kOne, kU75, kV80, 11585, 11585});
    CHECK(g.Indices() ==
          std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7});
    CHECK(g.distance[4].distance == 100);
    CHECK(g.distance[7].distance == 200);
  }
  SUBCASE("from elsewhere: a bridge quad from the previous end pair") {
    Geometry g(256, true);
    g.Extrude({{0, 0}, {100, 0}}, {.half_width = 4});
    g.Extrude({{100, 30}, {200, 30}}, {.continue_previous = true, .half_width = 4});
    // Four vertices come from the first polyline, then two repeat its end pair, two start the new
    // line and two end it.
    REQUIRE(g.tile.count() == 10);
    // The previous end pair again, then the new start pair.
    CheckVertex(g, 4, {100, 0, 0, -kOne, kU75, kV80, kDir, 0});
    CheckVertex(g, 6, {100, 30, 0, -kOne, kU75, kV80, kDir, 0});
    // The bridge counts as length: from (100, 0) to (100, 30) is 30, so the new line starts at 100
    // + 30 = 130 and ends at 230.
    CHECK(g.distance[6].distance == 130);
    CHECK(g.distance[9].distance == 230);
    const std::vector<uint16_t> all = g.Indices();
    // The first six indices draw the first polyline's quad. The rest are the bridge, from vertices
    // 4 and 5 to 6 and 7, and then the new body.
    const std::vector<uint16_t> tail(all.begin() + 6, all.end());
    CHECK(tail == std::vector<uint16_t>{4, 5, 6, 6, 5, 7, 6, 7, 8, 8, 7, 9});
  }
  SUBCASE("with split joins the previous end pair is repeated before the join") {
    Geometry g;
    g.Extrude({{0, 0}, {100, 0}}, {.split_joins = true, .half_width = 4});
    g.Extrude({{100, 0}, {100, 100}},
              {.split_joins = true, .continue_previous = true, .half_width = 4});
    // The terms are the first quad, the repeated end pair, the two pairs of a split full mitre,
    // and the new end pair.
    CHECK(g.tile.count() == 4 + 2 + 4 + 2);
    // The previous end pair, now pointing along the new polyline.
    CheckVertex(g, 4, {100, 0, 0, -kOne, kU75, kV80, 0, kDir});
  }
  SUBCASE("without two vertices in the buffers it starts with its own cap") {
    Geometry g;
    // With empty buffers there is no previous pair to join, so continue_previous has no effect and
    // the round cap's outer corner is vertex 0.
    g.Extrude({{0, 0}, {100, 0}},
              {.start_cap = CapRoundedOut, .continue_previous = true, .half_width = 4});
    CheckVertex(g, 0, {0, 0, -kOne, -kOne, kU75, 0, kDir, 0});
  }
  SUBCASE("budgets cover a continued polyline") {
    for (bool split : {false, true}) {
      Geometry g;
      g.Extrude({{0, 0}, {100, 0}, {100, 100}},
                {.start_cap = CapCustom, .end_cap = CapArrowWithStem, .split_joins = split});
      // Only what the second call appends is measured against its budget. That call starts at
      // (300, 0), away from the earlier end (100, 100), so it also has to pay for a bridge.
      const size_t before_v = g.tile.count(), before_i = g.indices.count();
      g.Extrude({{300, 0}, {100, 100}, {400, 100}, {400, 0}}, {.start_cap = CapCustom,
                                                               .end_cap = CapArrowWithStem,
                                                               .split_joins = split,
                                                               .non_miter_joins = true,
                                                               .continue_previous = true,
                                                               .half_width = 4});
      const StrokeBudget budget = StrokeVertexBudget(4, CapCustom, CapArrowWithStem, true, split);
      CHECK(budget.vertices >= g.tile.count() - before_v);
      CHECK(budget.indices >= g.indices.count() - before_i);
    }
  }
}

TEST_CASE("inserting a cap entry for a vertex already mapped keeps the first value") {
  Geometry g;
  // Vertex 0 would get kStartCapOuterPositive from the custom start cap. The entry placed
  // beforehand must survive, while vertex 1, which has none, is filled as usual.
  g.caps.emplace(0, kEndCapOuterNegative);
  g.Extrude({{0, 0}, {100, 0}}, {.start_cap = CapCustom});
  CHECK(g.caps.at(0) == kEndCapOuterNegative);
  CHECK(g.caps.at(1) == kStartCapOuterNegative);
}

TEST_CASE("full buffers overwrite their last element and drop indices; indices stay bounded") {
  SafeAppendBuffer<KVTLineFixedTileAttributes> tile(3);
  // Four slots and a largest index of 2, to match the three vertex slots. The polyline below would
  // need 8 vertices and 18 indices.
  StrokeIndexBuffer indices(4, 2);
  StrokeGeometryBuffers buffers{.tile = &tile, .indices = &indices};
  CapVertexMap caps;
  const std::vector<Point2D> points = {{0, 0}, {100, 0}};
  ExtrudeStroke(points.data(), points.data() + 2, Point2D(0, 0), kTile, 1, buffers,
                {.start_cap = CapRoundedOut, .end_cap = CapRoundedOut}, &caps);
  CHECK(tile.count() == 3);
  // The last vertex written (the end cap's o - n corner) sits in the last slot.
  CHECK(tile[2].vector[0] == kOne);
  CHECK(tile[2].vector[1] == kOne);
  CHECK(indices.count() == 4);
  for (size_t i = 0; i < indices.count(); ++i) CHECK(indices[i] <= 2);
  StrokeIndexBuffer wrapping(2, 0xFFFF);
  // 65536 + 7 does not fit 16 bits and keeps its low half, 7, which lies within the 0xFFFF limit.
  wrapping.Append(65536 + 7);
  CHECK(wrapping[0] == 7);
}

TEST_CASE("buffers in the caller's room write what owning ones do, and nothing past it") {
  // Ample room (whole polylines written straight in), too little (element by element, the last
  // vertex overwritten, indices dropped), and none at all.
  struct Case {
    // The fills flag says that the vertex count ends exactly at the capacity, which also holds for
    // capacity 0, where the count stays 0.
    size_t vertex_capacity, index_capacity;
    uint16_t max_index;
    bool fills;
  };
  const std::vector<Point2D> points = {{0, 0}, {100, 0}, {100, 80}, {30, 20}};
  const StrokeOptions options = {.start_cap = CapRoundedOut, .end_cap = CapArrow};
  for (const Case c : {Case{64, 128, 0xFFFF, false}, Case{5, 7, 3, true}, Case{0, 0, 3, true}}) {
    CAPTURE(c.vertex_capacity);
    SafeAppendBuffer<KVTLineFixedTileAttributes> owned_tile(c.vertex_capacity);
    SafeAppendBuffer<KVTLineDistanceAttributes> owned_distance(c.vertex_capacity);
    StrokeIndexBuffer owned_indices(c.index_capacity, c.max_index);
    CapVertexMap owned_caps;
    ExtrudeStroke(points.data(), points.data() + points.size(), Point2D(0, 0), kTile, 1.0f,
                  {.tile = &owned_tile, .distance = &owned_distance, .indices = &owned_indices},
                  options, &owned_caps);
    // The room, and one element past it that must keep its pattern.
    constexpr uint8_t kPattern = 0xAB;
    // The buffers are told the capacity without the extra element, so a write one element too far
    // lands in the last element and changes its pattern instead of leaving the vector.
    std::vector<KVTLineFixedTileAttributes> tile_room(c.vertex_capacity + 1);
    std::vector<KVTLineDistanceAttributes> distance_room(c.vertex_capacity + 1);
    std::vector<uint16_t> index_room(c.index_capacity + 1);
    std::memset(tile_room.data(), kPattern, tile_room.size() * sizeof(KVTLineFixedTileAttributes));
    std::memset(distance_room.data(), kPattern,
                distance_room.size() * sizeof(KVTLineDistanceAttributes));
    std::memset(index_room.data(), kPattern, index_room.size() * sizeof(uint16_t));
    SafeAppendBuffer<KVTLineFixedTileAttributes> tile(tile_room.data(), c.vertex_capacity);
    SafeAppendBuffer<KVTLineDistanceAttributes> distance(distance_room.data(), c.vertex_capacity);
    StrokeIndexBuffer indices(index_room.data(), c.index_capacity, c.max_index);
    CapVertexMap caps;
    ExtrudeStroke(points.data(), points.data() + points.size(), Point2D(0, 0), kTile, 1.0f,
                  {.tile = &tile, .distance = &distance, .indices = &indices}, options, &caps);
    // The counts must agree first, because the comparisons below use one buffer's count as the
    // length for both.
    REQUIRE(tile.count() == owned_tile.count());
    REQUIRE(indices.count() == owned_indices.count());
    CHECK((tile.count() == c.vertex_capacity) == c.fills);
    CHECK(std::memcmp(tile.data(), owned_tile.data(),
                      tile.count() * sizeof(KVTLineFixedTileAttributes)) == 0);
    CHECK(std::memcmp(distance.data(), owned_distance.data(),
                      distance.count() * sizeof(KVTLineDistanceAttributes)) == 0);
    CHECK(std::equal(indices.data(), indices.data() + indices.count(), owned_indices.data()));
    // Looks at every byte of the room's last element, so even a partly overwritten element is
    // noticed.
    auto untouched = [&](const auto& room) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(&room.back());
      return std::all_of(bytes, bytes + sizeof(room.back()),
                         [](uint8_t b) { return b == kPattern; });
    };
    CHECK(untouched(tile_room));
    CHECK(untouched(distance_room));
    CHECK(untouched(index_room));
  }
}

TEST_CASE("polylines come out the same whether or not the buffers have room to spare") {
  // With room for a whole polyline the emitter writes straight into the buffers; with exactly
  // the room it needs, it appends element by element. Both must write the same bytes.
  struct Run {
    // Holds copies of everything a run wrote, since the buffers are local to the lambda and gone
    // when it returns.
    std::vector<uint8_t> fixed, distances;
    std::vector<uint16_t> indices;
    std::vector<std::pair<uint16_t, CapVertex>> caps;
  };
  // Two polylines: a zigzag with a repeated point, a U-turn and sharp and gentle turns, then
  // one that continues it (from its end point, or from elsewhere).
  auto extrude = [](bool markup, bool with_distance, size_t vertex_capacity, size_t index_capacity,
                    StrokeOptions options, bool continue_from_end) {
    // One kind of vertex buffer is used per run. The other gets capacity 0 and its pointer in the
    // buffers struct stays unset, which tells the emitter which layout to write.
    SafeAppendBuffer<KVTLineFixedTileAttributes> tile(markup ? 0 : vertex_capacity);
    SafeAppendBuffer<KVTLineFixedMarkupAttributes> markup_buffer(markup ? vertex_capacity : 0);
    SafeAppendBuffer<KVTLineDistanceAttributes> distance(vertex_capacity);
    StrokeIndexBuffer indices(index_capacity, 0xFFFF);
    StrokeGeometryBuffers buffers{.distance = with_distance ? &distance : nullptr,
                                  .indices = &indices};
    if (markup) {
      buffers.markup = &markup_buffer;
    } else {
      buffers.tile = &tile;
    }
    CapVertexMap caps;
    const std::vector<Point2D> first = {{0, 0},     {400, 0},   {400, 0},    {800, 300},  {1200, 0},
                                        {1600, 40}, {1000, 40}, {1000, 900}, {1010, 1800}};
    const std::vector<Point2D> second = continue_from_end
                                            ? std::vector<Point2D>{{1010, 1800}, {1500, 1200}}
                                            : std::vector<Point2D>{{1300, 1900}, {1500, 1200}};
    ExtrudeStroke(first.data(), first.data() + first.size(), Point2D(-50, -70), kTile, 2.0f,
                  buffers, options, &caps);
    // The options came in by value, so this switches on continuation for the second polyline alone
    // and leaves the caller's copy as it was.
    options.continue_previous = true;
    ExtrudeStroke(second.data(), second.data() + second.size(), Point2D(-50, -70), kTile, 2.0f,
                  buffers, options, &caps);
    Run run;
    const auto* fixed = markup ? reinterpret_cast<const uint8_t*>(markup_buffer.data())
                               : reinterpret_cast<const uint8_t*>(tile.data());
    const size_t count = markup ? markup_buffer.count() : tile.count();
    // The strides of 20 and 16 bytes here, and of 8 for distances below, stand for the sizes of
    // the attribute types and must follow any change to them.
    run.fixed.assign(fixed, fixed + count * (markup ? 20 : 16));
    if (with_distance) {
      const auto* d = reinterpret_cast<const uint8_t*>(distance.data());
      run.distances.assign(d, d + distance.count() * 8);
    }
    run.indices.assign(indices.data(), indices.data() + indices.count());
    run.caps.assign(caps.begin(), caps.end());
    // Sorting makes the comparison independent of the order in which the map hands out its
    // entries.
    std::sort(run.caps.begin(), run.caps.end());
    return run;
  };
  const uint32_t caps[] = {CapNone,   CapRoundedOut, CapRoundedIn,     CapRoundedOutSkipStroke0,
                           CapCustom, CapArrow,      CapArrowWithStem, 9};
  for (uint32_t cap : caps) {
    for (int variant = 0; variant < 16; ++variant) {
      // The four low bits of variant switch one feature each, so 0 to 15 covers every combination;
      // 5, for example, is markup with split joins.
      const bool markup = variant & 1, with_distance = variant & 2, split = variant & 4,
                 from_end = variant & 8;
      CAPTURE(cap);
      CAPTURE(variant);
      // The end cap is shifted against the start so that they differ: a start of 9 gets the end (9
      // + 3) % 8 = 4. The parity of the cap value picks the joint, so both kinds occur.
      const StrokeOptions options{.start_cap = cap,
                                  .end_cap = (cap + 3) % 8,
                                  .split_joins = split,
                                  .non_miter_joins = cap % 2 == 0,
                                  .half_width = 30};
      const Run spare = extrude(markup, with_distance, 4096, 8192, options, from_end);
      // The spare run measures the exact room for the second one. The first polyline has nine
      // points, so the limits checked below come to 6 × 9 + 16 = 70 vertices and 9 × 9 + 24 = 105
      // indices.
      const size_t vertices = (markup ? spare.fixed.size() / 20 : spare.fixed.size() / 16);
      // Too little room for either polyline to be written straight (6 vertices and 9 indices a
      // point and a little more), so the second run appends everything with checks.
      REQUIRE((vertices < 6 * 9 + 16 || spare.indices.size() < 9 * 9 + 24));
      const Run exact =
          extrude(markup, with_distance, vertices, spare.indices.size(), options, from_end);
      CHECK(exact.fixed == spare.fixed);
      CHECK(exact.distances == spare.distances);
      CHECK(exact.indices == spare.indices);
      CHECK(exact.caps == spare.caps);
    }
  }
}

// The bytes one polyline appends after a short lead-in polyline (so that its indices start past
// zero), with buffers of the given room.
struct Appended {
  std::vector<uint8_t> vertices;
  std::vector<uint16_t> indices;
  std::vector<std::pair<uint16_t, CapVertex>> caps;
};
// The lead-in is a capless two-point line of 4 vertices, so the indices of the polyline under test
// start at 4. The result includes the lead-in, and its sizes can therefore serve directly as the
// exact capacities for a second call.
Appended AppendAfterLeadIn(const std::vector<Point2D>& points, const Point2D& origin,
                           const StrokeOptions& options, size_t vertex_capacity,
                           size_t index_capacity) {
  SafeAppendBuffer<KVTLineFixedTileAttributes> tile(vertex_capacity);
  StrokeIndexBuffer indices(index_capacity, 0xFFFF);
  StrokeGeometryBuffers buffers{.tile = &tile, .indices = &indices};
  CapVertexMap caps;
  const std::vector<Point2D> lead_in = {{7, 9}, {40, 9}};
  ExtrudeStroke(lead_in.data(), lead_in.data() + 2, Point2D(0, 0), kTile, 1.0f, buffers, {}, &caps);
  ExtrudeStroke(points.data(), points.data() + points.size(), origin, kTile, 1.0f, buffers, options,
                &caps);
  Appended out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(tile.data());
  out.vertices.assign(bytes, bytes + tile.count() * sizeof(KVTLineFixedTileAttributes));
  out.indices.assign(indices.data(), indices.data() + indices.count());
  out.caps.assign(caps.begin(), caps.end());
  std::sort(out.caps.begin(), out.caps.end());
  return out;
}

TEST_CASE("joins written with room to spare match joins appended one element at a time") {
  // Tile layers without distances or split joins write their joins from values packed four
  // points at a time when the buffers have room to spare (runs of four joins of one kind
  // straight from those values); with exactly the room needed, every element is appended and
  // checked on its own. Both must agree to the byte for every kind of join, at every position
  // within a block of four points, and for positions past 16 bits.
  struct Case {
    const char* name;
    float half_width;
    bool non_miter;
    float offset;
    // In a random walk this is the largest move per axis and per point; in the cases with a fixed
    // turn it is the length of every segment.
    int32_t step;
    Point2D origin;
    // Zero: a random walk; otherwise the same turn at every point, positive to the left.
    double turn_degrees = 0;
  };
  const Case cases[] = {
      {"wide mitred joins", 40, false, 0, 300, {0, 0}},
      {"wide bevelled sharp turns", 40, true, 0, 300, {0, 0}},
      {"thin lines: simple joins", 1, true, 0, 300, {0, 0}},
      {"half width under one", 0.5f, false, 0, 300, {0, 0}},
      {"short steps with repeats", 8, true, 0, 3, {0, 0}},
      {"offset lines", 12, true, 5.5f, 200, {0, 0}},
      {"positions past 16 bits", 30, true, 0, 40000, {-1 << 30, 1 << 29}},
      {"positions that saturate", 1e4f, false, 0, 1 << 28, {INT32_MIN + 3, INT32_MAX - 3}},
      {"an outline turning left: all bevels", 20, true, 0, 500, {0, 0}, 30},
      {"an outline turning right: all bevels", 20, true, 0, 500, {0, 0}, -30},
      {"an outline turning left: all mitres", 20, false, 0, 500, {0, 0}, 30},
      {"a road of gentle bends: all mitres", 20, true, 0, 500, {0, 0}, -5},
  };
  // A fixed seed makes a failing run repeatable with the same standard library. All cases draw
  // from this one generator, so adding or reordering cases changes the points of those after them.
  std::mt19937 random(67);
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    for (int run = 0; run < 40; ++run) {
      CAPTURE(run);
      // Lengths run from 2 to 20 points, or 0 to 18 joins. Forty runs reach each length at least
      // twice, so joins fall at every place within a block of four points.
      const size_t count = 2 + static_cast<size_t>(run % 19);
      std::uniform_int_distribution<int32_t> step(-c.step, c.step);
      std::vector<Point2D> points = {{0, 0}};
      const double turn = c.turn_degrees * M_PI / 180;
      for (size_t k = 1; turn != 0 && k < count; ++k) {
        // Adding run, in radians, turns the whole outline to a new heading each time. With run 0,
        // a 30° turn and step 500, the first move is (433, 250). This loop supplies all the
        // points, and the random walk below then adds none.
        const double heading = turn * static_cast<double>(k) + run;
        points.push_back(Point2D(
            static_cast<int32_t>(points.back().x() + std::lround(c.step * std::cos(heading))),
            static_cast<int32_t>(points.back().y() + std::lround(c.step * std::sin(heading)))));
      }
      while (points.size() < count) {
        // Taken anew in each pass, because push_back may move the elements and leave the reference
        // dangling. Passing p itself to push_back is allowed: std::vector must cope with an
        // argument that is one of its own elements.
        const Point2D& p = points.back();
        switch (random() % 8) {
        case 0:  // a repeated point
          points.push_back(p);
          break;
        case 1:  // back to where the previous segment started: a U-turn
          // With a single point there is no earlier one to return to, and the choice falls back to
          // repeating point 0.
          points.push_back(points[points.size() >= 2 ? points.size() - 2 : 0]);
          break;
        default:
          // The sum is formed in 64 bits since steps of up to 2^28 can add up past the 32-bit
          // range within 20 points; the cast then wraps it back into range without a signed
          // overflow.
          points.push_back(Point2D(static_cast<int32_t>(p.x() + int64_t{step(random)}),
                                   static_cast<int32_t>(p.y() + int64_t{step(random)})));
        }
      }
      // Start caps cycle through 0 to 6 with every run, while the end cap moves on every seven
      // runs, so none of the 40 runs repeats a pair of caps.
      const StrokeOptions options{.start_cap = static_cast<uint32_t>(run % 7),
                                  .end_cap = static_cast<uint32_t>((run / 7) % 7),
                                  .non_miter_joins = c.non_miter,
                                  .offset = c.offset,
                                  .half_width = c.half_width};
      const Appended spare = AppendAfterLeadIn(points, c.origin, options, 4096, 8192);
      // The vertex bytes are divided back into a vertex count. With no slot left over, any element
      // that one path writes and the other does not shows up as a difference.
      const Appended exact = AppendAfterLeadIn(
          points, c.origin, options, spare.vertices.size() / sizeof(KVTLineFixedTileAttributes),
          spare.indices.size());
      CHECK(exact.vertices == spare.vertices);
      CHECK(exact.indices == spare.indices);
      CHECK(exact.caps == spare.caps);
    }
  }
}

TEST_CASE("offset points move sideways with a limited mitre") {
  const std::vector<Point2D> straight = {{0, 0}, {10, 0}};
  // The arguments after the points are their count, the index of the point to move, the offset and
  // the origin. A positive offset moves a line along +x towards +y, the side opposite the normal
  // (0, -1) used for extrusion.
  const math::Vector2f start = PointWithOffset(straight.data(), 2, 0, 2, Point2D(0, 0));
  CHECK(start.x == 0);
  CHECK(start.y == 2);
  const std::vector<Point2D> corner = {{0, 0}, {10, 0}, {10, 10}};
  const math::Vector2f c = PointWithOffset(corner.data(), 3, 1, 2, Point2D(0, 0));
  // At a right angle the mitre is 1/cos 45° = √2 times the offset, so the point moves about 2.83
  // and the limit does not come into play.
  CHECK(std::hypot(c.x - 10, c.y) == doctest::Approx(2 * std::sqrt(2.0)).epsilon(1e-5));
  const std::vector<Point2D> spike = {{0, 0}, {100, 0}, {0, 1}};
  // The line nearly doubles back here, and an unlimited mitre would move the point by about 2 /
  // 0.005 = 400. It moves by 4, twice the offset.
  const math::Vector2f s = PointWithOffset(spike.data(), 3, 1, 2, Point2D(0, 0));
  CHECK(std::hypot(s.x - 100, s.y) == doctest::Approx(4).epsilon(1e-5));
  // Relative to the origin, and unmoved without an offset.
  const math::Vector2f o = PointWithOffset(corner.data(), 3, 2, 0, Point2D(4, 3));
  CHECK(o.x == 6);
  CHECK(o.y == 7);
  // A full U-turn and a lone repeated point have no direction: not moved, not NaN.
  const std::vector<Point2D> uturn = {{0, 0}, {10, 0}, {0, 0}};
  const math::Vector2f u = PointWithOffset(uturn.data(), 3, 1, 2, Point2D(0, 0));
  // The exact comparison also rules out NaN, which equals nothing.
  CHECK(u.x == 10);
  CHECK(u.y == 0);
  const std::vector<Point2D> same = {{3, 3}, {3, 3}};
  CHECK(PointWithOffset(same.data(), 2, 0, 2, Point2D(0, 0)).x == 3);
}

}  // namespace stroke_emission_test
}  // namespace kvtcore::vector
