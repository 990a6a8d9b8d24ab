// Geometry on random input from outside: coordinates anywhere in 32 bits, doubles and floats of
// any bit pattern (NaN, infinities, huge values). Every operation must stay defined (the
// sanitizer builds run this) and keep the properties its callers rely on.

#include "model/geometry/kvt_point2d.h"
#include "model/geometry/point_util2d.h"
#include "model/geometry/polygon2d.h"
#include "model/geometry/rectangle2f.h"
#include "model/geometry/scalar_math.h"
#include "model/geometry/segments2f.h"
#include "model/geometry/triangle2d.h"
#include "model/geometry/wrapped_frustum2d.h"
#include "model/geometry/wrapped_rectangle2d.h"

#include <doctest/doctest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace kvtcore::model {
namespace {

// Half the world's width in x, 2^29. Wrapped x lies in [-2^29, 2^29), so 2 * kHalf = 2^30 is one
// full turn around the world.
constexpr int32_t kHalf = 536870912;
constexpr int kRounds = 2000;

// Feeds every test here. The seed is fixed and each test case builds its own Source, so a failing
// round comes back on the next run of the same build. The mixes favour values where arithmetic
// tends to break over evenly spread ones.
class Source {
 public:
  // Picks one of four ranges with equal chance: any 32-bit value, a value inside the world, one
  // within 8 units of either world edge, or one at or next to the ends of int32_t.
  int32_t Coordinate() {
    switch (rng_() % 4) {
    case 0:
      return static_cast<int32_t>(rng_());
    case 1:
      return static_cast<int32_t>(rng_() % (2u * kHalf)) - kHalf;
    case 2:
      return static_cast<int32_t>(rng_() % 17) - 8 + (rng_() % 2 ? kHalf : -kHalf);
    default:
      // rng_() is unsigned, which makes the whole sum unsigned: 2147483647 + 1 wraps to
      // -2147483648 on the way back to int32_t instead of overflowing a signed int.
      return (rng_() % 2 ? 2147483647 : -2147483647 - 1) + (rng_() % 2 ? 0 : -1 + 2 * (rng_() % 2));
    }
  }
  Point2D Point() { return Point2D(Coordinate(), Coordinate()); }
  // Gives any bit pattern, a value in steps of a third from -333 to about 333.3 (degrees inside
  // and outside the valid ranges), or a signed power of two up to 2^79, far beyond what an integer
  // can hold.
  double Double() {
    switch (rng_() % 3) {
    case 0:
      return std::bit_cast<double>(Bits64());
    case 1:
      return static_cast<double>(static_cast<int64_t>(Bits64() % 2000)) / 3 - 333;
    default:
      return (rng_() % 2 ? 1 : -1) * std::ldexp(1.0, static_cast<int>(rng_() % 80));
    }
  }
  float Float() { return static_cast<float>(Double()); }

