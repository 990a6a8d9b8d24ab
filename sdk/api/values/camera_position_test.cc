/*
 * Exercises camera positions through their factories and setters: normalisation, NaN, copying,
 * hashing, conversion to the engine's position and the zoom for a distance. Cases that make
 * cameras first install KVTScopedCameraMaker, because the factories get their objects from the
 * installed map-view provider; the last case takes the provider away and expects null. Expected
 * figures that are hard to see come with the Python expression behind them.
 */
#include "platform/oslog/system_log.h"
#include "renderer/vector/camera_position.h"
#include "sdk/api/values/KVTCameraPositionImpl.h"
#include "sdk/api/values/api_test_cameras.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kvt_camera_position_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_CASE("camera values are normalised when made and when set") {
  KVTScopedCameraMaker maker;
  // Wrapped values: python3 -c "import math; print(math.fmod(math.fmod(x+180,360)+360,360)-180)"
  // for longitudes, math.fmod(math.fmod(b,360)+360,360) for bearings.
  struct Case {
    double latitude, longitude;
    float zoom;
    double bearing, angle;
    double wantLatitude, wantLongitude;
    float wantZoom;
    double wantBearing, wantAngle;
  };
  // Latitude is clamped to -90..90, zoom to 2..21 and the viewing angle to 0..90, while longitude
  // and bearing wrap. The longitude range is half-open: 540 - 360 = 180, which becomes -180.
  // Bearings run from 0 up to but not including 360: 725 - 720 = 5 and -90 + 360 = 270.
  const Case cases[] = {
      {95, 10, 10, 0, 0, 90, 10, 10, 0, 0},  {-95, 10, 10, 0, 0, -90, 10, 10, 0, 0},
      {0, 180, 10, 0, 0, 0, -180, 10, 0, 0}, {0, 540, 10, 0, 0, 0, -180, 10, 0, 0},
      {0, -190, 10, 0, 0, 0, 170, 10, 0, 0}, {0, 179.5, 10, 0, 0, 0, 179.5, 10, 0, 0},
      {0, 0, 10, 360, 0, 0, 0, 10, 0, 0},    {0, 0, 10, -90, 0, 0, 0, 10, 270, 0},
      {0, 0, 10, 725, 0, 0, 0, 10, 5, 0},    {0, 0, 1, 0, 0, 0, 0, 2, 0, 0},
      {0, 0, 25, 0, 0, 0, 0, 21, 0, 0},      {0, 0, 10, 0, 120, 0, 0, 10, 0, 90},
      {0, 0, 10, 0, -5, 0, 0, 10, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.latitude);
    CAPTURE(c.longitude);
    CAPTURE(c.zoom);
    CAPTURE(c.bearing);
    CAPTURE(c.angle);
    auto camera =
        KVTCameraPosition::cameraWithLatitude(c.latitude, c.longitude, c.zoom, c.bearing, c.angle);
    REQUIRE(camera != nullptr);
    // Compared exactly, without Approx: the inputs are whole or half numbers, which the clamps and
    // wraps carry without rounding.
    CHECK(camera->target().latitude == c.wantLatitude);
    CHECK(camera->target().longitude == c.wantLongitude);
    CHECK(camera->zoom() == c.wantZoom);
    CHECK(camera->bearing() == c.wantBearing);
    CHECK(camera->viewingAngle() == c.wantAngle);

    // The setters must normalise just as the factory does. All five fields are overwritten, so
    // nothing of the default camera is left to hide a difference.
    auto mutableCamera = KVTMutableCameraPosition::init();
    mutableCamera->setTarget({c.latitude, c.longitude});
    mutableCamera->setZoom(c.zoom);
    mutableCamera->setBearing(c.bearing);
    mutableCamera->setViewingAngle(c.angle);
    CHECK(mutableCamera->isEqual(camera.get()));
  }
}

TEST_CASE("NaN camera fields stay NaN instead of turning into numbers") {
  KVTScopedCameraMaker maker;
  auto camera = KVTCameraPosition::initWithLatitude(kNaN, kNaN, std::nanf(""), kNaN, kNaN);
  REQUIRE(camera != nullptr);
  CHECK(std::isnan(camera->target().latitude));
  CHECK(std::isnan(camera->target().longitude));
  CHECK(std::isnan(camera->zoom()));
  CHECK(std::isnan(camera->bearing()));
  CHECK(std::isnan(camera->viewingAngle()));
  // NaN differs from itself, so even a faithful copy compares unequal field by field. The same
  // object still equals itself, which takes an identity test ahead of the fields.
  CHECK_FALSE(camera->isEqual(camera->mutableCopy().get()));
  CHECK(camera->isEqual(camera.get()));
}

TEST_CASE("default camera and class factories") {
  KVTScopedCameraMaker maker;
  auto camera = KVTCameraPosition::init();
  CHECK(camera->target().latitude == 0);
  CHECK(camera->target().longitude == 0);
  // The default zoom is the top of the allowed range, not 0, which the clamp would raise to 2.
  CHECK(camera->zoom() == 21);
  CHECK(camera->bearing() == 0);
  CHECK(camera->viewingAngle() == 0);
  // Named through the mutable class, the factory still makes an immutable camera.
  auto made = KVTMutableCameraPosition::cameraWithTarget({1, 2}, 5);
  CHECK(made->objectClass().name == "KVTCameraPosition");
  CHECK(dynamic_cast<KVTMutableCameraPosition*>(made.get()) == nullptr);
  CHECK(KVTMutableCameraPosition::initWithTarget({1, 2}, 5)->objectClass().name ==
        "KVTMutableCameraPosition");
}

