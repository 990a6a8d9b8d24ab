/*
 * Checks the conversion between view points and map coordinates through a camera, and the Mercator
 * map-point functions, which need no camera. MakeCamera supplies the same view at a chosen target,
 * zoom and tilt, and each projection is built from that camera, a padding and an optional logger.
 * Results are in view points, half the number of the render target's pixels. Where no answer
 * exists, coordinates come back as (-180, -180).
 */
#include "model/geometry/kvt_point2d.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"
#include "sdk/api/values/KVTMapPoint.h"
#include "sdk/api/values/KVTProjection.h"
#include "sdk/logging/map_instance_event_logger.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvt_projection_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::CameraPosition;

constexpr double kDegrees = 0.017453292519943295;

// A 400 x 300 point view at two pixels per point.
KVTEngineCameraRef MakeCamera(double latitude, double longitude, float zoom, double tiltDegrees) {
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(800, 600, 2, 1), kAdoptReference);
  // The tilt is converted to radians here, and the field of view is taken from a default position,
  // so the tests do not fix a value of their own.
  const CameraPosition position(KVTPoint2DMakeWithLatLong(latitude, longitude), zoom,
                                tiltDegrees * kDegrees, 0, 0, 0, CameraPosition().vertical_fov, 0,
                                0);
  return KVTEngineCameraRef(new kvtcore::vector::Camera(target, position), kAdoptReference);
}

// Both overloads store only the event type, so the recorded list is the same whichever one the
// projection calls.
class RecordingLogger final : public KVTMapInstanceEventLogger {
 public:
  void reportMapInstanceEvent(int32_t eventType) override { events.push_back(eventType); }
  void reportMapInstanceEvent(int32_t eventType, std::string_view,
                              ZRCRef<WZRPMapEventMetadata>) override {
    events.push_back(eventType);
  }
  std::vector<int32_t> events;
};

TEST_CASE("screen points and coordinates convert both ways about the camera's target") {
  auto projection = KVTProjection::initWithCamera(MakeCamera(10, 20, 10, 0), {}, {});
  // The target lies at the middle of the 400 x 300 view, hence (200, 150).
  const auto centre = projection->pointForCoordinate({10, 20});
  CHECK(centre.x == doctest::Approx(200).epsilon(1e-4));
  CHECK(centre.y == doctest::Approx(150).epsilon(1e-4));
  // This point is 100 right of and 100 above the centre, so an axis that is swapped or flipped
  // would show in the checks below.
  const Coordinate back = projection->coordinateForPoint({300, 50});
  const auto again = projection->pointForCoordinate(back);
  CHECK(again.x == doctest::Approx(300).epsilon(1e-3));
  CHECK(again.y == doctest::Approx(50).epsilon(1e-3));
  // North is up: a point above the centre lies north, one to the right lies east.
  CHECK(back.latitude > 10);
  CHECK(back.longitude > 20);
}

TEST_CASE("metres become points at the camera's scale") {
  // The target is on the equator, where Mercator does not stretch distances, so the plain world
  // width gives the answer. Measured in pixels it would be twice as large.
  auto projection = KVTProjection::initWithCamera(MakeCamera(0, 0, 10, 0), {}, {});
  // python3 -c "import math; print(256*2**10*1000/(2*math.pi*6371010))"  -> 6.548649806213113
  CHECK(projection->pointsForMeters(1000, {0, 0}) ==
        doctest::Approx(6.548649806213113).epsilon(1e-3));
}

TEST_CASE("on-screen test covers the view, not its padding, and refuses invalid coordinates") {
  auto projection =
      KVTProjection::initWithCamera(MakeCamera(0, 0, 10, 0), {100, 100, 100, 100}, {});
  CHECK(projection->containsCoordinate({0, 0}));
  // The padding leaves x 100 to 300 and y 100 to 200, so (10, 10) lies outside that area but
  // inside the view and still counts.
  CHECK(projection->containsCoordinate(projection->coordinateForPoint({10, 10})));
  // The view ends at x = 400, so this point is 10 past its right edge.
  CHECK_FALSE(projection->containsCoordinate(projection->coordinateForPoint({410, 150})));
  CHECK_FALSE(projection->containsCoordinate({0, 90}));
  CHECK_FALSE(projection->containsCoordinate({-180, -180}));
  CHECK_FALSE(projection->containsCoordinate({91, 0}));
}

TEST_CASE("the visible region follows the padding and reports sky as invalid") {
  // The first padding value is the top one: the far corners move down to y = 50 while the near
  // ones stay at the view's bottom.
  auto flat = KVTProjection::initWithCamera(MakeCamera(0, 0, 10, 0), {50, 0, 0, 0}, {});
  const KVTVisibleRegion region = flat->visibleRegion();
  const auto farLeft = flat->pointForCoordinate(region.farLeft);
  const auto nearRight = flat->pointForCoordinate(region.nearRight);
  CHECK(farLeft.x == doctest::Approx(0).epsilon(1e-3));
  CHECK(farLeft.y == doctest::Approx(50).epsilon(1e-3));
  CHECK(nearRight.x == doctest::Approx(400).epsilon(1e-3));
  CHECK(nearRight.y == doctest::Approx(300).epsilon(1e-3));
  // The near side is the bottom of the screen, which is south while the camera has no bearing.
  CHECK(region.nearLeft.latitude < region.farLeft.latitude);

  // Tilted towards the horizon, the top of the view sees sky.
  auto tilted = KVTProjection::initWithCamera(MakeCamera(0, 0, 5, 89), {}, {});
  // At 89 degrees of tilt the line of sight through the top of the view never meets the ground, so
  // there is no coordinate to return. The near corners still have one.
  const Coordinate sky = tilted->coordinateForPoint({200, 0});
  CHECK(sky.latitude == -180);
  CHECK(sky.longitude == -180);
  CHECK(tilted->visibleRegion().farLeft.latitude == -180);
  CHECK(tilted->visibleRegion().nearLeft.latitude != -180);
}

