/*
 * Pins the integer world-point functions to exact results, from projecting degrees to world units
 * and back, through wrapping, arithmetic and geometry, to hashing and text. Each test case stands
 * alone: literal points go straight into the free functions, and no state passes between cases.
 * Tables of inputs and results cover the edge values, with CAPTURE naming the failing row where a
 * loop would otherwise hide it. The last test runs the Point2D class on similar inputs and holds
 * it to the same answers as the free functions.
 */
#include "model/geometry/kvt_point2d.h"
#include "model/geometry/point2d.h"
#include "model/geometry/point_util2d.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>

namespace kvtcore::model {
namespace kvt_geometry_kvt_point2d_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
// Half the world's width, 2^29: x is inside the world from -kHalf up to kHalf - 1, so a full turn
// is 2 * kHalf = 2^30 units. 3 * kHalf still fits in an int32_t, but 4 * kHalf would overflow.
constexpr int32_t kHalf = 536870912;

// Taking KVTPoint2D parameters lets the checks pass braced literals, and the enclosing parentheses
// keep their commas from splitting the CHECK macro's arguments.
bool Same(KVTPoint2D a, KVTPoint2D b) {
  return KVTPoint2DsAreEqual(a, b);
}

TEST_CASE("projection of latitude and longitude, with poles and bad input saturating") {
  struct Case {
    double latitude, longitude;
    KVTPoint2D point;
  };
  const Case cases[] = {
      {45, 90, {268435456, 150619095}},
      {0, 0, {0, 0}},
      {0, 180, {kHalf, 0}},  // one unit east of the world square
      {0, -180, {-kHalf, 0}},
      {90, 0, {0, kMax}},
      {-90, 0, {0, kMin}},  // the logarithm of zero
      {kNaN, kNaN, {kMin, kMin}},
      {0, kInf, {kMax, 0}},
      {kInf, -kInf, {kMin, kMin}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.latitude);
    CAPTURE(c.longitude);
    const KVTPoint2D p = KVTPoint2DMakeWithLatLong(c.latitude, c.longitude);
    // The components are compared one by one so that a failure prints the numbers, which Same
    // would reduce to false.
    CHECK(p.x == c.point.x);
    CHECK(p.y == c.point.y);
  }
  // E7 values are degrees times 10^7, so this is the first row of the table again, 45 and 90
  // degrees, and must land on the same point.
  CHECK(Same(KVTPoint2DMakeWithLatLongE7(450000000, 900000000), {268435456, 150619095}));
}

TEST_CASE("invalid coordinates project to the origin") {
  // One invalid component is enough here: the good 45 or 90 beside it does not survive into the
  // point.
  CHECK(Same(KVTPoint2DMakeWithCoordinate({45, kKVTCoordinateInvalid.longitude}), {0, 0}));
  CHECK(Same(KVTPoint2DMakeWithCoordinate({kKVTCoordinateInvalid.latitude, 90}), {0, 0}));
  CHECK(Same(KVTPoint2DMakeWithCoordinate({45, 90}), {268435456, 150619095}));
  // The location marker counts only when both components match it.
  CHECK(Same(KVTPoint2DMakeWithCLCoordinate(kLocationCoordinate2DInvalid), {0, 0}));
  CHECK(Same(KVTPoint2DMakeWithCLCoordinate({0, -180}), {-kHalf, 0}));
}

TEST_CASE("inverse projection") {
  CHECK(KVTPoint2DLongitude({kHalf, 0}) == 180);
  CHECK(KVTPoint2DLongitude({-kHalf, 0}) == -180);
  // x is 805306368, and 805306368 * 360 / 2^30 = 270 degrees, which wraps to 270 - 360 = -90. The
  // two checks above show that 180 and -180 are both left as they are.
  CHECK(KVTPoint2DLongitude({kHalf + kHalf / 2, 0}) == -90);  // wrapped
  CHECK(KVTPoint2DLongitudeWithoutWrap({kHalf + kHalf / 2, 0}) == 270);
  CHECK(KVTPoint2DLongitudeE7({kHalf, 0}) == 1800000000);
  CHECK(KVTPoint2DLatitude({0, kHalf}) == doctest::Approx(85.05112877980659).epsilon(1e-15));

  const KVTPoint2D p = KVTPoint2DMakeWithLatLong(45, 90);
  const KVTCoordinate c = KVTPoint2DToCoordinate(p);
  // Latitude comes back only approximately because y was reduced to a whole unit. Longitude can be
  // compared exactly, since 90 degrees is exactly 2^28 units.
  CHECK(c.latitude == doctest::Approx(45).epsilon(1e-8));  // one unit is ~3e-7 degrees
  CHECK(c.longitude == 90);
  CHECK(KVTPoint2DLatitudeE5(p) == 4500000);
  CHECK(KVTPoint2DLongitudeE6(p) == 90000000);
  const auto cl = KVTPoint2DToCLCoordinate(p);
  CHECK(cl.latitude == c.latitude);
  CHECK(cl.longitude == c.longitude);
}

TEST_CASE("x wraps into the world for every 32-bit value; y clamps on request") {
  struct Case {
    int32_t x, wrapped;
  };
  // Wrapping moves x by whole worlds of 2^30 units into [-kHalf, kHalf). The extremes need two of
  // them: kMax = 2^31 - 1 goes to -1, and kMin = -2^31 goes to 0.
  const Case cases[] = {{kHalf, -kHalf},
                        {-kHalf - 1, kHalf - 1},
                        {kHalf - 1, kHalf - 1},
                        {-kHalf, -kHalf},
                        {kMax, -1},
                        {kMin, 0},
                        {3 * kHalf + 5, -kHalf + 5}};
  for (const Case& c : cases) {
    CAPTURE(c.x);
    CHECK(Same(KVTPoint2DWrapX({c.x, 7}), {c.wrapped, 7}));
  }
  // The upper edge is exclusive, so y clamps to kHalf - 1, while the lower edge -kHalf belongs to
  // the world.
  CHECK(Same(KVTPoint2DWrapXAndClampY({kHalf, kHalf}), {-kHalf, kHalf - 1}));
  CHECK(Same(KVTPoint2DWrapXAndClampY({0, kMin}), {0, -kHalf}));

  CHECK(KVTPoint2DIsOutOfWorldBounds({kHalf, 0}));
  CHECK(KVTPoint2DIsOutOfWorldBounds({0, -kHalf - 1}));
  CHECK_FALSE(KVTPoint2DIsOutOfWorldBounds({-kHalf, kHalf - 1}));
}

TEST_CASE("component arithmetic wraps, float scaling truncates and saturates") {
  CHECK(Same(KVTPoint2DAdd({kMax, 1}, {1, 2}), {kMin, 3}));
  CHECK(Same(KVTPoint2DSubtract({kMin, 0}, {1, 0}), {kMax, 0}));
  // The products are 25.5 and -25.5; truncation goes toward zero, where rounding down would give
  // -26 for y.
  CHECK(Same(KVTPoint2DMultiply({10, -10}, 2.55f), {25, -25}));
  CHECK(Same(KVTPoint2DMultiply({1 << 30, -(1 << 30)}, 4), {kMax, kMin}));
  // NaN becomes 0 when scaling, unlike in the projection, where it saturates to kMin.
  CHECK(Same(KVTPoint2DMultiply({5, 5}, std::nanf("")), {0, 0}));
  CHECK(Same(KVTPoint2DDivide({10, 0}, 0), {kMax, 0}));  // 10/0 is infinite, 0/0 NaN
  CHECK(Same(KVTPoint2DInterpolate({0, 0}, {10, 21}, 0.25f), {2, 5}));
  // The difference wraps: from kMax one step east lands on kMin.
  CHECK(Same(KVTPoint2DInterpolate({kMax, 0}, {kMin, 0}, 1), {kMin, 0}));

  // Components become floats before the products: 2^24 + 1 is not a float.
  CHECK(KVTPoint2DNormSquared({16777217, 0}) == 281474976710656.0f);
  CHECK(KVTPoint2DNorm({3, 4}) == 5);
  CHECK(KVTPoint2DDotProduct({1, 2}, {3, 4}) == 11);
  CHECK(KVTPoint2DCrossProduct({1, 0}, {0, 1}) == 1);
}

TEST_CASE("orientation is exact where a float evaluation gives 0") {
  CHECK(KVTPoint2DSign({0, 0}, {1, 0}, {0, 1}) == 1);
  CHECK(KVTPoint2DSign({0, 0}, {0, 1}, {1, 0}) == -1);
  CHECK(KVTPoint2DSign({0, 0}, {5, 5}, {-3, -3}) == 0);
  // 2^27 + 2 and 2^27 + 1 round to the same float: the float form sees collinear points.
  const KVTPoint2D a = {0, 0}, b = {(1 << 26) + 1, 1 << 26}, c = {(1 << 27) + 2, (1 << 27) + 1};
  // The exact cross product is (2^26 + 1)(2^27 + 1) - 2^26(2^27 + 2) = 2^26 + 1, so the turn is
  // counter-clockwise. As floats, b and c both fall on the diagonal x = y, which is why the next
  // check gets 0.
  CHECK(KVTPoint2DSign(a, b, c) == 1);
  CHECK(PointUtil2D::Sign(a, b, c) == 0);
}

TEST_CASE("distances, and the shorter way around the world") {
  const KVTPoint2D west = {-536870000, 0}, east = {536870000, 0};
  // The direct gap is 1073740000 units, so the way across the world's edge is 2^30 - 1073740000 =
  // 1824.
  CHECK(KVTPoint2DShortestDistance(west, east) == 1824);
  CHECK(KVTPoint2DDistance(west, east) == 1073740032);  // 1073740000 as a float
  CHECK(KVTPoint2DDistanceSquared({0, 0}, {3, 4}) == 25);
  CHECK(KVTPoint2DShortestDistance({0, 0}, {3, 4}) == 5);

  CHECK(KVTPoint2DWorldUnitsPerMeter(0) == doctest::Approx(26.823269606248914));
  // A metre covers 1 / cos(latitude) times as many units as at the equator, and cos 60 is one
  // half, hence the factor of 2.
  CHECK(KVTPoint2DWorldUnitsPerMeter(60) == doctest::Approx(2 * 26.823269606248914));
  CHECK(KVTPoint2DShortestDistanceMeters({0, 0}, {26823, 0}) ==
        doctest::Approx(26823 / 26.823269606248914));
  CHECK(KVTPoint2DMetersToWorldUnits({0, 0}, 1000) == 26823);
  CHECK(KVTPoint2DMetersToWorldUnits({0, 0}, -1e300) == kMin);
  CHECK(KVTPoint2DMetersToWorldUnits({0, 0}, kNaN) == 0);
}

TEST_CASE("interpolation the shorter way wraps x and leaves y alone") {
  // The short way is 1824 units east, so halfway is 536870000 + 912 = kHalf, which wraps to
  // -kHalf.
  CHECK(Same(KVTPoint2DInterpolateShortest({536870000, 0}, {-536870000, 0}, 0.5f), {-kHalf, 0}));
  CHECK(Same(KVTPoint2DInterpolateShortest({0, 0}, {10, 20}, 0.5f), {5, 10}));
  // The y difference is exactly one world width, so wrapping y like x would reduce it to 0 and
  // leave the result at kHalf.
  CHECK(Same(KVTPoint2DInterpolateShortest({0, kHalf}, {0, 3 * kHalf}, 1), {0, 3 * kHalf}));
}

TEST_CASE("feet on lines and segments") {
  struct Case {
    KVTPoint2D p, a, b;
    bool clamp;
    KVTPoint2D foot;
  };
  // The foot lies at a + t(b - a). For (15, 3), t = 150 / 100 = 1.5, which clamping cuts to 1,
  // giving b. When a equals b there is no direction to project on, and the foot is that point.
  const Case cases[] = {
      {{5, 5}, {0, 0}, {10, 0}, true, {5, 0}},
      {{15, 3}, {0, 0}, {10, 0}, true, {10, 0}},  // beyond b
      {{15, 3}, {0, 0}, {10, 0}, false, {15, 0}},
      {{-5, 3}, {0, 0}, {10, 0}, true, {0, 0}},  // before a
      {{7, 7}, {3, 3}, {3, 3}, false, {3, 3}},   // a single point
  };
  for (const Case& c : cases) {
    CHECK(Same(KVTPoint2DProject(c.p, c.a, c.b, c.clamp), c.foot));
  }
  CHECK(KVTPoint2DUninterpolate({5, 9}, {0, 0}, {10, 0}) == 0.5f);
  // A segment of no length gives 0 instead of the NaN that 0 / 0 would produce.
  CHECK(KVTPoint2DUninterpolate({5, 9}, {1, 1}, {1, 1}) == 0);

  // Starts off the segment, so the later check passes only if the call really writes the foot. The
  // output pointer is optional, as the nullptr call shows.
  KVTPoint2D closest = {-1, -1};
  CHECK(KVTPoint2DDistanceToLineSegment({5, 5}, {0, 0}, {10, 0}, nullptr) == 5);
  CHECK(KVTPoint2DDistanceToLineSegmentSquared({15, 4}, {0, 0}, {10, 0}, &closest) == 41);
  CHECK(Same(closest, {10, 0}));
}

TEST_CASE("bearings between points and their differences") {
  CHECK(KVTPoint2DBearingToPoint({0, 0}, {0, 5}) == 0);
  CHECK(KVTPoint2DBearingToPoint({0, 0}, {5, 0}) == 90);
  CHECK(KVTPoint2DBearingToPoint({0, 0}, {0, -5}) == 180);
  // Bearings run clockwise from +y and stay non-negative, so west is 270 and not -90.
  CHECK(KVTPoint2DBearingToPoint({0, 0}, {-5, 0}) == 270);
  // The difference is taken the short way through north: 20, not 340. Inputs outside 0 to 360
  // count modulo a full turn, so -350 equals 10.
  CHECK(KVTPoint2DBearingDifference(350, 10) == 20);
  CHECK(KVTPoint2DBearingDifference(10, 370) == 0);
  CHECK(KVTPoint2DBearingDifference(-350, 10) == 0);

  const KVTPoint2D east = KVTPoint2DMakeWithBearingAndLength(90, 100);
  const KVTPoint2D south = KVTPoint2DMakeWithBearingAndLength(180, 100);
  CHECK(Same(east, {100, 0}));
  CHECK(Same(south, {0, -100}));
  // Rotation takes radians and turns counter-clockwise, the opposite sense to bearings: +x goes to
  // +y.
  CHECK(Same(KVTPoint2DRotate({10, 0}, {0, 0}, 1.5707963267948966), {0, 10}));
  CHECK(Same(KVTPoint2DRotate({12, 2}, {2, 2}, 3.141592653589793), {-8, 2}));
}

TEST_CASE("hash and text") {
  CHECK(KVTPoint2DHash({0, 0}) == 0);
  // The hash values are fixed as literals, so any change to the hash function shows up here.
  // Swapping the components must change the result.
  CHECK(KVTPoint2DHash({1, 0}) == 4294967039u);
  CHECK(KVTPoint2DHash({0, 1}) == 4294967042u);
  CHECK(KVTPoint2DToString({1, -2}) == "(1, -2)");
  CHECK(KVTPoint2DToString({kMin, kMax}) == "(-2147483648, 2147483647)");
  CHECK_FALSE(KVTPoint2DIsValid(KVTPoint2DInvalid));
  CHECK(KVTPoint2DIsValid({kMax, 0}));
}

TEST_CASE("Point2D gives the results of the point functions") {
  const Point2D p(15, 4), a(0, 0), b(10, 0);
  Point2D closest(-1, -1);
  CHECK(p.distanceToLineSegment(a, b, nullptr) == KVTPoint2DDistance({15, 4}, {10, 0}));
  CHECK(p.distanceToLineSegment2(a, b, &closest) == 41);
  CHECK(closest == Point2D(10, 0));
  CHECK(p.project(a, b, false) == Point2D(15, 0));
  CHECK(Point2D(kHalf, 3).wrapXToWorldBounds() == Point2D(-kHalf, 3));
  CHECK(Point2D(536870000, 0).shortestDistanceToPoint(Point2D(-536870000, 0)) == 1824);
  // The free function's result is narrowed to float first, because the method's result matches it
  // only at that precision.
  CHECK(Point2D(0, 0).shortestDistanceToPointInMeters(Point2D(26823, 0)) ==
        static_cast<float>(KVTPoint2DShortestDistanceMeters({0, 0}, {26823, 0})));
  CHECK(p.StringValue() == "(15, 4)");
  CHECK(p.hash() == KVTPoint2DHash({15, 4}));

  const std::vector<KVTPoint2D> plain = {{1, 2}, {kMin, kMax}, {0, -7}};
  const std::vector<Point2D> wrapped = Point2D::ConvertVector(plain);
  // REQUIRE ends the test case on a wrong size, so the indexing below cannot run past the vector.
  REQUIRE(wrapped.size() == 3);
  CHECK(wrapped[1] == Point2D(kMin, kMax));
  const std::vector<KVTPoint2D> back = Point2D::ConvertVector(wrapped);
  REQUIRE(back.size() == 3);
  for (size_t i = 0; i < 3; ++i) CHECK(Same(back[i], plain[i]));
}

}  // namespace kvt_geometry_kvt_point2d_test
}  // namespace kvtcore::model
