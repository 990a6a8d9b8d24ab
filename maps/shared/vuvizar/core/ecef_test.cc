#include "maps/shared/vuvizar/core/ecef.h"
#include "maps/shared/vuvizar/core/ecef_frames.h"
#include "maps/shared/vuvizar/core/globe.h"
#include "maps/shared/vuvizar/core/wgs84.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cmath>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace maps_util::coordinates::three_dim {
namespace {

using Vec3 = ::KVTx_lumen::math::TVec3<double>;
constexpr double kDegrees = 0.017453292519943295;

TEST_CASE("geodetic points on the ellipsoid's axes") {
  const core::Vector3d equator = core::Wgs84ToEcef({0, 0, 0});
  CHECK(equator.x == 6378137.0);
  CHECK(equator.y == 0);
  CHECK(equator.z == 0);
  const core::Vector3d pole = core::Wgs84ToEcef({90 * kDegrees, 0, 0});
  CHECK(std::abs(pole.x) < 1e-6);
  CHECK(std::abs(pole.z - 6356752.314) < 1e-3);
  // The normal at the equator points straight out; at latitude 45 it is the geodetic up.
  const core::Vector3d up = core::EcefNormalForPoint(core::Wgs84Point{0, 0, 0});
  CHECK(up.x == 1);
  const core::Vector3d tilted = core::EcefNormalForPoint(core::Wgs84Point{45 * kDegrees, 0, 0});
  CHECK(tilted.x == doctest::Approx(std::sqrt(0.5)));
  CHECK(tilted.z == doctest::Approx(std::sqrt(0.5)));
  // The origin has no horizontal distance: no division by zero, a finite answer.
  const core::Wgs84Point centre = core::EcefToWgs84({0, 0, 0});
  CHECK(std::isfinite(centre.latitude));
  CHECK(std::isfinite(centre.altitude));
  // A unit direction and its geodetic point give the same position and normal (the normal is
  // good to about 1e-10, a millimetre at the Earth's radius).
  core::Vector3d normal;
  const core::Wgs84Point point{0.6, -2.1, 120};
  const core::Vector3d n = core::EcefNormalForPoint(point);
  const core::Vector3d from_s2 = core::S2ToEcef(n, 120, &normal);
  const core::Vector3d direct = core::Wgs84ToEcef(point);
  CHECK(std::abs(from_s2.x - direct.x) < 1e-3);
  CHECK(std::abs(from_s2.z - direct.z) < 1e-3);
  CHECK(normal.y == doctest::Approx(n.y));
}

TEST_CASE("random points agree with an outside geodetic conversion within a millimetre") {
  REQUIRE_MESSAGE(kvt_testing::HaveProgram("cct"), "cct (proj-bin) is installed by setup");
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> lat(-89.9, 89.9), lng(-180, 180), alt(-500, 9000);
  std::vector<core::Wgs84Point> points;
  std::ostringstream input;
  input << std::setprecision(17);
  for (int i = 0; i < 40; ++i) {
    const core::Wgs84Point p{lat(random), lng(random), alt(random)};
    points.push_back(p);
    input << p.longitude << ' ' << p.latitude << ' ' << p.altitude << '\n';
  }
  const kvt_testing::ChildResult run =
      kvt_testing::RunProgram({"cct", "-d", "6", "+proj=cart", "+ellps=WGS84"}, {}, input.str());
  REQUIRE(run.exited);
  REQUIRE(run.exit_code == 0);
  std::istringstream lines(run.out);
  for (const core::Wgs84Point& degrees : points) {
    double x, y, z;
    std::string time;  // "inf": the input had no time
    REQUIRE(static_cast<bool>(lines >> x >> y >> z >> time));
    CAPTURE(degrees.latitude);
    CAPTURE(degrees.longitude);
    const core::Wgs84Point radians{degrees.latitude * kDegrees, degrees.longitude * kDegrees,
                                   degrees.altitude};
    const core::Vector3d e = core::Wgs84ToEcef(radians);
    CHECK(std::abs(e.x - x) <= 1e-3);
    CHECK(std::abs(e.y - y) <= 1e-3);
    CHECK(std::abs(e.z - z) <= 1e-3);
    // Back from the outside position: 1e-10 radians is under a millimetre on the ground.
    const core::Wgs84Point back = core::EcefToWgs84({x, y, z});
    CHECK(std::abs(back.latitude - radians.latitude) <= 1e-10);
    CHECK(std::abs(back.longitude - radians.longitude) <= 1e-10);
    CHECK(std::abs(back.altitude - radians.altitude) <= 1e-3);
  }
}

TEST_CASE("local frames put the point at the origin with up along y") {
  using namespace three_dim::KVTx_lumen;
  namespace lumen = three_dim::KVTx_lumen;
  const Vec3 v{1, 2, 3};
  CHECK(ZUpToYUp(v) == Vec3{1, 3, -2});
  CHECK(YUpToZUp(ZUpToYUp(v)) == v);
  CHECK(YUpToZUpQuat().Rotate({0, 1, 0}).z == doctest::Approx(1));

  const core::Wgs84Point point{0.7, 0.3, 50};
  const Vec3 p = lumen::Wgs84ToEcef(point);
  const Vec3 n = lumen::EcefNormalForPoint(point);
  const ::KVTx_lumen::math::TVec4<double> origin =
      GetLocalTransform(point) * ::KVTx_lumen::math::TVec4<double>{p.x, p.y, p.z, 1};
  CHECK(std::abs(origin.x) + std::abs(origin.y) + std::abs(origin.z) < 1e-6);
  // One metre up the normal is one unit up y in the tangent plane; one metre towards the
  // North Pole along the surface is a step towards -z (north).
  const Vec3 above = p + n;
  const auto lifted = GetLocalTangentPlaneTransform(point) *
                      ::KVTx_lumen::math::TVec4<double>{above.x, above.y, above.z, 1};
  CHECK(lifted.x == doctest::Approx(0).epsilon(1e-6));
  CHECK(lifted.y == doctest::Approx(1).epsilon(1e-6));
  CHECK(lifted.z == doctest::Approx(0).epsilon(1e-6));
  const Vec3 north_step =
      lumen::Wgs84ToEcef({point.latitude + 1e-6, point.longitude, point.altitude});
  const auto north = GetLocalTangentPlaneTransform(p) *
                     ::KVTx_lumen::math::TVec4<double>{north_step.x, north_step.y, north_step.z, 1};
  CHECK(north.z < 0);
  CHECK(std::abs(north.x) < 1e-6);
  // A label's up (Y-up frame) is the surface normal in the Earth-centred frame.
  const Vec3 label_up = ZUpEcefFromLabelFrame(point).Rotate({0, 1, 0});
  CHECK(label_up.x == doctest::Approx(n.x));
  CHECK(label_up.y == doctest::Approx(n.y));
  CHECK(label_up.z == doctest::Approx(n.z));
}

TEST_CASE("the rotation to east, north and up uses fixed axes only at the poles") {
  using namespace three_dim::KVTx_lumen;
  namespace lumen = three_dim::KVTx_lumen;
  struct Case {
    double latitude_degrees;
    Vec3 east;  // where the local x axis (east) points in the Earth-centred frame
  };
  const Case cases[] = {
      {90, {0, 1, 0}},
      {-90, {0, 1, 0}},
      {89.99, {0, 1, 0}},  // just off the pole at longitude 0 east is still +y
      {0, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.latitude_degrees);
    const Quat q = RotationForNewOrigin(lumen::Wgs84ToEcef({c.latitude_degrees * kDegrees, 0, 0}));
    // q turns Earth-centred axes into local ones; its inverse shows where local east lies.
    const Vec3 east = q.Inverse().Rotate({1, 0, 0});
    CHECK(east.x == doctest::Approx(c.east.x).epsilon(1e-9));
    CHECK(east.y == doctest::Approx(c.east.y).epsilon(1e-9));
    CHECK(east.z == doctest::Approx(c.east.z).epsilon(1e-9));
  }
  // At the North Pole the fixed rows map Earth-centred x to local -y.
  const Vec3 x_local =
      RotationForNewOrigin(lumen::Wgs84ToEcef({90 * kDegrees, 0, 0})).Rotate({1, 0, 0});
  CHECK(x_local.y == doctest::Approx(-1));
}

TEST_CASE("Earth-centred degrees and the globe round-trip") {
  const auto [position, normal] = vuvizar::ecef::LatLngToEcefZUp({0, 0}, 0);
  CHECK(position == Vec3{6378137, 0, 0});
  CHECK(normal == Vec3{1, 0, 0});
  const auto [y_up, y_normal] = vuvizar::ecef::LatLngToEcefYUp({10, 20}, 30);
  const vuvizar::LatLngDegrees back = vuvizar::ecef::EcefYUpToLatLng(y_up);
  CHECK(back.latitude == doctest::Approx(10).epsilon(1e-12));
  CHECK(back.longitude == doctest::Approx(20).epsilon(1e-12));
  CHECK(y_normal.y > 0);

  for (const ::KVTx_lumen::math::TVec2<int> p :
       {::KVTx_lumen::math::TVec2<int>{0, 0}, {123456789, -98765432}, {-536870912, 400000000}}) {
    CAPTURE(p.x);
    const ::KVTx_lumen::math::TVec2<int> q =
        vuvizar::globe::ToMercatorPixel(vuvizar::globe::FromMercatorPixel(p));
    CHECK(std::abs(q.x - p.x) <= 1);
    CHECK(std::abs(q.y - p.y) <= 1);
  }
  const Vec3 eye{2 * vuvizar::globe::kRadius, 0, 0};
  CHECK_FALSE(vuvizar::globe::IsBeyondHorizon(vuvizar::globe::FromLatLong({0, 0}), eye));
  CHECK(vuvizar::globe::IsBeyondHorizon(vuvizar::globe::FromLatLong({0, 180}), eye));
  CHECK(vuvizar::globe::IsBeyondHorizon(vuvizar::globe::FromLatLong({0, 70}), eye));
  CHECK_FALSE(vuvizar::globe::IsBeyondHorizon(vuvizar::globe::FromLatLong({0, 50}), eye));
}

}  // namespace
}  // namespace maps_util::coordinates::three_dim
