/*
 * Pins the behaviour of the integer rectangle with small hand-checked boxes and a few at the ends
 * of int32_t. The cases cover the two special rectangles, construction, inclusive sides, resizing,
 * segment overlap and the Region2D interface. Expected values are written as whole rectangles and
 * compared with operator==, which looks at both corners exactly as stored.
 */
#include "model/geometry/rectangle2d.h"

#include <doctest/doctest.h>

#include <limits>

namespace kvtcore::model {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST_CASE("the invalid and the zero rectangle") {
  const Rectangle2D invalid = Rectangle2D::InvalidRectangle();
  const Rectangle2D r(1, 2, 4, 6);
  CHECK_FALSE(invalid.ContainsPoint(Point2D(0, 0)));
  // This point passes min.x <= x and y <= max.y even for the invalid rectangle, so it is the other
  // two comparisons that must turn it away.
  CHECK_FALSE(invalid.ContainsPoint(Point2D(kMax, kMin)));
  CHECK_FALSE(invalid.IntersectsRectangle2D(r));
  CHECK_FALSE(r.IntersectsRectangle2D(invalid));
  CHECK(invalid.UnionWithRectangle(r) == r);
  CHECK(r.UnionWithRectangle(invalid) == r);
  CHECK(Rectangle2D(std::vector<Point2D>{}) == invalid);

