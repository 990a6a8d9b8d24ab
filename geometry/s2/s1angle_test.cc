/*
 * Exercises KVTx_S1Angle from construction to encoding. Computed angles are compared with a
 * tolerance, while values that must come through unrounded, such as a decoded one, are compared
 * exactly.
 */
#include "geometry/s2/s1angle.h"
#include "geometry/s2/s2latlng.h"

#include <doctest/doctest.h>

#include <numbers>
#include <sstream>
#include <string>

namespace {

constexpr double kPi = std::numbers::pi;

TEST_CASE("normalised angles lie in (-pi, pi]") {
  // Both ends of the range are covered: -pi and 3 pi must land on pi. Elsewhere whole turns come
  // off, as in 1.5 pi - 2 pi = -0.5 pi.
  const struct {
    double in, out;
  } kCases[] = {
      {-kPi, kPi},
      {3 * kPi, kPi},
      {kPi, kPi},
      {0, 0},
      {2 * kPi, 0},
      {-kPi / 2, -kPi / 2},
      {1.5 * kPi, -0.5 * kPi},
      {-1.5 * kPi, 0.5 * kPi},
      {7 * kPi / 3, kPi / 3},
  };
  for (const auto& c : kCases) {
    CAPTURE(c.in);
    KVTx_S1Angle a = KVTx_S1Angle::Radians(c.in);
    CHECK(a.Normalized().radians() == doctest::Approx(c.out).epsilon(1e-15));
    a.Normalize();
    CHECK(a == KVTx_S1Angle::Radians(c.in).Normalized());
  }
}

TEST_CASE("angles between points and between positions") {
  const S2Point x(1, 0, 0), y(0, 1, 0);
  CHECK(KVTx_S1Angle(x, y).radians() == doctest::Approx(kPi / 2));
  // Parallel vectors have an exactly zero cross product, and atan2(0, 5) is exactly 0.
  CHECK(KVTx_S1Angle(x, x * 5).radians() == 0);  // length does not matter
  CHECK(KVTx_S1Angle(x, -x).radians() == doctest::Approx(kPi));
  CHECK(
      KVTx_S1Angle(KVTx_S2LatLng::FromDegrees(0, 0), KVTx_S2LatLng::FromDegrees(0, 90)).degrees() ==
      doctest::Approx(90));
  CHECK(KVTx_S1Angle::Degrees(180).radians() == doctest::Approx(kPi));
}

TEST_CASE("angles print as degrees with seven decimals") {
  std::ostringstream out;
  out << KVTx_S1Angle::Degrees(45) << " " << KVTx_S1Angle::Radians(-1);
  // -1 radian is about -57.29577951 degrees, rounded here to seven decimals.
  CHECK(out.str() == "45.0000000 -57.2957795");
}

TEST_CASE("the angle coder writes eight bytes and rejects short input") {
  const KVTx_S1Angle::Coder coder;
  KVTx_Encoder encoder;
  coder.Encode(encoder, KVTx_S1Angle::Radians(0.75));
  REQUIRE(encoder.length() == 8);

  Decoder decoder(encoder.base(), encoder.length());
  KVTx_S1Angle decoded;
  S2Error error;
  REQUIRE(coder.Decode(decoder, decoded, error));
  CHECK(decoded.radians() == 0.75);
  CHECK(error.ok());

  // One byte less than a double needs.
  Decoder short_input(encoder.base(), 7);
  CHECK_FALSE(coder.Decode(short_input, decoded, error));
  CHECK(error.code() == 1006);
  CHECK(error.text() == "Could not decode S1Angle.");
  // The failed read consumed nothing, so all seven bytes are still available.
  CHECK(short_input.avail() == 7);
}

}  // namespace
