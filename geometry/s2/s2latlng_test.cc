/*
 * Exercises conversion, distance, normalising, printing and encoding of positions through the
 * public interface. Results that pass through trigonometry or degree conversion are mostly
 * compared with Approx, while zero signs, the distance from a position to itself, printed text and
 * decoded pairs are compared exactly. The cases share only the constant kPi, so they can run in
 * any order.
 */
#include "geometry/s2/s2latlng.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>

namespace kvt_s2_s2latlng_test {

constexpr double kPi = std::numbers::pi;

TEST_CASE("positions convert to and from points, with negative zero made positive") {
  // The length is 2 to show that the conversion does not depend on a unit vector.
  const KVTx_S2LatLng north(S2Point(0, 0, 2));
  CHECK(north.lat().radians() == doctest::Approx(kPi / 2));
  const KVTx_S2LatLng zeros(S2Point(1, -0.0, -0.0));
  // signbit is needed here because -0.0 == 0.0 holds, so an equality check could not tell them
  // apart.
  CHECK_FALSE(std::signbit(zeros.lat().radians()));
  CHECK_FALSE(std::signbit(zeros.lng().radians()));
  const KVTx_S2LatLng p = KVTx_S2LatLng::FromDegrees(-35, 120);
  const KVTx_S2LatLng back(p.ToPoint());
  CHECK(back.lat().degrees() == doctest::Approx(-35));
  CHECK(back.lng().degrees() == doctest::Approx(120));
  CHECK(p.ToPoint().Norm2() == doctest::Approx(1));
}

TEST_CASE("distances follow the great circle") {
  const KVTx_S2LatLng a = KVTx_S2LatLng::FromDegrees(0, 0);
  CHECK(a.GetDistance(KVTx_S2LatLng::FromDegrees(0, 90)).degrees() == doctest::Approx(90));
  CHECK(a.GetDistance(KVTx_S2LatLng::FromDegrees(90, 0)).degrees() == doctest::Approx(90));
  // Opposite points take the haversine term to its upper limit: sin(90 degrees) squared is 1, and
  // 2 * asin(1) is pi.
  CHECK(a.GetDistance(KVTx_S2LatLng::FromDegrees(0, 180)).degrees() == doctest::Approx(180));
  CHECK(a.GetDistance(a).radians() == 0);
  // Tiny distances keep their precision.
  const double d = a.GetDistance(KVTx_S2LatLng::FromRadians(0, 1e-12)).radians();
  CHECK(d == doctest::Approx(1e-12).epsilon(1e-9));
  // Across the date line.
  CHECK(KVTx_S2LatLng::FromDegrees(0, 179)
            .GetDistance(KVTx_S2LatLng::FromDegrees(0, -179))
            .degrees() == doctest::Approx(2));
}

TEST_CASE("normalising clamps latitude and wraps longitude, and non-finite values are invalid") {
  const struct {
    // In the second row -95 clamps to -90, and -190 wraps to -190 + 360 = 170.
    double lat, lng, out_lat, out_lng;
  } kCases[] = {{100, 270, 90, -90}, {-95, -190, -90, 170}, {45, 45, 45, 45}, {0, 540, 0, 180}};
  for (const auto& c : kCases) {
    CAPTURE(c.lat);
    CAPTURE(c.lng);
    const KVTx_S2LatLng n = KVTx_S2LatLng::FromDegrees(c.lat, c.lng).Normalized();
    CHECK(n.lat().degrees() == doctest::Approx(c.out_lat));
    // Magnitudes are compared because 540 degrees is exactly one and a half turns, so rounding
    // decides whether the result is 180 or -180.
    CHECK(std::fabs(n.lng().degrees()) == doctest::Approx(std::fabs(c.out_lng)));
    // The range limits are inclusive, so latitudes clamped to a pole still pass.
    CHECK(n.is_valid());
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const KVTx_S2LatLng invalid = KVTx_S2LatLng::FromRadians(nan, 0).Normalized();
  // Exact equality works since the invalid pair is finite, although the input was NaN.
  CHECK(invalid == KVTx_S2LatLng::FromRadians(kPi, 2 * kPi));
  CHECK_FALSE(invalid.is_valid());
  CHECK(KVTx_S2LatLng::FromRadians(0, std::numeric_limits<double>::infinity()).Normalized() ==
        KVTx_S2LatLng::Invalid());
}

TEST_CASE("positions print in degrees") {
  // The longitude is reduced before printing: 370 - 360 = 10.
  CHECK(KVTx_S2LatLng::FromDegrees(12.5, 370).ToStringInDegrees() == "12.500000,10.000000");
  std::ostringstream out;
  out << KVTx_S2LatLng::FromDegrees(-1, 2);
  CHECK(out.str() == "[-1.0000000, 2.0000000]");
}

TEST_CASE("positions encode as sixteen bytes and reject short input") {
  KVTx_Encoder encoder;
  const KVTx_S2LatLng p = KVTx_S2LatLng::FromRadians(0.25, -1.5);
  p.Encode(&encoder);
  // REQUIRE ends the case on failure, so the decoding below starts from a complete encoding.
  REQUIRE(encoder.length() == 16);
  Decoder decoder(encoder.base(), encoder.length());
  KVTx_S2LatLng q;
  S2Error error;
  REQUIRE(q.Init(&decoder, error));
  CHECK(q == p);

  // One byte less than two doubles need, so the first would fit but the pair must still be
  // refused.
  Decoder short_input(encoder.base(), 15);
  CHECK_FALSE(q.Init(&short_input, error));
  CHECK(error.code() == S2Error::DATA_LOSS);
  CHECK(error.text() == "Insufficient data to decode");
}

}  // namespace kvt_s2_s2latlng_test
