/*
 * Checks the coordinate rectangle functions on hand-worked degrees, then the conversion from world
 * rectangles, and finally the scale between metres, degrees and fixed-point integers. Expected
 * values are exact where the arithmetic has small whole results and approximate where a projection
 * or a trigonometric function is involved. Both rectangle tests include one that crosses the
 * antimeridian, since that is where wrapped and plain longitudes give different answers.
 */
#include "model/geometry/kvt_point2d.h"
#include "model/geometry/wrapped_rectangle2d.h"
#include "renderer/meters_and_degrees.h"
#include "renderer/utils/coordinate_rectangle.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>

namespace {

TEST_CASE("a rectangle holds coordinates across the antimeridian") {
  // Covers latitudes 0 to 20 and longitudes 177 to 181, the last of which wraps to -179.
  const KVTCoordinateRectangle seam = KVTCoordinateRectangleMakeCenterSpan(10, 179, 20, 4);
  const KVTCoordinateRectangle plain = KVTCoordinateRectangleMakeCenterSpan(0, 0, 10, 10);
  struct Case {
    KVTCoordinateRectangle r;
    KVTCoordinate c;
    bool expected;
  };
  const Case cases[] = {
      {seam, {10, -179}, true},   {seam, {10, 181}, true},  // the coordinate is wrapped too
      {seam, {10, 170}, false},   {seam, {0, 177}, true},   // both edges are inclusive
      {seam, {-0.1, 179}, false}, {plain, {5, -5}, true},  {plain, {5, 5.1}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.c.latitude);
    CAPTURE(c.c.longitude);
    CHECK(KVTCoordinateRectangleContainsCoordinate(c.r, c.c) == c.expected);
  }
  // The two-rectangle tests compare plain intervals.
  const KVTCoordinateRectangle inner = KVTCoordinateRectangleMakeCenterSpan(1, 1, 2, 2);
  // Longitudes 5 to 15. They share just the edge at 5 with the plain rectangle, which ends there,
  // and miss the inner one, which ends at 2.
  const KVTCoordinateRectangle beside = KVTCoordinateRectangleMakeCenterSpan(0, 10, 2, 10);
  CHECK(KVTCoordinateRectangleContainsCoordinateRectangle(plain, inner));
  CHECK_FALSE(KVTCoordinateRectangleContainsCoordinateRectangle(inner, plain));
  CHECK(KVTCoordinateRectanglesIntersect(plain, beside));  // touching at longitude 5
  CHECK_FALSE(KVTCoordinateRectanglesIntersect(inner, beside));

  // The corners are deliberately mixed: latitudes -2 to 4 give centre 1 and span 6, longitudes -3
  // to 5 give centre 1 and span 8.
  const KVTCoordinateRectangle b = KVTCoordinateRectangleFromBoundingCoords(4, -3, -2, 5);
  CHECK(b.center.latitude == 1);
  CHECK(b.center.longitude == 1);
  CHECK(b.span.latitude == 6);
  CHECK(b.span.longitude == 8);
  CHECK(KVTCoordinateRectangleLow(b).latitude == -2);
  CHECK(KVTCoordinateRectangleHigh(b).longitude == 5);
  CHECK(KVTCoordinateRectangleIsEmpty(KVTCoordinateRectangleMakeCenterSpan(0, 0, 0, 0)));
  CHECK_FALSE(KVTCoordinateRectangleIsValid(kKVTCoordinateRectangleInvalid));
  // An invalid rectangle must yield the invalid coordinate itself, not a number computed from its
  // components.
  const KVTCoordinate low = KVTCoordinateRectangleLow(kKVTCoordinateRectangleInvalid);
  CHECK(low.latitude == kKVTCoordinateInvalid.latitude);
  CHECK(low.longitude == kKVTCoordinateInvalid.longitude);
}

TEST_CASE("a world rectangle becomes a centre and a span") {
  using kvtcore::model::Point2D;
  using kvtcore::model::Rectangle2D;
  using kvtcore::model::WrappedRectangle2D;
  const Point2D sw = Point2D::MakeWithLatLong(-10, 20), ne = Point2D::MakeWithLatLong(30, 50);
  const KVTCoordinateRectangle r =
      KVTCoordinateRectangleMakeFromWrappedRectangle2D(WrappedRectangle2D(Rectangle2D(sw, ne)));
  CHECK(r.center.latitude == doctest::Approx(10));  // the mean, not the Mercator midpoint
  CHECK(r.center.longitude == doctest::Approx(35));
  CHECK(r.span.latitude == doctest::Approx(40));
  CHECK(r.span.longitude == doctest::Approx(30));
  // From longitude 170 east across the seam to -170.
  const Point2D west = Point2D::MakeWithLatLong(0, 170);
  // The world is 2^30 units wide. Moving the eastern corner one world further puts it to the right
  // of the western one, so the rectangle runs 20 degrees east across the seam instead of 340
  // degrees back.
  const Point2D east(Point2D::MakeWithLatLong(10, -170).x() + (1 << 30),
                     Point2D::MakeWithLatLong(10, -170).y());
  const KVTCoordinateRectangle seam =
      KVTCoordinateRectangleMakeFromWrappedRectangle2D(WrappedRectangle2D(Rectangle2D(west, east)));
  // The midpoint lies on the seam, where rounding may give a longitude near 180 or near -180, so
  // the sign is ignored.
  CHECK(std::abs(seam.center.longitude) == doctest::Approx(180));
  CHECK(seam.span.longitude == doctest::Approx(20));
}

TEST_CASE("metres in degrees and degrees in fixed point") {
  const KVTCoordinate equator = KVTDegreesPerMeter(0);
  // With a radius of 6371010 m the equator measures about 40030237 m, and 360 degrees divided by
  // that is 8.9932e-6.
  CHECK(equator.latitude == doctest::Approx(8.99320e-6).epsilon(1e-5));
  CHECK(equator.longitude == equator.latitude);
  // The cosine of 60 degrees is one half, so a metre along that parallel spans twice as many
  // degrees of longitude as at the equator.
  CHECK(KVTDegreesPerMeter(60).longitude == doctest::Approx(2 * equator.latitude));
  // Parallels shrink to a point at the pole, where degrees of longitude per metre have no finite
  // value. Latitudes at or beyond it give the invalid coordinate.
  const KVTCoordinate pole = KVTDegreesPerMeter(90);
  CHECK(pole.latitude == kKVTCoordinateInvalid.latitude);
  CHECK(KVTDegreesPerMeter(-95).longitude == kKVTCoordinateInvalid.longitude);
  // 2^30 units around the equator come to about 26.8 units per metre.
  CHECK(KVTWorldUnitsPerMeter(0) == doctest::Approx(1073741824.0 / (2 * M_PI * 6371010.0)));

  struct Case {
    double degrees;
    int32_t e6;
    int32_t e7;
  };
  // The 2^-15 case tells rounding to nearest from its neighbours: -30.5176 becoming -31 rules out
  // truncation, and -305.176 becoming -305 rules out rounding down. Degrees too large for 32 bits
  // saturate at either end.
  const Case cases[] = {
      {-1.5, -1500000, -15000000},
      {1.5, 1500000, 15000000},
      {-3.0517578125e-05, -31, -305},  // 2^-15: -30.5176 E6, not -30
      {-122.25, -122250000, -1222500000},
      {1e10, 2147483647, 2147483647},
      {-1e10, -2147483647 - 1, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.degrees);
    CHECK(KVTDegreesToE6(c.degrees) == c.e6);
    CHECK(KVTDegreesToE7(c.degrees) == c.e7);
  }
}

}  // namespace