 private:
  // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  uint64_t Bits64() { return (uint64_t{rng_()} << 32) | rng_(); }
  std::mt19937 rng_{20240611};
};

bool InWorldX(int32_t x) {
  return x >= -kHalf && x < kHalf;
}

// Checked calls must keep a property; the calls whose result is dropped are there only to be
// executed, so that a sanitizer can stop on undefined arithmetic.
TEST_CASE("points: projection, wrapping and measures on any input") {
  Source in;
  for (int i = 0; i < kRounds; ++i) {
    const KVTPoint2D p = in.Point().point(), q = in.Point().point();
    const double d = in.Double(), e = in.Double();
    CHECK(KVTInt32Round(d) == math::Int32RoundSlow(d));
    const KVTPoint2D projected = KVTPoint2DMakeWithLatLong(d, e);
    // A NaN longitude fails the condition and is skipped. The bound includes kHalf itself, since
    // the projection is not wrapped, and the widening to int64_t keeps abs defined for the
    // smallest int32_t.
    if (std::fabs(e) <= 180) CHECK(std::abs(int64_t{projected.x}) <= kHalf);
    const KVTPoint2D wrapped = KVTPoint2DWrapX(p);
    CHECK(InWorldX(wrapped.x));
    // Wrapping must be idempotent: an x already in the world range stays where it is.
    CHECK(KVTPoint2DsAreEqual(KVTPoint2DWrapX(wrapped), wrapped));
    CHECK_FALSE(KVTPoint2DIsOutOfWorldBounds(KVTPoint2DWrapXAndClampY(p)));
    const double longitude = KVTPoint2DLongitude(p);
    CHECK((longitude >= -180 && longitude <= 180));
    const double latitude = KVTPoint2DLatitude(p);
    CHECK((latitude >= -90 && latitude <= 90));
    // Going around the world may shorten the way but must never lengthen it, even for points
    // outside the world range.
    CHECK(KVTPoint2DShortestDistance(p, q) <= KVTPoint2DDistance(p, q));
    CHECK(InWorldX(KVTPoint2DInterpolateShortest(p, q, in.Float()).x));
    KVTPoint2DInterpolate(p, q, in.Float());
    KVTPoint2DMultiply(p, in.Float());
    KVTPoint2DDivide(p, in.Float());
    KVTPoint2DProject(p, q, in.Point().point(), i % 2 == 0);
    KVTPoint2DRotate(p, q, d);
    KVTPoint2DMakeWithBearingAndLength(d, e);
    KVTPoint2DMetersToWorldUnits(p, d);
    KVTPoint2DShortestDistanceMeters(p, q);
    KVTCoordinateHash({d, e});
    KVTCoordinatesFastDistanceSquared({d, e}, {e, d});
    const double difference = PointUtil2D::SignedBearingDifference(d, e);
    // NaN is accepted explicitly because fabs(NaN) <= 180 is false.
    CHECK((std::isnan(difference) || std::fabs(difference) <= 180));
  }
}

TEST_CASE("wrapped rectangles are periodic in x on any input") {
  Source in;
  for (int i = 0; i < kRounds; ++i) {
    const Point2D a = in.Point(), b = in.Point();
    const WrappedRectangle2D r(Rectangle2D::MakeWithTwoPoints(a, b));
    const Point2D p = in.Point();
    // Moves p by one world width in unsigned arithmetic. Since 2^30 divides 2^32, a 32-bit wrap
    // still lands a whole number of turns away: 2147483647 becomes -1073741825, three turns to the
    // west.
    const Point2D shifted(static_cast<int32_t>(static_cast<uint32_t>(p.x()) + (2u * kHalf)), p.y());
    CHECK(r.ContainsPoint(p) == r.ContainsPoint(shifted));
    CHECK(InWorldX(r.min_point().x()));
    CHECK(InWorldX(r.max_point().x()));
    // Unlike r, this rectangle takes its corners unordered, so the area below must stay
    // non-negative for inverted input too.
    const WrappedRectangle2D other(Rectangle2D(in.Point(), in.Point()));
    CHECK(WrappedRectangle2D::IntersectionArea(r, other) >= 0);
    r.IntersectsWrappedRectangle2D(other);
    r.IntersectsRectangle2D(Rectangle2D(p, b));
    r.ContainsRegion2D(Rectangle2D(p, a));
    r.ExpandByFactor(in.Double(), in.Double());
    r.ResizeAroundCenter(in.Coordinate(), in.Coordinate());
    r.AreaMeters2();
    WrappedRectangle2D::WrappedRectFromKVTCoordinateRect(
        {{in.Double(), in.Double()}, {in.Double(), in.Double()}});
  }
}

TEST_CASE("frusta, polygons and triangles on any input") {
  Source in;
  for (int i = 0; i < kRounds; ++i) {
    const Point2D a = in.Point(), b = in.Point(), c = in.Point(), d = in.Point();
    const WrappedFrustum2D f(a, b, c, d);
    const Frustum2D plain(a, b, c, d);
    const Point2D p = in.Point();
    CHECK(f.NumberOfSegments() == (f.is_wrapped() ? 6u : 4u));
    // Without a wrap the frustum must answer exactly like the plain one built from the same
    // corners.
    if (!f.is_wrapped()) CHECK(f.ContainsPoint(p) == plain.ContainsPoint(p));
    const Polygon2D polygon({a, b, c, d});
    const bool inside = polygon.ContainsPoint(p);
    // Checked in one direction only, as a point in the box may well lie outside the polygon.
    if (inside) CHECK(polygon.BoundingBox().ContainsPoint(p));
    f.IntersectsRegion2D(polygon);
    f.ContainsRegion2D(polygon);
    polygon.IntersectsRegion2D(plain);
    polygon.ContainsRegion2D(Rectangle2D(a, b));
    polygon.rotateAboutCenter(in.Double());
    Triangle2D(a, b, c).ContainsPoint(p);
    Rectangle2D(a, b).ExpandByFactor(in.Float(), in.Float());
    Rectangle2D(a, b).Shrink(in.Coordinate(), in.Coordinate());
    Rectangle2D(a, b).OverlapsLineSegment(c, d);
    PointUtil2D::SegmentsIntersectionRatio(a, b, c, d);
    Point2D hit;
    double ratio;
    // hit and ratio start uninitialised and are looked at only after a true return. The range of
    // ratio is checked just for odd rounds, where the last argument is false.
    if (PointUtil2D::LineAndSegmentIntersect(a, b, c, d, &hit, &ratio, i % 2 == 0) && i % 2 == 1) {
      CHECK((ratio >= 0 && ratio <= 1));
    }
  }
}

TEST_CASE("long polygon outlines: the point test agrees with the crossing-number rule") {
  // Outlines longer than the blocks the point test skips over, with runs of vertices on one
  // side of the query point and edges that span it, in small and in extreme coordinates.
  Source in;
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    const size_t n = 3 + rng() % 90;
    // Odd rounds use small coordinates, so that repeated vertices, horizontal edges and query
    // points level with a vertex are common; even rounds let y span nearly all of int32_t.
    const int32_t spread = round % 2 ? 40 : 2147483647;
    std::vector<Point2D> vertices;
    for (size_t i = 0; i < n; ++i) {
      const int32_t x = round % 3 == 0 ? in.Coordinate() : static_cast<int32_t>(rng() % 81) - 40;
      vertices.emplace_back(spread == 40 ? x % 41 : x, in.Coordinate() % spread);
    }
    // Hands over a copy, because vertices is still needed for the box, the query points and the
    // reference count.
    const Polygon2D polygon{std::vector<Point2D>(vertices)};
    const Rectangle2D box(vertices);
    for (int q = 0; q < 20; ++q) {
      // Odd queries sit exactly on a vertex, where ties between edges decide the answer.
      const Point2D p = q % 2
                            ? vertices[rng() % n]
                            : Point2D(static_cast<int32_t>(rng() % 81) - 40, in.Coordinate() % 41);
      bool expected = false;
      if (box.ContainsPoint(p)) {
        // Starting from the last vertex brings in the closing edge. Each crossing flips expected,
        // so an odd number of crossings means inside; a point outside the box is expected outside
        // without counting.
        Point2D prev = vertices.back();
        for (const Point2D& v : vertices) {
          expected ^= PointUtil2D::CrossesAbove(prev, v, p);
          prev = v;
        }
      }
      CAPTURE(round);
      CAPTURE(q);
      CHECK(polygon.ContainsPoint(p) == expected);
    }
  }
}

TEST_CASE("float shapes on any input") {
  Source in;
  for (int i = 0; i < kRounds; ++i) {
    const math::Vector2f a{in.Float(), in.Float()}, b{in.Float(), in.Float()};
    Rectangle2f r(a, b);
    // Digits run from 0 to 11 and so include 10 and 11, where the power of ten no longer fits 32
    // bits.
    r.RoundToPrecision(static_cast<unsigned>(i % 12));
    r.Shrink(in.Float());
    r.IntersectionWithRectangle(Rectangle2f(b, a));
    const math::Vector2f c{in.Float(), in.Float()}, d{in.Float(), in.Float()};
    math::Vector2f point;
    math::LineAndSegmentIntersect(a, b, c, d, &point, i % 2 == 0);
    math::SegmentsIntersect(a, b, c, d, i % 3 == 0, i % 5 == 0);
    r.IntersectsRegion(Rectangle2f(c, d));
    CHECK_FALSE(Rectangle2f::InvalidRectangle().ContainsPoint(c));
  }
}

}  // namespace
}  // namespace kvtcore::model
