/*
 * Checks polygons through the public region calls: point containment, intersection and containment
 * between regions, rotation, text, bounds and copies. The shapes are small enough to work out by
 * hand, save one that stretches over the 32-bit range. Points on a boundary get most of the
 * attention, because the half-open crossing rule gives the opposite sides of a square different
 * answers. The cases share no state; the square built by the helper serves both the point tests
 * and the region tests.
 */
#include "model/geometry/polygon2d.h"
#include "model/geometry/rectangle2d.h"

#include <doctest/doctest.h>

#include <algorithm>

namespace kvtcore::model {
namespace {

// The listed order runs counter-clockwise with y pointing up; reversing it keeps the same outline
// and turns each edge around.
Polygon2D Square(bool clockwise) {
  std::vector<Point2D> v = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  if (clockwise) std::reverse(v.begin(), v.end());
  return Polygon2D(std::move(v));
}

TEST_CASE("a square holds its west and south sides only, in either orientation") {
  struct Case {
    Point2D p;
    bool inside;
  };
  // At (0, 5) the top edge spans x = 0, since 0 <= 0 but 10 > 0, and lies above: one crossing,
  // inside. At (10, 5) both ends of the top edge satisfy x <= 10, so nothing is crossed. At (5,
  // 10) the top edge is not strictly above the point, which leaves it outside.
  const Case cases[] = {
      {{5, 5}, true},   {{0, 5}, true},   {{5, 0}, true},    {{0, 0}, true},
      {{10, 5}, false}, {{5, 10}, false}, {{10, 10}, false}, {{10, 0}, false},
      {{0, 10}, false}, {{-1, 5}, false}, {{5, 11}, false},
  };
  // CrossesAbove picks its comparison by the direction of the edge, so running both orders sends
  // the horizontal edges through both branches.
  for (bool clockwise : {false, true}) {
    const Polygon2D square = Square(clockwise);
    for (const Case& c : cases) {
      CAPTURE(clockwise);
      CAPTURE(c.p.x());
      CAPTURE(c.p.y());
      CHECK(square.ContainsPoint(c.p) == c.inside);
    }
  }
}

TEST_CASE("concave polygons use the even-odd rule") {
  // A U shape: the notch between the arms is outside.
  const Polygon2D u(std::vector<Point2D>{
      {0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}});
  // Above (5, 20) lies just the top of the left arm at y = 30: one crossing. Above (15, 5) lies
  // the floor of the notch at y = 10, again one; from (15, 20) that floor is below and the count
  // is 0.
  CHECK(u.ContainsPoint(Point2D(5, 20)));
  CHECK(u.ContainsPoint(Point2D(25, 20)));
  CHECK(u.ContainsPoint(Point2D(15, 5)));
  CHECK_FALSE(u.ContainsPoint(Point2D(15, 20)));
  // A self-crossing bow tie: the lobes left and right are inside, the gaps above and below not.
  const Polygon2D bow(std::vector<Point2D>{{0, 0}, {20, 20}, {20, 0}, {0, 20}});
  // At x = 2 the diagonals pass at y = 2 and y = 18, so one is above y = 10. At x = 10 both pass
  // at y = 10, so (10, 2) counts two and is outside.
  CHECK(bow.ContainsPoint(Point2D(2, 10)));
  CHECK(bow.ContainsPoint(Point2D(18, 10)));
  CHECK_FALSE(bow.ContainsPoint(Point2D(10, 2)));
}

TEST_CASE("polygons spanning the 32-bit range keep exact answers") {
  // The diagonal runs from corner to corner of the 32-bit square: near its ends the crossing
  // products reach 2^64 and would overflow 64-bit arithmetic.
  constexpr int32_t kMin = -2147483647 - 1, kMax = 2147483647;
  const Polygon2D wide(std::vector<Point2D>{{kMin, kMin}, {kMax, kMin}, {kMax, kMax}});
  // The triangle lies below the line y = x. At x = kMin + 5 the diagonal is at kMin + 5, two units
  // above this point; swapping the offsets puts the point above the diagonal.
  CHECK(wide.ContainsPoint(Point2D(kMin + 5, kMin + 3)));
  CHECK_FALSE(wide.ContainsPoint(Point2D(kMin + 3, kMin + 5)));
  CHECK(wide.ContainsPoint(Point2D(kMax - 3, kMax - 5)));
  CHECK_FALSE(wide.ContainsPoint(Point2D(kMax - 5, kMax - 3)));
  CHECK(wide.ContainsPoint(Point2D(0, kMin + 10)));
  CHECK(wide.ContainsPoint(Point2D(1, 0)));
  CHECK_FALSE(wide.ContainsPoint(Point2D(0, 1)));
}

TEST_CASE("a polygon without vertices holds and meets nothing") {
  const Polygon2D empty(std::vector<Point2D>{});
  CHECK_FALSE(empty.ContainsPoint(Point2D(0, 0)));
  CHECK(empty.LastVertex() == Point2D(0, 0));
  CHECK_FALSE(empty.IsOutOfWorldBounds());
  // The smallest int is spelled as a subtraction because 2147483648 does not fit in an int
  // literal. Even a rectangle over the whole coordinate range must not meet a polygon without
  // points.
  const Rectangle2D everything(-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647);
  CHECK_FALSE(empty.IntersectsRegion2D(everything));
  CHECK_FALSE(everything.IntersectsRegion2D(empty));
}

TEST_CASE("region intersection and containment with shared boundaries") {
  const Polygon2D square = Square(false);
  struct Case {
    Polygon2D other;
    bool intersects, contains;
  };
  // The triangle touching the corner is not contained, although ContainsPoint accepts its three
  // vertices. The diamond's edges run exactly through the square's four corners. For the
  // surrounding polygon no edges meet, so an edge test alone would miss the intersection.
  const Case cases[] = {
      {Polygon2D({{2, 2}, {4, 2}, {4, 4}}), true, true},                   // inside
      {Polygon2D({{0, 0}, {4, 2}, {4, 4}}), true, false},                  // touches a corner
      {Polygon2D({{10, 2}, {20, 2}, {20, 8}, {10, 8}}), true, false},      // shares part of a side
      {Polygon2D({{-5, 5}, {5, -5}, {15, 5}, {5, 15}}), true, false},      // corners poke out
      {Polygon2D({{-5, -5}, {15, -5}, {15, 15}, {-5, 15}}), true, false},  // surrounds it
      {Polygon2D({{11, 0}, {20, 0}, {20, 5}}), false, false},
      {Polygon2D({{12, 9}, {9, 12}, {12, 12}}), false, false},  // boxes meet, shapes do not
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    CAPTURE(i);
    // Intersection must be symmetric and is asked both ways; containment is not, so it is asked
    // one way.
    CHECK(square.IntersectsRegion2D(cases[i].other) == cases[i].intersects);
    CHECK(cases[i].other.IntersectsRegion2D(square) == cases[i].intersects);
    CHECK(square.ContainsRegion2D(cases[i].other) == cases[i].contains);
  }
}

TEST_CASE("rotation about the centre of the bounding box") {
  const std::unique_ptr<Polygon2D> turned =
      Rectangle2D(0, 0, 10, 10).rotateAboutCenter(1.5707963267948966);
  REQUIRE(turned->NumberOfVertices() == 4);
  // A quarter turn maps this square onto itself, so the turn shows only in which corner stands at
  // which index.
  CHECK(turned->VertexAtIndex(0) == Point2D(10, 10));
  CHECK(turned->VertexAtIndex(1) == Point2D(0, 10));
  CHECK(turned->VertexAtIndex(2) == Point2D(0, 0));
  CHECK(turned->VertexAtIndex(3) == Point2D(10, 0));
  // The centre of (0, 0)-(3, 1) is (1, 0), the halves rounded toward zero.
  const std::unique_ptr<Polygon2D> half =
      Polygon2D({{0, 0}, {3, 0}, {3, 1}}).rotateAboutCenter(3.141592653589793);
  // A half turn sends a point to twice the centre minus the point: (0, 0) to (2, 0) and (3, 0) to
  // (-1, 0). With the unrounded centre (1.5, 0.5) the first would land on (3, 1).
  CHECK(half->VertexAtIndex(0) == Point2D(2, 0));
  CHECK(half->VertexAtIndex(1) == Point2D(-1, 0));
}

TEST_CASE("polygon text, bounds and copies") {
  const Polygon2D p({{1, 2}, {3, 4}});
  // StringValue adds the outer brackets; the inner pair comes with the joined vertex list.
  CHECK(p.StringValue() == "[[(1, 2), (3, 4)]]");
  CHECK(p.BoundingBox() == Rectangle2D(1, 2, 3, 4));
  CHECK(p.LastVertex() == Point2D(3, 4));
  CHECK_FALSE(p.IsOutOfWorldBounds());
  CHECK(Polygon2D({{0, 0}, {536870912, 0}}).IsOutOfWorldBounds());
  CHECK(p.Clone()->StringValue() == p.StringValue());
}

}  // namespace
}  // namespace kvtcore::model
