/*
 * Checks wrapped rectangles and frusta in a world 2^30 units wide, where x = 536870912 is the same
 * place as x = -536870912. Shapes are built from unwrapped corners, often past the east edge, and
 * then asked about points, segments, regions or areas. The cases share no mutable state, so their
 * order does not matter.
 */
#include "maps/shared/vuvizar/core/polygon.h"
#include "maps/shared/vuvizar/core/wrapped_frustum2d.h"
#include "maps/shared/vuvizar/core/wrapped_rectangle2d.h"

#include <doctest/doctest.h>

#include <climits>

namespace vuvizar {
namespace {

using P = WorldPoint;
using Segment = WrappedRegion2D::Segment;

// The first x past the east edge: it wraps to -kHalf, so the largest wrapped x is kHalf - 1.
constexpr int kHalf = 536870912;

WrappedRectangle2D Wrapped(int min_x, int min_y, int max_x, int max_y) {
  return WrappedRectangle2D(Rectangle<P>({min_x, min_y}, {max_x, max_y}));
}

TEST_CASE("x wraps into the world, the east edge onto the west") {
  const int cases[][2] = {
      {536870912, -536870912},
      {536870911, 536870911},
      {-536870912, -536870912},
      {-536870913, 536870911},
      {INT_MIN, 0},
      {INT_MAX, -1},
      {1073741824 + 5, 5},
      {0, 0},
  };
  // INT_MIN is exactly two worlds west of 0, and INT_MAX is two worlds east of -1, so wrapping has
  // to work at both ends of int.
  for (const auto& c : cases) {
    CAPTURE(c[0]);
    CHECK(WrapX(c[0]) == c[1]);
  }
}

TEST_CASE("a rectangle across the seam holds both pieces and is cut into six segments") {
  const WrappedRectangle2D r = Wrapped(500000000, -10, 600000000, 10);
  CHECK(r.crosses_seam());
  CHECK(r.wrapped_min() == P{500000000, -10});
  // 600000000 - 1073741824 = -473741824. The wrapped minimum is now greater than the maximum,
  // which is how the rectangle knows that it crosses.
  CHECK(r.wrapped_max() == P{-473741824, 10});
  CHECK(r.ContainsPoint({-500000000, 0}));
  CHECK(r.ContainsPoint({520000000, 0}));
  CHECK(r.ContainsPoint({520000000 + 1073741824, 10}));
  CHECK_FALSE(r.ContainsPoint({0, 0}));
  CHECK_FALSE(r.ContainsPoint({520000000, 11}));
  REQUIRE(r.NumberOfSegments() == 6);
  // The rectangle's eastern piece stops at 536870912 and its western one starts at -536870913,
  // unlike the frustum, whose marks are 536870913 and -536870913.
  const Segment expected[6] = {
      {{-473741824, -10}, {-473741824, 10}}, {{-473741824, 10}, {-536870913, 10}},
      {{536870912, 10}, {500000000, 10}},    {{500000000, 10}, {500000000, -10}},
      {{500000000, -10}, {536870912, -10}},  {{-536870913, -10}, {-473741824, -10}},
  };
  for (size_t i = 0; i < 6; ++i) {
    CAPTURE(i);
    CHECK(r.SegmentAtIndex(i) == expected[i]);
  }
  // Across the seam, touching x edges do not intersect; without it they do.
  CHECK_FALSE(r.IntersectsBounds({{0, 0}, {500000000, 5}}));
  // The seam branch compares x strictly: 500000000 < 500000001 holds, while equal edges fail.
  CHECK(r.IntersectsBounds({{0, 0}, {500000001, 5}}));
  CHECK(Wrapped(0, 0, 10, 10).IntersectsBounds({{10, 10}, {20, 20}}));
}

TEST_CASE("a rectangle wholly east of the seam holds its own points") {
  // Wrapped without crossing: [-473741824, -373741824].
  const WrappedRectangle2D r = Wrapped(600000000, 0, 700000000, 10);
  CHECK_FALSE(r.crosses_seam());
  CHECK(r.ContainsPoint({-400000000, 5}));
  // 650000000 wraps to -423741824, inside the wrapped range, so the point has to be compared with
  // the wrapped corners and not with the original ones.
  CHECK(r.ContainsPoint({650000000, 5}));
  CHECK_FALSE(r.ContainsPoint({0, 5}));
}

TEST_CASE("a rectangle a world wide covers every x") {
  for (const int west : {-kHalf, 100, -700000000}) {
    CAPTURE(west);
    // The constructor moves the east edge to west - 1. From 100 the wrapped range runs from 100
    // round to 99, and from -kHalf it is the whole world square without a crossing.
    const WrappedRectangle2D r = Wrapped(west, 0, west + 1073741824, 10);
    // 99, 100 and 101 straddle the place where the two pieces meet when west is 100, where a gap
    // would show.
    for (const int x : {-kHalf, -1, 0, 99, 100, 101, kHalf - 1}) {
      CAPTURE(x);
      CHECK(r.ContainsPoint({x, 5}));
    }
  }
}

TEST_CASE("containment of regions across the seam") {
  const WrappedRectangle2D r = Wrapped(500000000, -10, 600000000, 10);
  const struct {
    Rectangle<P> inner;
    bool expected;
  } cases[] = {
      {Rectangle<P>({510000000, 0}, {520000000, 5}), true},    // eastern piece
      {Rectangle<P>({-500000000, 0}, {-490000000, 5}), true},  // western piece
      {Rectangle<P>({530000000, 0}, {550000000, 5}), true},    // across the seam itself
      {Rectangle<P>({-500000000, 0}, {510000000, 5}), false},  // spans the gap
      {Rectangle<P>({510000000, 0}, {520000000, 11}), false},  // too tall
  };
  for (const auto& c : cases) {
    CAPTURE(c.inner.min().x);
    // In the gap case both x ends lie inside the rectangle, one in each piece, yet the region is
    // refused: its wrapped minimum is below its maximum, so it runs through x = 0 and not across
    // the seam.
    CHECK(r.ContainsRegion(c.inner) == c.expected);
  }
}

TEST_CASE("intersection areas count the overlap the short way round") {
  const WrappedRectangle2D cross = Wrapped(500000000, 0, 600000000, 10);
  // Both cross, so the width is -473741824 - 500000000, which is negative until a world is added,
  // giving 100000000.
  CHECK(WrappedRectangle2D::IntersectionArea(cross, cross) == 100000000.0 * 10);
  const WrappedRectangle2D west = Wrapped(-500000000, 0, -400000000, 20);
  // Only the western piece overlaps, from -500000000 to -473741824, which is 26258176 wide. The
  // height is the smaller one, 10.
  CHECK(WrappedRectangle2D::IntersectionArea(cross, west) == 26258176.0 * 10);
  CHECK(WrappedRectangle2D::IntersectionArea(west, cross) == 26258176.0 * 10);
  CHECK(WrappedRectangle2D::IntersectionArea(cross, Wrapped(0, 0, 100, 10)) == 0);
  CHECK(WrappedRectangle2D::IntersectionArea(Wrapped(0, 0, 100, 10), Wrapped(50, 5, 200, 30)) ==
        50.0 * 5);
  CHECK(WrappedRectangle2D::IntersectionArea(Wrapped(0, 0, 100, 10), Wrapped(0, 20, 100, 30)) == 0);
}

TEST_CASE("area in square metres near the equator") {
  // About 26.83 world units per metre at the equator: a square of 1 km.
  const int side = 26826;
  const double area = Wrapped(0, -side / 2, side, side / 2).AreaMeters2();
  // The scale is 2^29 / 20015118, about 26.823 units per metre, so the side is about 1000.1 m and
  // the area about 1.0002e6, within the tolerance.
  CHECK(area == doctest::Approx(1e6).epsilon(1e-3));
}

TEST_CASE("a frustum inside the world keeps its four edges") {
  const WrappedFrustum2D f({-100, 0}, {100, 0}, {-200, 300}, {200, 300});
  CHECK_FALSE(f.crosses_seam());
  REQUIRE(f.NumberOfSegments() == 4);
  CHECK(f.SegmentAtIndex(1) == Segment{{100, 0}, {200, 300}});
  // Vertices follow the outline a, b, d, c, so index 2 is the constructor's fourth corner and the
  // last vertex its third.
  CHECK(f.VertexAtIndex(2) == P{200, 300});
  CHECK(f.LastVertex() == P{-200, 300});
  CHECK(f.ContainsPoint({0, 100}));
  CHECK(f.ContainsPoint({1073741824, 100}));  // a world to the east is the same place
  CHECK_FALSE(f.ContainsPoint({0, 301}));
}

TEST_CASE("a frustum across the seam is cut at the seam marks") {
  // Near edge inside the world, far edge reaching past the east edge of the world.
  const WrappedFrustum2D f({500000000, 0}, {530000000, 0}, {500000000, 1000},
                           {kHalf + 100000000, 1000});
  REQUIRE(f.crosses_seam());
  REQUIRE(f.NumberOfSegments() == 6);
  // Each cut adds one to both counters, as the end of one segment and the start of the next. Only
  // the far-right corner is wrapped, so the two edges that meet there are cut.
  int cuts_east = 0, cuts_west = 0;
  for (size_t i = 0; i < 6; ++i) {
    const Segment s = f.SegmentAtIndex(i);
    cuts_east += (s.start.x == 536870913) + (s.end.x == 536870913);
    cuts_west += (s.start.x == -536870913) + (s.end.x == -536870913);
    // Each cut continues on the other side of the seam at the same y.
    if (s.end.x == 536870913 || s.end.x == -536870913) {
      // The last segment ends at the first corner and never at a seam mark, so i + 1 stays below 6
      // here.
      const Segment next = f.SegmentAtIndex(i + 1);
      CHECK(next.start.x == -s.end.x);
      CHECK(next.start.y == s.end.y);
    }
  }
  CHECK(cuts_east == 2);
  CHECK(cuts_west == 2);
  CHECK(f.ContainsPoint({520000000, 500}));
  CHECK(f.ContainsPoint({-500000000, 999}));  // past the seam, wrapped
  // At this x the slanted near-right to far-right edge is at y of about 409, so 10 lies below the
  // shape while 999 is just under the far edge at 1000.
  CHECK_FALSE(f.ContainsPoint({-500000000, 10}));
  CHECK_FALSE(f.ContainsPoint({0, 500}));
  CHECK(f.IntersectsRegion(Rectangle<P>({-480000000, 900}, {-470000000, 950})));
  CHECK_FALSE(f.IntersectsRegion(Rectangle<P>({0, 900}, {10, 950})));
}

TEST_CASE("the empty frustum holds nothing, not even the origin") {
  const WrappedFrustum2D empty = WrappedFrustum2D::Empty();
  CHECK_FALSE(empty.ContainsPoint({0, 0}));
  CHECK_FALSE(empty.ContainsPoint({1, 1}));
  CHECK(empty == WrappedFrustum2D({}, {}, {}, {}));
  CHECK(empty != WrappedFrustum2D({1, 0}, {}, {}, {}));
  // True because a polygon without vertices leaves the per-vertex loop nothing to reject, though
  // this frustum holds no point.
  CHECK(empty.ContainsRegion(Polygon<P>()));
}

}  // namespace
}  // namespace vuvizar