TEST_CASE("copies: immutable returns itself, mutable copies are independent and equal") {
  KVTScopedCameraMaker maker;
  auto camera = KVTCameraPosition::initWithLatitude(10, 20, 12, 30, 45);
  CHECK(camera->copy() == camera);
  auto mutableCopy = camera->mutableCopy();
  // Equality holds across the immutable and the mutable class, in both directions, so the hashes
  // have to agree as well.
  CHECK(mutableCopy->isEqual(camera.get()));
  CHECK(camera->isEqual(mutableCopy.get()));
  CHECK(mutableCopy->hash() == camera->hash());
  mutableCopy->setZoom(3);
  CHECK(camera->zoom() == 12);
  auto frozen = mutableCopy->copy();
  // Freezing must make a new object: were it shared, setting zoom 4 below would change the frozen
  // camera, which has to stay at 3.
  CHECK(frozen != std::static_pointer_cast<KVTCameraPosition>(mutableCopy));
  CHECK(frozen->objectClass().name == "KVTCameraPosition");
  mutableCopy->setZoom(4);
  CHECK(frozen->zoom() == 3);
}

TEST_CASE("camera hash, equality and description") {
  KVTScopedCameraMaker maker;
  // The five numbers differ, so the expected hash depends on the order of the fields: bearing goes
  // in before zoom, and zoom as the bits of a float rather than of a double.
  auto camera = KVTCameraPosition::initWithLatitude(10, 20, 12, 30, 45);
  // python3: h=31; for v in (bits(10.0), bits(20.0), bits(30.0), fbits(12.0), bits(45.0)):
  //   h=(31*h+v)%2**64
  CHECK(camera->hash() == 6517975333023923009ull);
  CHECK_FALSE(camera->isEqual(KVTCameraPosition::initWithLatitude(10, 20, 12, 30, 46).get()));
  CHECK_FALSE(camera->isEqual(nullptr));
  const std::string text = camera->description();
  // The object's address stands between the two ends and varies from run to run, so only the ends
  // are compared.
  CHECK(text.starts_with("KVTCameraPosition 0x"));
  CHECK(text.ends_with(
      ": target:(10.000, 20.000) bearing:30.000 zoomLevel:12.000 viewingAngle:45.000"));
}

TEST_CASE("cameras convert to and from the engine's position in radians") {
  KVTScopedCameraMaker maker;
  auto camera = KVTCameraPosition::initWithLatitude(47.5, 8.25, 12.5f, 90, 30);
  const kvtcore::vector::CameraPosition engine = camera->cameraPosition();
  CHECK(engine.zoom == 12.5f);
  CHECK(engine.bearing == doctest::Approx(M_PI / 2));
  CHECK(engine.viewing_angle == doctest::Approx(M_PI / 6));
  // Neither the field of view nor the look-ahead comes from the five values given above; the
  // conversion supplies both.
  CHECK(engine.vertical_fov == 0.5235987901687622);
  CHECK(engine.look_ahead == 0);
  CHECK(engine.target == kvtcore::model::Point2D::MakeWithLatLong(47.5, 8.25));
  auto back = KVTCameraPosition::initWithCameraPosition(engine);
  // World units are about 4 cm at this latitude: the round trip keeps 6 decimals.
  CHECK(back->target().latitude == doctest::Approx(47.5).epsilon(1e-6));
  CHECK(back->target().longitude == doctest::Approx(8.25).epsilon(1e-6));
  // Zoom crosses both ways without a change of unit and 12.5 is exact in a float, whereas the
  // angles go through radians and need a tolerance.
  CHECK(back->zoom() == 12.5f);
  CHECK(back->bearing() == doctest::Approx(90));
  CHECK(back->viewingAngle() == doctest::Approx(30));
}

// A world at zoom z is 256 * 2^z points wide, so the zoom is log2(points * length of the parallel
// / (metres * 256)). The cosine shortens the parallel at latitude 51.5. On the equator, with its
// full length over 256 points, the ratio is 1 and the logarithm 0.
TEST_CASE("zoom at which metres span points") {
  // python3 -c "import math; print(math.log2(100*math.cos(51.5*0.017453292519943295)*
  //   40030230.14070891/(1000*256)))"  -> 13.248838142884743
  CHECK(KVTCameraPosition::zoomAtCoordinate({51.5, 0}, 1000, 100) ==
        doctest::Approx(13.248838142884743).epsilon(1e-6));
  // The whole equator over one zoom-0 world: zoom 0, not clamped to 2.
  CHECK(KVTCameraPosition::zoomAtCoordinate({0, 0}, 40030230.14070891, 256) == 0);
}

TEST_CASE("without a provider that makes cameras there is no camera") {
  auto previous = KVTSetMapViewProvider(nullptr);
  {
    // The missing provider is reported, nothing else: this program never installs the kit's
    // providers, so the report is the host's one line naming the call (said once a process).
    platform::oslog::ScopedCapture log;
    CHECK(KVTCameraPosition::init() == nullptr);
    // The report may already have been made by an earlier call in this process, so an empty
    // capture passes too.
    for (const std::string& line : log.messages()) {
      CHECK(line.find("KVTInstallKitProviders() was not called") != std::string::npos);
    }
  }
  // The installed provider outlasts this test, so the earlier one has to go back.
  KVTSetMapViewProvider(previous);
}

}  // namespace kvt_camera_position_test
