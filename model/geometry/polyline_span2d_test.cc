/*
 * Exercises spans over local vectors and the polyline that owns its points. The vectors are named
 * variables because a span stores just pointers and must not outlive them. Expected values follow
 * from axis-aligned segments and 3-4-5 triangles, so many lengths compare exactly in float. The
 * last case changes and reassigns the source to show which object holds which points.
 */
#include "corelib/strings/str_cat.h"
#include "model/geometry/polyline2d.h"
#include "model/geometry/polyline_span2d.h"

#include <doctest/doctest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace kvtcore::model {
namespace {

TEST_CASE("a span interpolates along its segments, a joint belonging to the earlier one") {
  const std::vector<Point2D> corner = {{0, 0}, {10, 0}, {10, 10}};
  const PolylineSpan2D span(corner);
  CHECK(span.Length() == 20);
  struct Case {
    float fraction;
    Point2D point;
    float angle;
  };
  // Fractions 2 and -1 are clamped to the ends of the span. At 0.5 the point is the corner, and
  // the angle 0 shows that it belongs to the eastward segment.
  const Case cases[] = {
      {0.5f, {10, 0}, 0}, {0.75f, {10, 5}, 1.5707964f}, {2, {10, 10}, 1.5707964f},
      {-1, {0, 0}, 0},    {0.33f, {6, 0}, 0},  // 6.6 truncated
  };
  for (const Case& c : cases) {
    CAPTURE(c.fraction);
    // No valid angle is negative, so -1 would reveal a missing write.
    float angle = -1;
    CHECK(span.Interpolate(c.fraction, &angle) == c.point);
    CHECK(angle == doctest::Approx(c.angle));
  }
  // A segment running south-west points between pi and 3 pi / 2.
  const std::vector<Point2D> back = {{10, 10}, {0, 0}};
  float angle = 0;
  PolylineSpan2D(back).Interpolate(0.5f, &angle);
  CHECK(angle == doctest::Approx(3.926991f));
  // No points, one point.
  CHECK(PolylineSpan2D().Interpolate(0.5f, &angle) == Point2D(0, 0));
  // The variable still held the south-west angle, so this shows that the angle is cleared before
  // the early return for an empty span.
  CHECK(angle == 0);
  const std::vector<Point2D> one = {{3, 4}};
  CHECK(PolylineSpan2D(one).Interpolate(0.5f) == Point2D(3, 4));
}

TEST_CASE("span measures: bounds, loops, distances and text") {
  const std::vector<Point2D> vertical = {{5, 0}, {5, 10}, {5, 3}};
  const PolylineSpan2D line(vertical);
  CHECK(line.Bounds() == Rectangle2D(5, 0, 5, 10));
  CHECK(line.Bounds() == Rectangle2D(5, 0, 5, 10));  // recomputed: no width
  CHECK_FALSE(line.IsLoop());
  const std::vector<Point2D> ring = {{0, 0}, {4, 0}, {4, 3}, {0, 0}};
  const PolylineSpan2D loop(ring);
  CHECK(loop.IsLoop());
  CHECK(loop.Length() == 12);
  // The nearest segment is the bottom one, 2 units away; the result is squared.
  CHECK(loop.DistanceSquared(Point2D(2, -2)) == 4);
  CHECK(loop.Distance(Point2D(6, 3)) == 2);
  CHECK(PolylineSpan2D().DistanceSquared(Point2D(1, 1)) == -FLT_MAX);
  const std::vector<Point2D> one = {{3, 4}};
  CHECK(PolylineSpan2D(one).DistanceSquared(Point2D(0, 0)) == 25);
  // The sides measure 4, 3 and 5, summed in order from the first point.
  CHECK(loop.DistancesAlongPoints() == std::vector<float>{0, 4, 7, 12});
  const std::vector<float> meters = loop.MetersAlongPoints();
  REQUIRE(meters.size() == 4);
  CHECK(meters[3] == doctest::Approx(12 / KVTPoint2DWorldUnitsPerMeter(0)).epsilon(1e-4));
  CHECK(loop.StringValue() == "{(0, 0), (4, 0), (4, 3), (0, 0)}");
  CHECK(KVTx_corex::StrCat("line ", line) == "line {(5, 0), (5, 10), (5, 3)}");
  // Across the seam the distance along points goes the short way.
  const std::vector<Point2D> seam = {{536870900, 0}, {-536870900, 0}};
  // The direct way is 1073741800 units; the world is 2^30 = 1073741824 wide, which leaves 24
  // across the seam.
  CHECK(PolylineSpan2D(seam).DistancesAlongPoints()[1] == 24);
}

TEST_CASE("an owning polyline points its span at its own copy") {
  std::vector<Point2D> source = {{0, 0}, {3, 4}};
  Polyline2D owned{PolylineSpan2D(source)};
  source[1] = Point2D(100, 100);
  // The length is still that of (0, 0) to (3, 4), although the source has changed. This call also
  // fills the cache, so the larger length after the assignment below shows that assigning forgets
  // it.
  CHECK(owned.Length() == 5);
  Polyline2D copy = owned;
  owned = PolylineSpan2D(source);
  CHECK(copy[1] == Point2D(3, 4));
  CHECK(owned.Length() == doctest::Approx(141.42136f));
  // Assigning a view of its own points keeps them.
  owned = PolylineSpan2D(owned.begin() + 1, owned.end());
  // The view started at the second of two points, so one is left.
  CHECK(owned.size() == 1);
  CHECK(owned[0] == Point2D(100, 100));
  Polyline2D moved = std::move(copy);
  CHECK(moved.Length() == 5);
  // The moved-to polyline must view its own vector; the base class is built empty and attached
  // after the points have moved.
  CHECK(moved.begin() == moved.points().data());
}

}  // namespace
}  // namespace kvtcore::model
