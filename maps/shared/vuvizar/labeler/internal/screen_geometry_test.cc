// The edge rules of the screen-space shapes the placement engine tests labels with (view
// pixels as floats): touching labels collide, a label on the viewport's edge is inside.

#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/point_util.h"
#include "maps/shared/vuvizar/core/polygon.h"
#include "maps/shared/vuvizar/core/rectangle.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vuvizar {
namespace {

using V = KVTx_lumen::math::TVec2<float>;
using Rect = Rectangle<V>;
using Poly = Polygon<V>;

Poly Square() {
  return Poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
}

TEST_CASE("rectangles that touch intersect; a gap of a thousandth does not") {
  const Rect a({0, 0}, {10, 10});
  CHECK(a.IntersectsRegion(Rect({10, 0}, {20, 10})));
  CHECK(a.IntersectsRegion(Rect({10, 10}, {20, 20})));  // a corner
  CHECK_FALSE(a.IntersectsRegion(Rect({10.001f, 0}, {20, 10})));
  // Crossing without holding each other's last corner: only the edge test sees it.
  CHECK(Rect({4, -5}, {6, 15}).IntersectsRegion(Rect({-5, 4}, {15, 6})));
  CHECK(a.ContainsRegion(a));
  CHECK(a.VertexAtIndex(0) == V{10, 0});
  CHECK(a.VertexAtIndex(4) == V{0, 0});
  CHECK(a.LastVertex() == V{0, 0});
}

TEST_CASE("polygon containment: each edge covers min <= x < max of its ends") {
  const Poly square = Square();
  CHECK(square.ContainsPoint({0, 5}));
  CHECK_FALSE(square.ContainsPoint({10, 5}));  // inside the bounds, outside by the rule
  CHECK(square.ContainsPoint({5, 5}));
  CHECK_FALSE(square.ContainsPoint({std::nanf(""), 5}));
  CHECK_FALSE(Poly().ContainsPoint({0, 0}));
  // The base containment refuses a region whose edges meet this one's.
  CHECK_FALSE(square.ContainsRegion(Square()));
  CHECK(square.ContainsRegion(Poly({{2, 2}, {8, 2}, {8, 8}})));
  CHECK(square.IntersectsRegion(Rect({9, 9}, {12, 12})));
}

TEST_CASE("segments: touching collinear ends meet, parallel lines do not") {
  using P = PointUtil<V>;
  CHECK(P::SegmentsIntersect({0, 0}, {1, 0}, {1, 0}, {2, 0}));  // collinear, end to end
  CHECK_FALSE(P::SegmentsIntersect({0, 0}, {1, 0}, {1.5f, 0}, {2, 0}));
  CHECK(P::SegmentsIntersect({0, 0}, {4, 0}, {1, 0}, {2, 0}));  // one holds the other
  CHECK(P::SegmentsIntersect({1, 0}, {2, 0}, {0, 0}, {4, 0}));
  CHECK_FALSE(P::SegmentsIntersect({0, 0}, {1, 0}, {0, 1}, {1, 1}));  // parallel
  CHECK(P::SegmentsIntersect({0, 0}, {2, 2}, {0, 2}, {2, 0}));        // a cross
  CHECK(P::SegmentsIntersect({0, 0}, {2, 0}, {1, 0}, {1, 5}));        // a T
  CHECK(P::SegmentsIntersect({1, 0}, {1, 0}, {0, 0}, {2, 0}));        // a point on a segment
  CHECK_FALSE(P::SegmentsIntersect({3, 0}, {3, 0}, {0, 0}, {2, 0}));
}

TEST_CASE("world bounds and the bounds of no points") {
  const float below = std::nextafter(536870912.0f, 0.0f);
  CHECK(Rect({0, 0}, {536870912.0f, 1}).IsOutOfWorldBounds());
  CHECK_FALSE(Rect({0, 0}, {below, 1}).IsOutOfWorldBounds());
  CHECK(Rect({-536870912.0f * 1.0001f, 0}, {0, 1}).IsOutOfWorldBounds());
  CHECK_FALSE(Rect({std::nanf(""), 0}, {1, 1}).IsOutOfWorldBounds());
  const std::vector<V> none;
  const Bounds<V> empty = Bounds<V>::FromPoints(none.begin(), none.end());
  CHECK(empty.min == V{0, 0});
  CHECK(empty.max == V{0, 0});
  const V pts[] = {{3, -1}, {-2, 4}};
  const Bounds<V> b = Bounds<V>::FromPoints(std::begin(pts), std::end(pts));
  CHECK(b.min == V{-2, -1});
  CHECK(b.max == V{3, 4});
}

}  // namespace
}  // namespace vuvizar
