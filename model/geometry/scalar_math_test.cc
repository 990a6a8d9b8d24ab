/*
 * Checks the scalar helpers against literal expected values, mostly at the places where a rule
 * changes: halves, the 32-bit bounds, the ends of the modular ranges and the poles. Cases with
 * several interesting inputs run from tables, with the input captured so that a failure names its
 * row.
 */
#include "model/geometry/scalar_math.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

TEST_CASE("rounding to int32 goes half away from zero and saturates") {
  struct Case {
    double v;
    int32_t rounded;
  };
  // The rows near the bounds are exact in double: 2147483646.5 + 0.5 is 2147483647, and
  // -2147483647.5 - 0.5 is -2147483648, so both reach the bound without saturating.
  const Case cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {-0.0, 0},
      {0.49999999999999994, 1},  // the half is added before truncation
      {-0.49999999999999994, -1},
      {2147483646.4, 2147483646},
      {2147483646.5, 2147483647},
      {-2147483647.5, -2147483648},
      {1e10, 2147483647},
      {-1e10, -2147483648},
      {kInf, 2147483647},
      {-kInf, -2147483648},
      {kNaN, -2147483648},
  };
  for (const Case& c : cases) {
    CAPTURE(c.v);
    CHECK(KVTInt32Round(c.v) == c.rounded);
    // Both routines are held to one table, so neither may change its rounding alone.
    CHECK(kvtcore::math::Int32RoundSlow(c.v) == c.rounded);
  }
}

TEST_CASE("longitudes and headings wrap, latitudes clamp") {
  // The upper end is open: 180 - 360 * floor(360 / 360) = -180.
  CHECK(KVTWrapLongitude(180) == -180);
  CHECK(KVTWrapLongitude(190) == -170);
  CHECK(KVTWrapLongitude(-180) == -180);
  CHECK(KVTWrapLongitude(-190) == 170);
  CHECK(KVTWrapHeading(-10) == 350);
  CHECK(KVTWrapHeading(360) == 0);
  CHECK(KVTWrapHeading(725) == 5);
  CHECK(KVTClampLatitude(91) == 90);
  CHECK(KVTClampLatitude(-91) == -90);
  CHECK(KVTClampLatitude(45) == 45);
  // NaN is unequal to itself, so == could not test this.
  CHECK(std::isnan(KVTClampLatitude(kNaN)));
}

TEST_CASE("values reduce into modular ranges and intervals run the short way") {
  CHECK(KVTClampToModRange(370, 0, 360) == 10);
  CHECK(KVTClampToModRange(-10, 0, 360) == 350);
  CHECK(KVTClampToModRange(360, 0, 360) == 0);
  CHECK(KVTClampToModRange(-190, -180, 180) == 170);

  double start = 350, end = 10;
  // The reduced ends lie 340 apart, more than half of 360, so the greater one moves down: 350 -
  // 360 = -10.
  KVTNormalizeIntervalToModRange(&start, &end, 0, 360);
  CHECK(start == -10);
  CHECK(end == 10);
  start = 10, end = 350;
  KVTNormalizeIntervalToModRange(&start, &end, 0, 360);
  CHECK(start == 10);
  CHECK(end == -10);
  start = 370, end = 400;  // already short once reduced
  KVTNormalizeIntervalToModRange(&start, &end, 0, 360);
  CHECK(start == 10);
  CHECK(end == 40);
}

TEST_CASE("rounding up to a power of two") {
  struct Case {
    uint32_t n, rounded;
  };
  // 2147483648 is the largest power of two in 32 bits; one more has no answer and gives 0.
  const Case cases[] = {{0, 1},           {1, 1},          {3, 4},
                        {1024, 1024},     {1025, 2048},    {2147483648u, 2147483648u},
                        {2147483649u, 0}, {4294967295u, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.n);
    CHECK(kvtcore::math::RoundUpToPowerOfTwo(c.n) == c.rounded);
  }
}

TEST_CASE("great-circle terms: central angle, haversine and initial bearing") {
  // A quarter of the equator, and pole to equator.
  CHECK(KVTDistanceUnitRadius(0, 0, 0, kPi / 2) == doctest::Approx(kPi / 2));
  // At a pole the cosine of the latitude vanishes, so the longitude difference of 1 changes
  // nothing.
  CHECK(KVTDistanceUnitRadius(kPi / 2, 0, 0, 1) == doctest::Approx(kPi / 2));
  CHECK(kvtcore::math::HaversineDistance(0, 0, kPi) == doctest::Approx(1));
  CHECK(kvtcore::math::HaversineDistance(0.3, 0.3, 0) == 0);
  // Along the equator eastward, then due north.
  CHECK(KVTInitialBearing(0, 0, 0, 0.1) == doctest::Approx(kPi / 2));
  CHECK(KVTInitialBearing(0, 0, 0.1, 0) == doctest::Approx(0));
}

}  // namespace
