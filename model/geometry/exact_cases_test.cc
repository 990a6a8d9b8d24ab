// The geometry predicates against answers worked out in exact arithmetic on random inputs
// (tools/gen_geometry_exact_cases.py): orientation, rounding, segment and line intersection,
// upward crossings and triangle containment, including coordinates near the 32-bit bounds and
// nearly collinear points far from the origin.

#include "model/geometry/kvt_point2d.h"
#include "model/geometry/point_util2d.h"
#include "model/geometry/scalar_math.h"
#include "model/geometry/triangle2d.h"

#include <doctest/doctest.h>

#include <bit>
#include <cstdint>
#include <iterator>

namespace kvtcore::model {
namespace {

// An aggregate, so table rows can be written as nested braces; the implicit conversions let one
// row feed functions taking either point type.
struct P {
  int32_t x, y;
  operator Point2D() const { return Point2D(x, y); }
  operator KVTPoint2D() const { return KVTPoint2D{x, y}; }
};

// Two expected signs, because the float form may round a nearly collinear triple to another answer
// than the exact one.
struct SignCase {
  P a, b, c;
  int exact;
  int in_float;
};
// The input is kept as the bit pattern of a double, so no decimal conversion can alter it.
struct RoundCase {
  uint64_t bits;
  int32_t rounded;
};
struct SegmentCase {
  P a, b, c, d;
  bool intersects;
};
// unbounded is handed to the function as its last argument; point and ratio_bits are compared only
// when hit is true.
struct LineCase {
  P a, b, c, d;
  bool unbounded;
  bool hit;
  P point;
  uint64_t ratio_bits;
};
struct CrossesCase {
  P a, b, p;
  bool crosses;
};
struct TriangleCase {
  P p0, p1, p2, p;
  bool contains;
};

#include "model/geometry/testdata/exact_cases.inc"

TEST_CASE("orientation is exact, and the float form matches its own rounding") {
  for (size_t i = 0; i < std::size(kSignCases); ++i) {
    const SignCase& t = kSignCases[i];
    // Names the failing row in the report, since the checks themselves show only values.
    CAPTURE(i);
    CHECK(KVTPoint2DSign(t.a, t.b, t.c) == t.exact);
    CHECK(PointUtil2D::Sign(t.a, t.b, t.c) == t.in_float);
  }
}

TEST_CASE("rounding to int32 matches the exact rule on random doubles") {
  for (size_t i = 0; i < std::size(kRoundCases); ++i) {
    const RoundCase& t = kRoundCases[i];
    const double v = std::bit_cast<double>(t.bits);
    CAPTURE(i);
    // Both rounding routines are held to the same answer, so they must also agree with each other.
    CHECK(KVTInt32Round(v) == t.rounded);
    CHECK(math::Int32RoundSlow(v) == t.rounded);
  }
}

TEST_CASE("segment intersection matches exact arithmetic") {
  for (size_t i = 0; i < std::size(kSegmentCases); ++i) {
    const SegmentCase& t = kSegmentCases[i];
    CAPTURE(i);
    CHECK(PointUtil2D::SegmentsIntersect(t.a, t.b, t.c, t.d) == t.intersects);
  }
}

TEST_CASE("line and segment intersection matches exact arithmetic") {
  for (size_t i = 0; i < std::size(kLineCases); ++i) {
    const LineCase& t = kLineCases[i];
    CAPTURE(i);
    // Marker values: a write on a miss would replace them and be noticed below.
    Point2D point(-7, -7);
    double ratio = -7;
    // REQUIRE ends the case on a wrong result, because the outputs mean nothing if hit and the
    // return value differ.
    REQUIRE(PointUtil2D::LineAndSegmentIntersect(t.a, t.b, t.c, t.d, &point, &ratio, t.unbounded) ==
            t.hit);
    if (t.hit) {
      CHECK(point == Point2D(t.point));
      // Comparing bits is stricter than ==: it tells 0.0 from -0.0 and catches a difference in the
      // last place.
      CHECK(std::bit_cast<uint64_t>(ratio) == t.ratio_bits);
    } else {
      CHECK(point == Point2D(-7, -7));  // nothing written on a miss
      CHECK(ratio == -7);
    }
  }
}

TEST_CASE("upward crossings are exact for any coordinates") {
  for (size_t i = 0; i < std::size(kCrossesCases); ++i) {
    const CrossesCase& t = kCrossesCases[i];
    CAPTURE(i);
    CHECK(PointUtil2D::CrossesAbove(t.a, t.b, t.p) == t.crosses);
  }
}

TEST_CASE("triangle containment matches its float rounding") {
  for (size_t i = 0; i < std::size(kTriangleCases); ++i) {
    const TriangleCase& t = kTriangleCases[i];
    CAPTURE(i);
    // The expected value follows float rounding, so near an edge it may differ from exact
    // geometry; an exact predicate here would not be a drop-in replacement.
    CHECK(Triangle2D(t.p0, t.p1, t.p2).ContainsPoint(t.p) == t.contains);
  }
}

}  // namespace
}  // namespace kvtcore::model