  const Rectangle2D zero;
  CHECK(zero.ContainsPoint(Point2D(0, 0)));
  CHECK(zero.ContainsPoint(KVTPoint2D{0, 0}));
  CHECK_FALSE(zero.ContainsPoint(Point2D(1, 0)));
  CHECK_FALSE(zero.ContainsPoint(Point2D(0, -1)));
}

TEST_CASE("construction from centres, corners and point lists") {
  CHECK(Rectangle2D(Point2D(5, 5), 2) == Rectangle2D(3, 3, 7, 7));
  CHECK(Rectangle2D(Point2D(kMax, 0), 1) == Rectangle2D(kMax - 1, -1, kMin, 1));  // wraps
  CHECK(Rectangle2D::MakeWithTwoPoints(Point2D(4, 1), Point2D(1, 6)) == Rectangle2D(1, 1, 4, 6));
  CHECK(Rectangle2D(Point2D(4, 1), Point2D(1, 6)).min_point() == Point2D(4, 1));  // unordered
  // The extremes come from different points, x from (-2, 5) and y from (3, -1), so each axis has
  // to be tracked on its own.
  CHECK(Rectangle2D(std::vector<Point2D>{{3, -1}, {-2, 5}, {0, 0}}) == Rectangle2D(-2, -1, 3, 5));
}

TEST_CASE("sides are inclusive; intersections of touching and disjoint rectangles") {
  const Rectangle2D r(0, 0, 10, 10);
  for (const Point2D p : {Point2D(0, 0), Point2D(10, 10), Point2D(0, 10), Point2D(5, 0)}) {
    CHECK(r.ContainsPoint(p));
  }
  CHECK_FALSE(r.ContainsPoint(Point2D(11, 5)));

  const Rectangle2D right(10, 2, 20, 8);  // shares part of the east side
  CHECK(r.IntersectsRectangle2D(right));
  CHECK(r.IntersectionWithRectangle(right) == Rectangle2D(10, 2, 10, 8));  // zero width

  const Rectangle2D far(30, 30, 40, 40);
  CHECK_FALSE(r.IntersectsRectangle2D(far));
  const Rectangle2D none = r.IntersectionWithRectangle(far);
  CHECK(none == Rectangle2D());
  // The result for disjoint boxes holds the origin although far does not, so it can't serve as an
  // empty rectangle.
  CHECK(none.ContainsPoint(Point2D(0, 0)));

  // Only the west and north sides move; y = 12 leaves the south side at 0.
  CHECK(r.UnionWithPoint(Point2D(-3, 12)) == Rectangle2D(-3, 0, 10, 12));
}

TEST_CASE("containment of regions compares bounding boxes") {
  const Rectangle2D r(0, 0, 10, 10);
  CHECK(r.ContainsRegion2D(Rectangle2D(0, 0, 10, 10)));  // the same box, sides shared
  CHECK(r.ContainsRegion2D(Rectangle2D(2, 2, 3, 3)));
  CHECK_FALSE(r.ContainsRegion2D(Rectangle2D(2, 2, 11, 3)));
}

TEST_CASE("expanding and shrinking") {
  CHECK(Rectangle2D(0, 0, 10, 4).ExpandByFactor(0.5f) == Rectangle2D(-5, -2, 15, 6));
  // 0.25 * 10 = 2.5 is cut to 2, and the zero factor leaves y alone.
  CHECK(Rectangle2D(0, 0, 10, 4).ExpandByFactor(0.25f, 0) == Rectangle2D(-2, 0, 12, 4));
  // A negative factor shrinks. -2.5 is truncated toward zero to -2, so x becomes 2..8 and not
  // 3..7.
  CHECK(Rectangle2D(0, 0, 10, 4).ExpandByFactor(-0.25f) == Rectangle2D(2, 1, 8, 3));
  CHECK(Rectangle2D(0, 0, 10, 10).Expand(2, 3) == Rectangle2D(-2, -3, 12, 13));
  CHECK(Rectangle2D(0, 0, 10, 10).Shrink(2) == Rectangle2D(2, 2, 8, 8));
  // An over-shrunk side collapses at max - d.
  CHECK(Rectangle2D(0, 0, 10, 10).Shrink(7) == Rectangle2D(3, 3, 3, 3));
  // With dx = 20 the value max - d would be -10, below the old min, so x collapses at 0 instead; y
  // shrinks normally to 1..9.
  CHECK(Rectangle2D(0, 0, 10, 10).Shrink(20, 1) == Rectangle2D(0, 1, 0, 9));
}

TEST_CASE("segments overlapping a rectangle") {
  const Rectangle2D r(0, 0, 10, 10);
  struct Case {
    Point2D a, b;
    bool overlaps;
  };
  // The segments that overlap with both ends outside are the ones that depend on the side tests,
  // as the end point check can't find them.
  const Case cases[] = {
      {{5, 5}, {50, 50}, true},     // one end inside
      {{-5, 5}, {15, 5}, true},     // straight through
      {{-5, -5}, {0, 0}, true},     // ends on a corner
      {{-5, 11}, {15, 11}, false},  // passes above
      {{11, -5}, {20, 30}, false},  // passes east
      {{-5, 15}, {15, -5}, true},   // across a corner region
  };
  for (const Case& c : cases) {
    CHECK(r.OverlapsLineSegment(c.a, c.b) == c.overlaps);
  }
}

TEST_CASE("vertices, text, hash and copies") {
  const Rectangle2D r(1, 2, 4, 6);
  CHECK(r.NumberOfVertices() == 4);
  CHECK(r.VertexAtIndex(0) == Point2D(4, 2));
  CHECK(r.VertexAtIndex(1) == Point2D(4, 6));
  CHECK(r.VertexAtIndex(2) == Point2D(1, 6));
  CHECK(r.VertexAtIndex(3) == Point2D(1, 2));
  CHECK(r.VertexAtIndex(4) == Point2D(0, 0));
  CHECK(r.LastVertex() == Point2D(1, 2));
  CHECK(r.StringValue() == "(x:1, y:2, w:3, h:4)");
  // The true width, 2^32 - 1, doesn't fit 32 bits and wraps to -1.
  CHECK(Rectangle2D(kMin, 0, kMax, 0).StringValue() == "(x:-2147483648, y:0, w:-1, h:0)");
  // Fixes the exact formula, so a changed hash shows up here even if it would still be consistent.
  CHECK(r.hash() == Point2D(1, 2).hash() + 31 * Point2D(4, 6).hash());
  CHECK(r.BoundingBox() == r);
  // The copy is held as a Region2D, so it is compared through the virtual calls for its box and
  // text.
  const std::unique_ptr<Region2D> copy = r.Clone();
  CHECK(copy->BoundingBox() == r);
  CHECK(copy->StringValue() == r.StringValue());
}

}  // namespace
}  // namespace kvtcore::model
