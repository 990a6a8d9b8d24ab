/*
 * Pins down the edge cases of the map core's integer geometry, from predicates on single segments
 * up to polygons, rectangles, composites and bounds. Tables of small cases drive the two
 * predicates; the shapes are then checked where the inclusive and half-open rules give different
 * answers. Coordinates at INT_MIN and INT_MAX are there because the difference of two of them, up
 * to 2^32 - 1, does not fit in an int.
 */
#include "maps/shared/vuvizar/core/composite_collidable.h"
#include "maps/shared/vuvizar/core/point_util.h"
#include "maps/shared/vuvizar/core/polygon.h"
#include "maps/shared/vuvizar/core/rectangle.h"

#include <doctest/doctest.h>

#include <climits>
#include <memory>
#include <vector>

namespace vuvizar {
namespace {

using P = KVTx_lumen::math::TVec2<int>;
using Util = PointUtil<P>;

TEST_CASE("segments intersect when they share a point, touching and collinear included") {
  // Segment a-b against segment c-d; a segment with equal ends stands for a point.
  struct Case {
    P a, b, c, d;
    bool expected;
  };
  const Case cases[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},   // proper crossing
      {{0, 0}, {10, 0}, {10, 0}, {20, 5}, true},    // shared end point
      {{0, 0}, {10, 0}, {5, 0}, {5, 7}, true},      // end point on the other segment
      {{0, 0}, {10, 0}, {11, -1}, {11, 1}, false},  // short of the end
      {{0, 0}, {10, 0}, {10, 0}, {20, 0}, true},    // collinear, touching ends
      {{0, 0}, {10, 0}, {11, 0}, {20, 0}, false},   // collinear, apart
      {{0, 0}, {10, 0}, {2, 0}, {4, 0}, true},      // collinear, one inside the other
      {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false},    // parallel, distinct
      {{3, 0}, {3, 0}, {0, 0}, {10, 0}, true},      // a point on the segment
      {{3, 1}, {3, 1}, {0, 0}, {10, 0}, false},     // a point off it, though over it
      {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, true},
      {{INT_MIN, 0}, {INT_MAX, 0}, {INT_MIN, 1}, {INT_MAX, 1}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.a.x);
    CAPTURE(c.c.x);
    CHECK(Util::SegmentsIntersect(c.a, c.b, c.c, c.d) == c.expected);
    // The same pair in the other order: the answer must not depend on which segment comes first.
    CHECK(Util::SegmentsIntersect(c.c, c.d, c.a, c.b) == c.expected);
  }
}

TEST_CASE("an edge crosses above a point only within its half-open x span") {
  struct Case {
    P a, b, p;
    bool expected;
  };
  // The half-open span lets two edges that share a vertex count once for a point straight below
  // it, which a parity count of crossings relies on.
  const Case cases[] = {
      {{0, 10}, {10, 10}, {5, 5}, true},
      {{0, 10}, {10, 10}, {0, 5}, true},    // the span includes its west end
      {{0, 10}, {10, 10}, {10, 5}, false},  // and excludes its east end
      {{10, 10}, {0, 10}, {5, 5}, true},    // either direction
      {{0, 10}, {10, 10}, {5, 10}, false},  // on the edge: not strictly above
      {{0, 0}, {10, 10}, {5, 4}, true},
      {{0, 0}, {10, 10}, {5, 6}, false},
      {{INT_MIN, INT_MAX}, {INT_MAX, INT_MAX}, {0, 0}, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.p.x);
    CAPTURE(c.p.y);
    CHECK(Util::CrossesAbove(c.a, c.b, c.p) == c.expected);
  }
}

TEST_CASE("polygons hold points by the crossing rule, rectangles inclusively") {
  // For (0, 5) only the top edge counts: it lies above, and its span [0, 10) holds x = 0. One
  // crossing is odd, so the point is inside. At x = 10 that span has ended, no edge counts, and
  // the point is outside. The vertical sides have empty spans.
  const Polygon<P> square({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  CHECK(square.ContainsPoint({0, 5}));
  CHECK(square.ContainsPoint({5, 5}));
  CHECK_FALSE(square.ContainsPoint({10, 5}));
  CHECK_FALSE(square.ContainsPoint({11, 5}));
  CHECK_FALSE(Polygon<P>().ContainsPoint({0, 0}));

  const Rectangle<P> box({0, 0}, {10, 10});
  CHECK(box.ContainsPoint({10, 5}));
  CHECK(box.ContainsPoint({0, 0}));
  CHECK_FALSE(box.ContainsPoint({11, 5}));
  CHECK(box.VertexAtIndex(0) == P{10, 0});
  CHECK(box.VertexAtIndex(2) == P{0, 10});
  // Index 4 is past the four corners and gives the last one, (0, 0); wrapping round would give
  // (10, 0).
  CHECK(box.VertexAtIndex(4) == P{0, 0});
  CHECK(box.LastVertex() == P{0, 0});
  // A rectangle holds itself although all its edges coincide, unlike the general region rule
  // checked next.
  CHECK(box.ContainsRegion(box));
  // A polygon contains no region whose edge runs along its own.
  CHECK_FALSE(square.ContainsRegion(square));
  CHECK(square.ContainsRegion(Polygon<P>({{2, 2}, {8, 2}, {5, 8}})));
}

TEST_CASE("regions that touch intersect") {
  const Rectangle<P> a({0, 0}, {10, 10});
  // The first pair shares the side x = 10, the second only the corner (10, 10); the third is one
  // unit apart.
  CHECK(a.IntersectsRegion(Rectangle<P>({10, 0}, {20, 10})));
  CHECK(a.IntersectsRegion(Rectangle<P>({10, 10}, {20, 20})));
  CHECK_FALSE(a.IntersectsRegion(Rectangle<P>({11, 0}, {20, 10})));
  // Neither holds the other's last vertex; only the edges meet.
  const Polygon<P> cross({{-5, 4}, {15, 4}, {15, 6}, {-5, 6}});
  // The last vertices are (0, 0) for the box and (-5, 6) for the cross, each outside the other
  // shape, so this result rests on the edge test, in both directions.
  CHECK(a.IntersectsRegion(cross));
  CHECK(cross.IntersectsRegion(a));
}

TEST_CASE("a composite meets what some member meets, within the union of their boxes") {
  std::vector<std::unique_ptr<Collidable<P>>> members;
  members.push_back(std::make_unique<Rectangle<P>>(P{0, 0}, P{10, 10}));
  members.push_back(std::make_unique<Rectangle<P>>(P{20, 20}, P{30, 30}));
  const CompositeCollidable<P> composite(std::move(members));
  CHECK(composite.BoundingBox() == Bounds<P>{{0, 0}, {30, 30}});
  struct Case {
    P point;
    bool contained;
  };
  // The gap between the members lies inside the union box and holds nothing.
  for (const Case& c :
       {Case{{5, 5}, true}, Case{{30, 30}, true}, Case{{15, 15}, false}, Case{{31, 0}, false}}) {
    CAPTURE(c.point.x);
    CHECK(composite.ContainsPoint(c.point) == c.contained);
  }
  // Touches the first member at the single corner (10, 10).
  CHECK(composite.IntersectsRegion(Rectangle<P>({10, 10}, {12, 12})));
  // Lies wholly inside the union box, so only the tests against the members can turn it down.
  CHECK_FALSE(composite.IntersectsRegion(Rectangle<P>({12, 12}, {18, 18})));

  const CompositeCollidable<P> empty({});
  // The box of no members is inverted, minimum above maximum, so that a union with a real box
  // gives that box back.
  CHECK(empty.BoundingBox() == Bounds<P>{{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}});
  CHECK_FALSE(empty.ContainsPoint({0, 0}));
  CHECK_FALSE(empty.IntersectsRegion(Rectangle<P>({INT_MIN, INT_MIN}, {INT_MAX, INT_MAX})));
}

TEST_CASE("regions out of the world square and empty bounds") {
  // 536870912 is 2^29, the first coordinate outside; -2^29 and 2^29 - 1 on the next line are the
  // outermost ones inside.
  CHECK(Rectangle<P>({0, 0}, {536870912, 5}).IsOutOfWorldBounds());
  CHECK_FALSE(Rectangle<P>({-536870912, 0}, {536870911, 5}).IsOutOfWorldBounds());
  CHECK(Polygon<P>({{0, -536870913}}).IsOutOfWorldBounds());
  CHECK_FALSE(Polygon<P>().IsOutOfWorldBounds());
  const std::vector<P> none;
  CHECK(Bounds<P>::FromPoints(none.begin(), none.end()) == Bounds<P>{});
}

}  // namespace
}  // namespace vuvizar
