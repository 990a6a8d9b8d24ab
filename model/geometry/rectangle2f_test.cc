/*
 * Checks the float rectangle together with Polygon2f, since the region tests they share work on
 * either shape. The first cases pin corner arithmetic, NaN handling and text; the later ones show
 * how edge crossings, midpoints and containment combine when shapes touch, cross or nest. A
 * rectangle holds all four of its sides and a polygon only some, so the same square answers
 * differently in the two forms.
 */
#include "model/geometry/polygon2f.h"
#include "model/geometry/rectangle2f.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvtcore::model {
namespace {

using math::Vector2f;

const float kNaN = std::nanf("");

TEST_CASE("the invalid float rectangle, unions and intersections") {
  const Rectangle2f invalid = Rectangle2f::InvalidRectangle();
  const Rectangle2f r(1, 2, 4, 6);
  CHECK(invalid.min_point() == Vector2f{2147483648.0f, 2147483648.0f});
  CHECK_FALSE(invalid.ContainsPoint({0, 0}));
  CHECK(invalid.UnionWithRectangle(r) == r);
  CHECK(r.UnionWithPoint({0, 8}) == Rectangle2f(0, 2, 4, 8));
  CHECK(r.IntersectionWithRectangle(Rectangle2f(5, 5, 9, 9)) == Rectangle2f());
  // The boxes share only x = 4, and the common part keeps zero width with y from 2 to 3.
  CHECK(r.IntersectionWithRectangle(Rectangle2f(4, 0, 9, 3)) == Rectangle2f(4, 2, 4, 3));
  CHECK(r.IntersectsRectangle(Rectangle2f(4, 6, 9, 9)));  // touching corners
  CHECK_FALSE(r.IntersectsRectangle(Rectangle2f(4.5f, 0, 9, 9)));
  CHECK_FALSE(r.IntersectsRectangle(Rectangle2f(kNaN, kNaN, kNaN, kNaN)));
}

TEST_CASE("float rectangles: inclusive sides, NaN held nowhere, construction from points") {
  const Rectangle2f r(Vector2f{5, 5}, 2);
  CHECK(r == Rectangle2f(3, 3, 7, 7));
  CHECK(r.ContainsPoint({3, 7}));
  CHECK_FALSE(r.ContainsPoint({7.001f, 5}));
  CHECK_FALSE(r.ContainsPoint({kNaN, 5}));
  // NaN differs from itself, so even two rectangles built alike are unequal.
  CHECK_FALSE(Rectangle2f(kNaN, 0, 1, 1) == Rectangle2f(kNaN, 0, 1, 1));

  // Each NaN drops out alone: (NaN, -3) still supplies the lowest y and (-2, NaN) the lowest x.
  CHECK(Rectangle2f(std::vector<Vector2f>{{1, 1}, {kNaN, -3}, {-2, kNaN}, {0, 4}}) ==
        Rectangle2f(-2, -3, 1, 4));
  CHECK(Rectangle2f(std::vector<Vector2f>{}) == Rectangle2f::InvalidRectangle());
  CHECK(r.VertexAtIndex(0) == Vector2f{7, 3});
  CHECK(r.VertexAtIndex(2) == Vector2f{3, 7});
  CHECK(r.VertexAtIndex(5) == Vector2f{0, 0});
  CHECK(r.LastVertex() == Vector2f{3, 3});
}

TEST_CASE("rounding to decimals, shrinking, expanding and text") {
  Rectangle2f r(0.123456f, 1.987654f, 2.5f, 3.25f);
  r.RoundToPrecision(2);
  // Exact comparison works here because 12 / 100 and 199 / 100, divided in float, round to the
  // same values as the literals.
  CHECK(r == Rectangle2f(0.12f, 1.99f, 2.5f, 3.25f));
  Rectangle2f negative(-0.125f, -2.5f, 0, 0);
  negative.RoundToPrecision(0);  // halves away from zero
  // -0.125 rounds to negative zero, which compares equal to zero.
  CHECK(negative == Rectangle2f(-0.0f, -3, 0, 0));

  CHECK(Rectangle2f(0, 0, 10, 10).Shrink(2) == Rectangle2f(2, 2, 8, 8));
  // x collapses at 10 - 7 = 3 while y keeps its extent from 1 to 9.
  CHECK(Rectangle2f(0, 0, 10, 10).Shrink(7, 1) == Rectangle2f(3, 1, 3, 9));
  CHECK(Rectangle2f(0, 0, 10, 10).Expand(1, 0.5f) == Rectangle2f(-1, -0.5f, 11, 10.5f));
  CHECK(Rectangle2f(1, 2, 4, 6).StringValue() ==
        "(x:1.000000, y:2.000000, w:3.000000, h:4.000000)");
  CHECK(Rectangle2f(1, 2, 4, 6).Clone()->StringValue() == Rectangle2f(1, 2, 4, 6).StringValue());
}

TEST_CASE("float region tests count proper crossings and look at edge midpoints") {
  const Rectangle2f square(0, 0, 10, 10);
  const Rectangle2f neighbour(10, 0, 20, 10);  // shares the east side
  // Edges that only touch are not proper crossings, so the shared side has to be found another
  // way. The midpoint (10, 5) of the neighbour's west edge lies on the square's inclusive east
  // side.
  CHECK_FALSE(square.HasEdgeIntersectionsWithRegion(neighbour));
  CHECK(square.IntersectsRegion(neighbour));
  CHECK(square.ContainsAnyMidPoint(neighbour));

  CHECK(square.ContainsRegion(Rectangle2f(2, 2, 5, 5)));
  CHECK(square.ContainsRegion(Rectangle2f(0, 2, 5, 5)));  // sharing part of the boundary
  CHECK_FALSE(square.ContainsRegion(Rectangle2f(-1, 2, 5, 5)));
  CHECK_FALSE(square.ContainsRegion(Rectangle2f(20, 20, 30, 30)));

  // A cross: neither holds a corner of the other, but their edges cross.
  const Rectangle2f wide(-5, 4, 15, 6);
  CHECK(square.HasEdgeIntersectionsWithRegion(wide));
  CHECK(square.IntersectsRegion(wide));
  // Asked from the other shape as well, because the answer must not depend on which one is the
  // receiver.
  CHECK(wide.IntersectsRegion(square));
  CHECK_FALSE(square.IntersectsRegion(Rectangle2f(11, 0, 20, 10)));

  // A polygon without vertices must hold nothing and intersect nothing, even at the origin.
  const Polygon2f empty(std::vector<Vector2f>{});
  CHECK_FALSE(square.IntersectsRegion(empty));
  CHECK_FALSE(empty.ContainsPoint({0, 0}));
}

TEST_CASE("float polygons use half-open upward crossings") {
  const Polygon2f square({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  CHECK(square.ContainsPoint({5, 5}));
  // West and south sides belong to the polygon, east and north sides don't, so polygons laid side
  // by side don't both claim a point on their common side.
  CHECK(square.ContainsPoint({0, 5}));
  CHECK(square.ContainsPoint({5, 0}));
  CHECK_FALSE(square.ContainsPoint({10, 5}));
  CHECK_FALSE(square.ContainsPoint({5, 10}));
  CHECK_FALSE(square.ContainsPoint({kNaN, 5}));
  // The box is inclusive again: it holds (10, 5), which the polygon itself rejects.
  CHECK(square.BoundingBox() == Rectangle2f(0, 0, 10, 10));
  CHECK(Polygon2f({{1, 2}, {3, 4.5f}}).StringValue() == "[[[1.000, 2.000], [3.000, 4.500]]]");
  const Polygon2f triangle({{0, 0}, {4, 0}, {0, 4}});
  // The triangle lies along the west and south sides, and sharing that boundary doesn't prevent
  // containment.
  CHECK(square.ContainsRegion(triangle));
  // Runs on a clone and from the smaller shape, which lies wholly inside the square.
  CHECK(triangle.Clone()->IntersectsRegion(square));
}

}  // namespace
}  // namespace kvtcore::model
