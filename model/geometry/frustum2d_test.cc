/*
 * Exercises the plain and the wrapped camera footprint side by side. The first cases fix corner
 * order and edge rules on the plain shape, then show the wrapped one agreeing with it away from
 * the seam. The later cases move the footprint across the antimeridian and check how edges are
 * split, how points on both sides are found, and that copies keep that split.
 */
#include "model/geometry/frustum2d.h"
#include "model/geometry/polygon2d.h"
#include "model/geometry/wrapped_frustum2d.h"

#include <doctest/doctest.h>

namespace kvtcore::model {
namespace {

// The seam lies at plus and minus this value, and positions past it continue from the other side:
// kHalf + 100 is the same place as -kHalf + 100, a shift of 2^30.
constexpr int32_t kHalf = 536870912;  // 2^29

TEST_CASE("a frustum keeps its corners in outline order") {
  const Frustum2D f({0, 0}, {10, 0}, {0, 10}, {10, 10});
  REQUIRE(f.NumberOfVertices() == 4);
  CHECK(f.VertexAtIndex(0) == Point2D(0, 0));
  CHECK(f.VertexAtIndex(1) == Point2D(10, 0));
  // Corner 2 is the fourth constructor argument and corner 3 the third.
  CHECK(f.VertexAtIndex(2) == Point2D(10, 10));
  CHECK(f.VertexAtIndex(3) == Point2D(0, 10));
  CHECK(f.VertexAtIndex(4) == Point2D(0, 0));
  CHECK(f.LastVertex() == Point2D(0, 10));
  CHECK(f.BoundingBox() == Rectangle2D(0, 0, 10, 10));
  CHECK(f.StringValue() == "[(0, 0), (10, 0), (10, 10), (0, 10)]");
  CHECK(f.Clone()->StringValue() == f.StringValue());
}

TEST_CASE("frustum point and region tests") {
  // A trapezoid, as a tilted camera sees the ground.
  const Frustum2D f({-10, 0}, {10, 0}, {-20, 20}, {20, 20});
  CHECK(f.ContainsPoint(Point2D(0, 10)));
  // The west edge runs from (-10, 0) to (-20, 20), so it lies at x = -19.5 for y = 19, leaving -15
  // inside; for y = 1 it lies at -10.5, leaving -15 outside.
  CHECK(f.ContainsPoint(Point2D(-15, 19)));
  CHECK(f.ContainsPoint(Point2D(0, 0)));  // the south edge is inside
  CHECK_FALSE(f.ContainsPoint(Point2D(-15, 1)));
  // The north edge is outside though the south edge is inside, so footprints stacked along a
  // shared horizontal edge do not both claim its points.
  CHECK_FALSE(f.ContainsPoint(Point2D(0, 20)));
  CHECK_FALSE(f.ContainsPoint(Point2D(30, 10)));

  CHECK(f.ContainsRegion2D(Rectangle2D(-5, 5, 5, 15)));
  CHECK_FALSE(f.ContainsRegion2D(Rectangle2D(-15, 1, 5, 15)));
  CHECK_FALSE(f.ContainsRegion2D(Rectangle2D(100, 100, 105, 105)));
  // The rectangle's corner (15, 15) is inside, as the east edge lies at x = 17.5 there.
  CHECK(f.IntersectsRegion2D(Rectangle2D(15, 15, 30, 30)));
  // This rectangle touches the bounding box at x = -20, but the west edge is at -12.5 for y = 5,
  // so the box alone must not decide.
  CHECK_FALSE(f.IntersectsRegion2D(Rectangle2D(-30, 0, -20, 5)));
}

TEST_CASE("a wrapped frustum within the world answers like its plain frustum") {
  const WrappedFrustum2D w({-10, 0}, {10, 0}, {-20, 20}, {20, 20});
  CHECK_FALSE(w.is_wrapped());
  CHECK(w.NumberOfSegments() == 4);
  CHECK(w.SegmentAtIndex(1).start == Point2D(10, 0));
  CHECK(w.SegmentAtIndex(1).end == Point2D(20, 20));
  CHECK(w.SegmentAtIndex(3).end == Point2D(-10, 0));
  const Frustum2D f({-10, 0}, {10, 0}, {-20, 20}, {20, 20});
  for (const Point2D p : {Point2D(0, 10), Point2D(-15, 19), Point2D(0, 0), Point2D(-15, 1),
                          Point2D(0, 20), Point2D(30, 10)}) {
    CHECK(w.ContainsPoint(p) == f.ContainsPoint(p));
  }
  CHECK(w.UnwrappedBoundingBox() == Rectangle2D(-20, 0, 20, 20));
  CHECK(w.BoundingBox().unwrapped() == Rectangle2D(-20, 0, 20, 20));
  CHECK(w.UnwrappedRegion()->StringValue() == f.StringValue());
}

TEST_CASE("a frustum across the antimeridian is split at the world edges") {
  const WrappedFrustum2D w({kHalf - 100, 0}, {kHalf + 100, 0}, {kHalf - 100, 100},
                           {kHalf + 100, 100});
  CHECK(w.is_wrapped());
  // Four edges, of which the south and the north one are each cut in two at the seam.
  REQUIRE(w.NumberOfSegments() == 6);
  // The cut ends lie one unit beyond the world's edge on either side, at kHalf + 1 and -kHalf - 1.
  const Segment2D expected[] = {
      {{kHalf - 100, 0}, {kHalf + 1, 0}},       {{-kHalf - 1, 0}, {-kHalf + 100, 0}},
      {{-kHalf + 100, 0}, {-kHalf + 100, 100}}, {{-kHalf + 100, 100}, {-kHalf - 1, 100}},
      {{kHalf + 1, 100}, {kHalf - 100, 100}},   {{kHalf - 100, 100}, {kHalf - 100, 0}},
  };
  for (size_t i = 0; i < 6; ++i) {
    CAPTURE(i);
    CHECK(w.SegmentAtIndex(i).start == expected[i].start);
    CHECK(w.SegmentAtIndex(i).end == expected[i].end);
  }
  // 12 units west of the seam; the next point is 12 units east of it.
  CHECK(w.ContainsPoint(Point2D(536870900, 50)));
  CHECK(w.ContainsPoint(Point2D(-536870900, 50)));
  CHECK_FALSE(w.ContainsPoint(Point2D(0, 50)));
  CHECK_FALSE(w.ContainsPoint(Point2D(536870900, 150)));
  // Vertices are the four corners brought into the world, without the cut points that the segments
  // have.
  CHECK(w.VertexAtIndex(1) == Point2D(-kHalf + 100, 0));
  CHECK(w.StringValue() ==
        "[(536870812, 0), (-536870812, 0), (-536870812, 100), (536870812, 100)]");

  // A triangle with corners on both sides of the seam, inside the footprint.
  const Polygon2D across({{kHalf - 50, 10}, {-kHalf + 50, 10}, {-kHalf + 50, 90}});
  CHECK(w.ContainsRegion2D(across));
  CHECK(w.IntersectsRegion2D(across));
  // Overlaps the footprint only in the 10 by 10 square at its north-east corner, so it intersects
  // but is not contained.
  CHECK(w.IntersectsRegion2D(Rectangle2D(-kHalf + 90, 90, -kHalf + 200, 200)));
  CHECK_FALSE(w.IntersectsRegion2D(Rectangle2D(0, 0, 10, 10)));
  CHECK_FALSE(w.ContainsRegion2D(Rectangle2D(-kHalf + 90, 90, -kHalf + 200, 200)));
}

TEST_CASE("a slanted footprint splits each crossing edge at its own height") {
  // A parallelogram rising eastward: its south and north edges cross the seam.
  const WrappedFrustum2D w({kHalf - 100, 0}, {kHalf + 100, 40}, {kHalf - 100, 100},
                           {kHalf + 100, 140});
  REQUIRE(w.is_wrapped());
  // The south edge rises 40 over 200 units and is cut 101 units along: 101 * 40 / 200 = 20.2. Both
  // halves use the one height, so they meet at the seam.
  CHECK(w.SegmentAtIndex(0).end == Point2D(kHalf + 1, 20));  // 20.2 truncated
  CHECK(w.SegmentAtIndex(1).start == Point2D(-kHalf - 1, 20));
  CHECK(w.SegmentAtIndex(3).end == Point2D(-kHalf - 1, 120));  // 120.2 truncated
  CHECK(w.SegmentAtIndex(4).start == Point2D(kHalf + 1, 120));
  // 150 units along, the footprint spans y 30 to 130, so 60 is inside and 20 is not; 50 units
  // along it spans 10 to 110, which puts 15 inside and 5 outside.
  CHECK(w.ContainsPoint(Point2D(-kHalf + 50, 60)));
  CHECK_FALSE(w.ContainsPoint(Point2D(-kHalf + 50, 20)));
  CHECK(w.ContainsPoint(Point2D(kHalf - 50, 15)));
  CHECK_FALSE(w.ContainsPoint(Point2D(kHalf - 50, 5)));
}

TEST_CASE("equality, copies and the shared empty frustum") {
  const WrappedFrustum2D a({kHalf - 100, 0}, {kHalf + 100, 0}, {kHalf - 100, 100},
                           {kHalf + 100, 100});
  const WrappedFrustum2D b = WrappedFrustum2D::MakeFromKVTPoints(
      {kHalf - 100, 0}, {kHalf + 100, 0}, {kHalf - 100, 100}, {kHalf + 100, 100});
  CHECK(a == b);
  CHECK(*a.Clone() == a);
  CHECK(a.Clone()->SegmentAtIndex(4).start == a.SegmentAtIndex(4).start);
  WrappedFrustum2D c({0, 0}, {1, 0}, {0, 1}, {1, 1});
  CHECK(c != a);
  c = a;
  CHECK(c == a);
  // c began as a small unwrapped square, so finding a point past the seam shows that assignment
  // brought the wrapped state along with the corners.
  CHECK(c.ContainsPoint(Point2D(-536870900, 50)));

  const WrappedFrustum2D& empty = WrappedFrustum2D::EmptyWrappedFrustum2D();
  CHECK(&empty == &WrappedFrustum2D::EmptyWrappedFrustum2D());
  CHECK_FALSE(empty.ContainsPoint(Point2D(0, 0)));
  CHECK_FALSE(empty.is_wrapped());
}

}  // namespace
}  // namespace kvtcore::model
