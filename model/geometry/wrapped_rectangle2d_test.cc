/*
 * Checks wrapped rectangles mainly at the places where x changes sides: the seam at 2^29, widths
 * of a whole world and the limits of int32. Most cases start from a rectangle reaching 100 units
 * west and 50 units east of the antimeridian, and probe it with points, plain boxes, other wrapped
 * rectangles and polygons. Tables hold inputs next to expected results, and the loops capture the
 * index so that a failure names its row.
 */
#include "model/geometry/polygon2d.h"
#include "model/geometry/wrapped_rectangle2d.h"

#include <doctest/doctest.h>

#include <limits>

namespace kvtcore::model {
namespace kvt_geometry_wrapped_rectangle2d_test {

// The first x past the east edge of the world square; it wraps to -kHalf.
constexpr int32_t kHalf = 536870912;  // 2^29
constexpr int32_t kWorld = 1073741824;
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Arguments run west, south, east, north in plain units, so max_x may exceed kHalf to cross the
// antimeridian.
WrappedRectangle2D Wrapped(int32_t min_x, int32_t min_y, int32_t max_x, int32_t max_y) {
  return WrappedRectangle2D(Rectangle2D(min_x, min_y, max_x, max_y));
}

TEST_CASE("a rectangle across the antimeridian holds both of its parts only") {
  const WrappedRectangle2D r = Wrapped(kHalf - 100, 0, kHalf + 50, 10);
  CHECK(r.is_wrapped());
  CHECK(r.min_point() == Point2D(kHalf - 100, 0));
  // The plain east bound, 50 past the edge, comes back in 50 units from the west edge.
  CHECK(r.max_point() == Point2D(-kHalf + 50, 10));
  CHECK(r.ContainsPoint(Point2D(kHalf - 1, 5)));
  CHECK(r.ContainsPoint(Point2D(-kHalf, 5)));
  CHECK(r.ContainsPoint(Point2D(kHalf - 100, 0)));  // inclusive corners
  CHECK(r.ContainsPoint(Point2D(-kHalf + 50, 10)));
  CHECK_FALSE(r.ContainsPoint(Point2D(0, 5)));
  // One unit west of the west bound.
  CHECK_FALSE(r.ContainsPoint(Point2D(kHalf - 101, 5)));
  CHECK_FALSE(r.ContainsPoint(Point2D(kHalf - 1, 11)));
  CHECK(r.ContainsPoint(Point2D(kHalf + 10, 5)));  // x periodic: the same meridian

  // Six segments outline the two parts without the seam, one unit past each world edge.
  REQUIRE(r.NumberOfSegments() == 6);
  // Starts at the south-east corner. Rows 1 and 2 share y = 10 but sit at opposite world edges,
  // and rows 4 and 5 do the same at y = 0.
  const Segment2D expected[] = {
      {{-kHalf + 50, 0}, {-kHalf + 50, 10}}, {{-kHalf + 50, 10}, {-kHalf - 1, 10}},
      {{kHalf, 10}, {kHalf - 100, 10}},      {{kHalf - 100, 10}, {kHalf - 100, 0}},
      {{kHalf - 100, 0}, {kHalf, 0}},        {{-kHalf - 1, 0}, {-kHalf + 50, 0}},
  };
  for (size_t i = 0; i < 6; ++i) {
    CAPTURE(i);
    CHECK(r.SegmentAtIndex(i).start == expected[i].start);
    CHECK(r.SegmentAtIndex(i).end == expected[i].end);
  }
  // The first index past the end yields the zero segment.
  CHECK(r.SegmentAtIndex(6).start == Point2D());
  CHECK(r.StringValue() == "(536870812, 0, -536870862, 10)");
}

TEST_CASE("a rectangle inside the world is shifted for the point test and not wrapped") {
  const WrappedRectangle2D r = Wrapped(-100, 0, 100, 10);
  CHECK_FALSE(r.is_wrapped());
  CHECK(r.NumberOfSegments() == 4);
  // The last edge closes the outline from vertex 3 back to vertex 0.
  CHECK(r.SegmentAtIndex(3).start == Point2D(-100, 0));
  CHECK(r.SegmentAtIndex(3).end == Point2D(100, 0));
  CHECK(r.ContainsPoint(Point2D(-100, 0)));
  CHECK(r.ContainsPoint(Point2D(100, 10)));
  // The offset is 100, so this x sums to exactly 2^30 and masks to 0, the low end of the range
  // 0..200.
  CHECK(r.ContainsPoint(Point2D(-100 + kWorld, 5)));
  CHECK_FALSE(r.ContainsPoint(Point2D(101, 5)));
  // Sums to -1, which masks to 2^30 - 1 and so falls far above 200.
  CHECK_FALSE(r.ContainsPoint(Point2D(-101, 5)));
}

TEST_CASE("a rectangle as wide as the world holds every x") {
  struct Case {
    Rectangle2D unwrapped;
    bool wrapped;
    Point2D min, max;
  };
  // The first row is exactly one world wide: its east bound becomes -2^29 - 1, which wraps to 2^29
  // - 1, so the corners stay in order. In the second, 100 is paired with 99 and the corners swap
  // order. In the third, the int32 minimum is a multiple of 2^30 and wraps to 0.
  const Case cases[] = {
      {{-kHalf, 0, kHalf, 10}, false, {-kHalf, 0}, {kHalf - 1, 10}},
      {{100, 0, 100 + kWorld, 10}, true, {100, 0}, {99, 10}},
      // Wider than 2^31: the 32-bit width would wrap to -1.
      {{kMin, 0, kMax, 10}, true, {0, 0}, {-1, 10}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    CAPTURE(i);
    const WrappedRectangle2D r(cases[i].unwrapped);
    CHECK(r.is_wrapped() == cases[i].wrapped);
    CHECK(r.min_point() == cases[i].min);
    CHECK(r.max_point() == cases[i].max);
    // Takes in both world edges, both sides of the 99/100 joint of the second row and the int32
    // limits.
    for (int32_t x : {kMin, -kHalf, -1, 0, 99, 100, kHalf - 1, kMax}) {
      CAPTURE(x);
      CHECK(r.ContainsPoint(Point2D(x, 0)));
      CHECK(r.ContainsPoint(Point2D(x, 10)));
      // A full width does not loosen the y test.
      CHECK_FALSE(r.ContainsPoint(Point2D(x, 11)));
    }
  }
}

TEST_CASE("wrapped rectangles against plain and wrapped rectangles") {
  const WrappedRectangle2D w = Wrapped(kHalf - 100, 0, kHalf + 50, 10);
  const WrappedRectangle2D w2 = Wrapped(kHalf - 5, 5, kHalf + 500, 20);
  struct Case {
    Rectangle2D plain;
    bool meets;
  };
  const Case cases[] = {
      {{kHalf - 120, 0, kHalf - 90, 10}, true},    // the eastern part
      {{-kHalf, 0, -kHalf + 10, 10}, true},        // the western part
      {{kHalf - 200, 0, kHalf - 150, 10}, false},  // west of the eastern part
      {{0, 0, 10, 10}, false},
      {{kHalf - 120, 11, kHalf - 90, 20}, false},  // above, x ranges meet
      {{-kHalf, -20, -kHalf + 10, -1}, false},     // below
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    CAPTURE(i);
    const WrappedRectangle2D plain(cases[i].plain);
    // One expectation for three paths: the test against a plain rectangle, and the wrapped test
    // with the crossing rectangle on either side of the call.
    CHECK(w.IntersectsRectangle2D(cases[i].plain) == cases[i].meets);
    CHECK(w.IntersectsWrappedRectangle2D(plain) == cases[i].meets);
    CHECK(plain.IntersectsWrappedRectangle2D(w) == cases[i].meets);
  }
  CHECK(w.IntersectsWrappedRectangle2D(w2));  // both hold the antimeridian
  // Both cross the antimeridian, yet y starts at 11, above 10, so the y test must come before the
  // shortcut for two wrapped rectangles.
  CHECK_FALSE(w.IntersectsWrappedRectangle2D(Wrapped(kHalf - 5, 11, kHalf + 5, 20)));
  // Sharing the single corner (10, 10) counts, as sides are inclusive.
  CHECK(Wrapped(0, 0, 10, 10).IntersectsWrappedRectangle2D(Wrapped(10, 10, 20, 20)));
  CHECK_FALSE(Wrapped(0, 0, 10, 10).IntersectsWrappedRectangle2D(Wrapped(11, 0, 20, 20)));
  CHECK_FALSE(Wrapped(0, 0, 10, 10).IntersectsRectangle2D(Rectangle2D(11, 0, 20, 20)));
}

TEST_CASE("overlap areas") {
  struct Case {
    WrappedRectangle2D a, b;
    double area;
  };
  // Ten units on each side of the antimeridian and one unit high, so the areas below equal the
  // overlap widths.
  const WrappedRectangle2D w = Wrapped(kHalf - 10, 0, kHalf + 10, 1);
  // In the first row the overlap is 5 units east of 2^29 - 5 plus 10 units in the western part, 15
  // in all. In the last, the height is 2^32 - 1, which needs 64-bit arithmetic.
  const Case cases[] = {
      {w, Wrapped(kHalf - 5, 0, kHalf + 20, 1), 15},  // both across the antimeridian
      {w, Wrapped(kHalf - 5, 2, kHalf + 20, 3), 0},   // no common y
      {Wrapped(0, 0, 10, 10), Wrapped(5, 5, 20, 20), 25},
      {Wrapped(0, 0, 10, 10), Wrapped(11, 0, 20, 10), 0},
      {w, Wrapped(-kHalf, 0, -kHalf + 4, 1), 4},    // the western part
      {w, Wrapped(kHalf - 8, 0, kHalf - 2, 1), 6},  // the eastern part
      {w, Wrapped(0, 0, 5, 1), 0},
      {Wrapped(0, kMin, 10, kMax), Wrapped(0, kMin, 10, kMax), 10.0 * 4294967295.0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    CAPTURE(i);
    CHECK(WrappedRectangle2D::IntersectionArea(cases[i].a, cases[i].b) == cases[i].area);
    // Swapping the arguments must not matter, whichever of the two is the wrapped one.
    CHECK(WrappedRectangle2D::IntersectionArea(cases[i].b, cases[i].a) == cases[i].area);
  }
}

TEST_CASE("containment of regions by a wrapped rectangle") {
  const WrappedRectangle2D w = Wrapped(kHalf - 100, 0, kHalf + 50, 10);
  struct Case {
    Rectangle2D box;
    bool contained;
  };
  // The third and fourth boxes are the same place one world apart: the first needs its high bound
  // wrapped, the other its low bound. In the fifth, 2^29 + 60 wraps to 10 units past the east
  // bound.
  const Case cases[] = {
      {{kHalf - 90, 1, kHalf - 10, 9}, true},    // in the eastern part
      {{-kHalf, 1, -kHalf + 40, 9}, true},       // in the western part
      {{kHalf - 90, 1, kHalf + 40, 9}, true},    // across the seam, unwrapped
      {{-kHalf - 90, 1, -kHalf + 40, 9}, true},  // across the seam, west of the world
      {{kHalf - 90, 1, kHalf + 60, 9}, false},
      {{kHalf - 90, -1, kHalf - 10, 9}, false},
      {{0, 1, 10, 9}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    CAPTURE(i);
    CHECK(w.ContainsRegion2D(cases[i].box) == cases[i].contained);
  }
  // Without a crossing the plain rectangle answers, and a box equal to it counts as contained.
  CHECK(Wrapped(0, 0, 10, 10).ContainsRegion2D(Rectangle2D(0, 0, 10, 10)));
  CHECK_FALSE(Wrapped(0, 0, 10, 10).ContainsRegion2D(Rectangle2D(0, 0, 11, 10)));
}

TEST_CASE("regions meet a wrapped rectangle on either side of the seam") {
  const WrappedRectangle2D w = Wrapped(kHalf - 100, 0, kHalf + 50, 10);
  // A triangle poking into the western part from the south.
  const Polygon2D west({{-kHalf + 10, -5}, {-kHalf + 30, -5}, {-kHalf + 20, 5}});
  // The triangle's first corner lies south of the rectangle and the rectangle's first vertex lies
  // outside the triangle, so the answer comes from the edges.
  CHECK(w.IntersectsRegion2D(west));
  CHECK_FALSE(w.ContainsRegion2D(west));
  // A triangle crossing the south edge of the eastern part with no corner inside.
  const Polygon2D east({{kHalf - 60, -5}, {kHalf - 50, 20}, {kHalf - 40, -5}});
  CHECK(w.IntersectsRegion2D(east));
  CHECK_FALSE(w.IntersectsRegion2D(Polygon2D({{0, 0}, {10, 0}, {5, 5}})));
  // A polygon without vertices meets nothing.
  CHECK_FALSE(w.IntersectsRegion2D(Polygon2D({})));
}

TEST_CASE("expanding and resizing about the centre") {
  // 100 by 50 units centred on the origin, so half-extents can be read straight from the expected
  // corners.
  const WrappedRectangle2D r = Wrapped(-50, -25, 50, 25);
  const WrappedRectangle2D doubled = r.ExpandByFactor(2, 2);
  CHECK(doubled.unwrapped() == Rectangle2D(-100, -50, 100, 50));
  CHECK(r.ExpandByFactor(0.5, 1).unwrapped() == Rectangle2D(-25, -25, 25, 25));
  // A NaN half-width truncates to 0, while the height is untouched.
  CHECK(r.ExpandByFactor(std::nan(""), 1).unwrapped() == Rectangle2D(0, -25, 0, 25));
  // Half-width at most 2^29, y within [-2^29, 2^29].
  const WrappedRectangle2D huge = r.ResizeAroundCenter(kMax, kMax);
  CHECK(huge.unwrapped() == Rectangle2D(-kHalf, -kHalf, kHalf, kHalf));
  // A negative half-height turns the rectangle inside out; nothing wraps.
  CHECK(r.ResizeAroundCenter(10, kMin).unwrapped() == Rectangle2D(-10, kMax, 10, kMin));
  // The centre of the plain rectangle, rounded toward zero.
  CHECK(Wrapped(-3, 0, 0, 1).ResizeAroundCenter(1, 1).unwrapped() == Rectangle2D(-2, -1, 0, 1));
}

TEST_CASE("from a centre and span in degrees, across the antimeridian") {
  // Centre longitude 170 with a span of 40 runs from 150 to 190, and 190 wraps to -170.
  const WrappedRectangle2D r =
      WrappedRectangle2D::WrappedRectFromKVTCoordinateRect({{0, 170}, {10, 40}});
  CHECK(r.is_wrapped());
  // Approximate, because the corners are rounded to whole world units.
  CHECK(r.min_point().longitude() == doctest::Approx(150).epsilon(1e-6));
  CHECK(r.max_point().longitude() == doctest::Approx(-170).epsilon(1e-6));
  CHECK(r.min_point().latitude() == doctest::Approx(-5).epsilon(1e-6));
  CHECK(r.ContainsPoint(Point2D::MakeWithLatLong(0, 180)));
  CHECK(r.ContainsPoint(Point2D::MakeWithLatLong(0, -175)));
  CHECK_FALSE(r.ContainsPoint(Point2D::MakeWithLatLong(0, 140)));
  // Spans past the poles clamp to them; y saturates.
  const WrappedRectangle2D tall =
      WrappedRectangle2D::WrappedRectFromKVTCoordinateRect({{0, 0}, {400, 10}});
  CHECK(tall.max_point().y() == kMax);
}

TEST_CASE("area in square metres, text, hash and equality") {
  // 1 km by 1 km at the equator.
  const WrappedRectangle2D r = Wrapped(0, 0, 26823, 26823);
  CHECK(r.AreaMeters2() == doctest::Approx(1e6).epsilon(1e-3));
  CHECK(r.hash() == Rectangle2D(0, 0, 26823, 26823).hash());
  CHECK(r.StringValue() == "(0, 0, 26823, 26823)");
  // Equality compares the wrapped corners only.
  CHECK(Wrapped(kHalf, 0, kHalf + 10, 1) == Wrapped(-kHalf, 0, -kHalf + 10, 1));
  CHECK_FALSE(Wrapped(0, 0, 1, 1) == Wrapped(0, 0, 1, 2));

  // Offset 0 and the range 0..0 leave a single point inside.
  const WrappedRectangle2D zero;
  CHECK_FALSE(zero.is_wrapped());
  CHECK(zero.ContainsPoint(Point2D(0, 0)));
  CHECK_FALSE(zero.ContainsPoint(Point2D(1, 0)));
  CHECK(zero.unwrapped() == Rectangle2D());
  CHECK(zero.UnwrappedRegion()->BoundingBox() == Rectangle2D());
  CHECK(zero.BoundingBox() == zero);
  CHECK(zero.LastVertex() == Point2D());
}

}  // namespace kvt_geometry_wrapped_rectangle2d_test
}  // namespace kvtcore::model