TEST_CASE("look-ups record usage events while the map's logger lives") {
  auto logger = std::make_shared<RecordingLogger>();
  auto projection = KVTProjection::initWithCamera(MakeCamera(0, 0, 10, 0), {}, logger);
  projection->pointForCoordinate({0, 0});
  projection->coordinateForPoint({0, 0});
  projection->pointsForMeters(1, {0, 0});
  projection->visibleRegion();
  // pointForCoordinate records 1603 and coordinateForPoint 1601, in call order; the scale and
  // region queries record nothing.
  CHECK(logger->events == std::vector<int32_t>{1603, 1601});
  logger.reset();
  // Without the map and without services the event goes nowhere, quietly.
  projection->pointForCoordinate({0, 0});
}

TEST_CASE("a projection without a camera answers empty values") {
  auto projection = KVTProjection::init();
  // A zero point is also a real position in the view, so a caller who must tell the two apart has
  // to look at the camera, not at the result.
  CHECK(projection->camera() == nullptr);
  CHECK(projection->coordinateForPoint({1, 1}).latitude == -180);
  CHECK(projection->pointForCoordinate({1, 1}).x == 0);
  CHECK(projection->pointsForMeters(10, {0, 0}) == 0);
  CHECK_FALSE(projection->containsCoordinate({0, 0}));
  CHECK(projection->visibleRegion().farRight.longitude == -180);
}

TEST_CASE("map points project the Mercator plane and wrap at x = 1") {
  // python3: (lon/180, math.log(math.tan(lat*pi/180*0.5 + pi/4))/pi)
  struct Case {
    Coordinate c;
    double x, y;
  };
  const Case cases[] = {
      {{0, 180}, 1, 0},
      {{51.1789, -1.8264}, -0.010146666666666667, 0.33202732426367143},
      {{-45, 90}, 0.5, -0.28054992616959007},
  };
  for (const Case& c : cases) {
    CAPTURE(c.c.latitude);
    const KVTMapPoint p = KVTProject(c.c);
    CHECK(p.x == doctest::Approx(c.x).epsilon(1e-15));
    // The expected value can be 0, where a purely relative tolerance would shrink to nothing; the
    // scale keeps it at about 1e-15.
    CHECK(p.y == doctest::Approx(c.y).epsilon(1e-15).scale(1));
    const Coordinate back = KVTUnproject(p);
    CHECK(back.latitude == doctest::Approx(c.c.latitude).epsilon(1e-12).scale(1));
    CHECK(back.longitude == doctest::Approx(c.c.longitude).epsilon(1e-12));
  }
  // python3: ((2*math.atan(math.exp(0.5*pi))-pi/2)*180/pi, 0.5*180) -> 66.51326044311185, 90
  CHECK(KVTUnproject({0.5, 0.5}).latitude == doctest::Approx(66.51326044311185));
  // 0.5 * 180 is exact in binary, so longitude can be compared directly. Latitude passes through
  // exp and atan and cannot.
  CHECK(KVTUnproject({0.5, 0.5}).longitude == 90);
}

TEST_CASE("map-point distance and interpolation take the shorter way across the wrap") {
  // The plane is 2 wide: the direct way is 1.8, the way across the wrap 2 - 1.8 = 0.2.
  CHECK(KVTMapPointDistance({0.9, 0}, {-0.9, 0}) == doctest::Approx(0.2));
  CHECK(KVTMapPointDistance({0, 0}, {0.3, 0.4}) == doctest::Approx(0.5));
  struct Case {
    double ax, bx, t, x;
  };
  // The same steps in python3 give 1.0, -0.95, -0.95, 0.25.
  const Case cases[] = {
      {0.9, -0.9, 0.5, 1},  // 1 is not past the wrap, so it stays
      {0.9, -0.9, 0.75, -0.95},
      {-0.9, 0.9, 0.25, -0.95},
      {0, 0.5, 0.5, 0.25},
  };
  for (const Case& c : cases) {
    CAPTURE(c.ax);
    CAPTURE(c.t);
    // From 0.9 the shorter way to -0.9 is +0.2, so t = 0.75 gives 1.05, which is past 1 and
    // becomes 1.05 - 2 = -0.95. y runs from 0 to 1 and does not wrap, so it equals t.
    const KVTMapPoint p = KVTMapPointInterpolate({c.ax, 0}, {c.bx, 1}, c.t);
    CHECK(p.x == doctest::Approx(c.x));
    CHECK(p.y == doctest::Approx(c.t));
  }
}

}  // namespace kvt_projection_test
