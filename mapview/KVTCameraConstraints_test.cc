/*
 * Checks the camera limits mostly through tables of inputs and expected results, from the bare
 * tilt curve through the single sanitisers to whole camera positions. Most cases build a fresh
 * KVTCameraConstraints per row, so no setting carries over. The exception is the least zoom for
 * the screen, which is process-wide and is set through ScreenZoom.
 */
#include "mapview/KVTCameraConstraints.h"
#include "platform/uikit/device.h"
#include "renderer/utils/screen_zoom_level.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>

namespace kvt_camera_constraints_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Camera positions hold radians while the expectations are in degrees, so the tests multiply by
// this on the way in and divide on the way out.
constexpr double kRad = M_PI / 180.0;

TEST_CASE("maximum tilt follows zoom piecewise") {
  // The rows cover both flat ends, the joints at 10, 14 and 16, and the middle of each slope,
  // where a wrong factor would show.
  struct Case {
    double zoom, tilt;
  } cases[] = {{0, 30}, {10, 30}, {12, 37.5}, {14, 45}, {15, 55}, {16, 65}, {20, 65}, {kNaN, 30}};
  for (const Case& c : cases) {
    CAPTURE(c.zoom);
    CHECK(KVTMaxViewingAngle(c.zoom) == doctest::Approx(c.tilt));
  }
}

// Stores a screen's least zoom for the test's duration; the main screen's again afterwards.
struct ScreenZoom {
  explicit ScreenZoom(double shortSide) {
    kvtcore::map::SetMinZoomLevelForScreenDimensions(shortSide, shortSide * 1.5);
  }
  // Without this, the last stored side length would stay in force for the test cases that follow.
  ~ScreenZoom() {
    const auto size = platform::uikit::Screen::mainScreen().bounds();
    kvtcore::map::SetMinZoomLevelForScreenDimensions(size.width, size.height);
  }
};

TEST_CASE("zoom requests stay within the host's, the screen's and the engine's range") {
  // A phone's shorter side (390 points) allows zoom 1, a large tablet's (1024) only 3 and up.
  struct Case {
    double screenSide;
    // In the rows with 10 and 8 the host's limits are crossed, and requests on either side both
    // land on 8. The 3.5 rows show minZoomForCamera overriding a smaller host and screen minimum.
    float minZoom, maxZoom, minZoomForCamera, request, expected;
  } cases[] = {
      {390, 2, 21, 2, 1, 2},
      {390, 2, 21, 2, 25, 21},
      {390, 2, 21, 3.5f, 1, 3.5f},
      {390, 10, 8, 2, 5, 8},
      {390, 10, 8, 2, 15, 8},
      {390, 2, 21, 2, 13.4f, 13.4f},
      {390, 2, 21, 2, std::numeric_limits<float>::quiet_NaN(), 2},
      {1024, 2, 21, 2, 1, 3},
      {1024, 2, 21, 2, 2.5f, 3},
      {1024, 2, 21, 3.5f, 1, 3.5f},
      {1024, 10, 8, 2, 5, 8},
  };
  for (const Case& c : cases) {
    CAPTURE(c.screenSide);
    CAPTURE(c.request);
    // The screen minimum is read when the zoom is sanitised, so this object must live until the
    // check. It is destroyed at the end of each pass, before the next row stores its own.
    ScreenZoom screen(c.screenSide);
    KVTCameraConstraints constraints;
    constraints.setMinZoom(c.minZoom);
    constraints.setMaxZoom(c.maxZoom);
    constraints.setMinZoomForCamera(c.minZoomForCamera);
    CHECK(constraints.sanitizedCameraZoom(c.request) == doctest::Approx(c.expected));
  }
  // Non-finite limits are refused: the ones before stay, and no NaN comes back.
  ScreenZoom screen(390);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf}) {
    CAPTURE(bad);
    KVTCameraConstraints constraints;
    // 4 and 12 differ from the defaults 2 and 21, so a setter that fell back to a default instead
    // of keeping the old limit would fail too.
    constraints.setMinZoom(4);
    constraints.setMaxZoom(12);
    constraints.setMinZoom(bad);
    constraints.setMaxZoom(bad);
    constraints.setMinZoomForCamera(bad);
    CHECK(constraints.minZoom() == 4);
    CHECK(constraints.maxZoom() == 12);
    // The NaN request returns the lower bound itself, so an infinite minZoomForCamera that had
    // been accepted would show up here.
    CHECK(constraints.sanitizedCameraZoom(nan) == 4);
    CHECK(constraints.sanitizedCameraZoom(20) == 12);
  }
}

TEST_CASE("tilt is limited by zoom, more loosely with very deep tilt") {
  struct Case {
    // At zoom 11 the default limit is 30 + 15 * 1 * 0.25 = 33.75. With deep tilt the limit at zoom
    // 14 is already 85, which cuts 88 but leaves 60 at zoom 15 alone.
    bool deep;
    double angle;
    float zoom;
    double expected;
  } cases[] = {{false, 60, 15, 55},  {false, 60, 11, 33.75}, {false, -5, 15, 0},
               {false, kNaN, 15, 0}, {true, 88, 14, 85},     {true, 60, 15, 60}};
  for (const Case& c : cases) {
    CAPTURE(c.angle);
    CAPTURE(c.zoom);
    KVTCameraConstraints constraints;
    constraints.setAllowVeryDeepTilt(c.deep);
    CHECK(constraints.sanitizedCameraViewingAngle(c.angle, c.zoom) == doctest::Approx(c.expected));
  }
}

TEST_CASE("bearing and latitude wrap and clamp") {
  KVTCameraConstraints constraints;
  CHECK(constraints.sanitizedCameraBearing(-30) == doctest::Approx(330));
  CHECK(constraints.sanitizedCameraBearing(720) == doctest::Approx(0));
  CHECK(constraints.sanitizedCameraBearing(kNaN) == 0);
  CHECK(constraints.sanitizedCameraLatitude(95) == 90);
  CHECK(constraints.sanitizedCameraLatitude(kNaN) == 0);
  // Centre 10 and span 4 allow latitudes 8 to 12: 13 is pulled in and 11 is kept.
  constraints.setCameraAreaRestriction({10, 0, 4, 10});
  CHECK(constraints.sanitizedCameraLatitude(13) == doctest::Approx(12));
  CHECK(constraints.sanitizedCameraLatitude(11) == doctest::Approx(11));
  // One NaN component switches the whole restriction off, so the 13 that was cut to 12 above now
  // passes.
  constraints.setCameraAreaRestriction({kNaN, 0, 4, 10});
  CHECK(constraints.sanitizedCameraLatitude(13) == doctest::Approx(13));
}

TEST_CASE("longitude lands on the nearer bound of a restriction across the antimeridian") {
  struct Case {
    // The allowed range is 170 to 190. 0 is equally far from both ends and takes 170. -100 counts
    // as 260, nearest to 190, which is written -170. 200 wraps to -160, is matched again as 200
    // and also ends at -170.
    double longitude, expected;
  } cases[] = {{-175, -175}, {175, 175}, {0, 170}, {100, 170}, {-100, -170}, {200, -170}};
  for (const Case& c : cases) {
    CAPTURE(c.longitude);
    KVTCameraConstraints constraints;
    constraints.setCameraAreaRestriction({0, 180, 10, 20});
    CHECK(constraints.sanitizedCameraLongitude(c.longitude) == doctest::Approx(c.expected));
  }
  KVTCameraConstraints unrestricted;
  CHECK(unrestricted.sanitizedCameraLongitude(190) == doctest::Approx(-170));
  // -180 belongs to the wrapped range and must not flip to 180.
  CHECK(unrestricted.sanitizedCameraLongitude(-180) == doctest::Approx(-180));
}

TEST_CASE("the renderer gets the over-tilt room and clamped strength, never a NaN") {
  using kvtcore::vector::CameraPosition;
  KVTCameraConstraints constraints;
  CameraPosition position;
  position.zoom = 12;
  position.viewing_angle = 80 * kRad;
  position.target_altitude_strength = 1.7f;
  CameraPosition clamped = constraints.clampedRendererPosition(position);
  // The curve gives 37.5 degrees at zoom 12, and the over-tilt room adds 10.
  CHECK(clamped.viewing_angle / kRad == doctest::Approx(47.5));
  CHECK(clamped.target_altitude_strength == 1.0f);

  constraints.setAllowVeryDeepTilt(true);
  // The same position now keeps its 80 degrees, because the deep limit of 85 does not depend on
  // zoom.
  CHECK(constraints.clampedRendererPosition(position).viewing_angle / kRad == doctest::Approx(80));
  position.viewing_angle = 89 * kRad;
  CHECK(constraints.clampedRendererPosition(position).viewing_angle / kRad == doctest::Approx(85));

  position.viewing_angle = -40 * kRad;
  CHECK(constraints.clampedRendererPosition(position).viewing_angle / kRad == doctest::Approx(-15));

  CameraPosition broken;
  broken.zoom = std::numeric_limits<float>::quiet_NaN();
  broken.viewing_angle = kNaN;
  broken.bearing = kNaN;
  broken.target_altitude_strength = std::numeric_limits<float>::quiet_NaN();
  clamped = constraints.clampedRendererPosition(broken);
  // The expected 2 is the default minZoomForCamera, the floor this path uses in place of the
  // host's minimum.
  CHECK(clamped.zoom == 2);
  CHECK(clamped.viewing_angle == 0);
  CHECK(clamped.bearing == 0);
  CHECK(clamped.target_altitude_strength == 0);
}

TEST_CASE("a sanitised engine position keeps its other components") {
  using kvtcore::vector::CameraPosition;
  KVTCameraConstraints constraints;
  CameraPosition position(kvtcore::model::Point2D::MakeWithLatLong(95, 190), 25, 80 * kRad,
                          -30 * kRad, 0.25f, 0.5f, 0.6, 12, 0.5f);
  CameraPosition sanitized = constraints.sanitizedCameraPosition(position);
  CHECK(sanitized.zoom == 21);
  // The tilt limit comes from the corrected zoom of 21, where the near value of 65 applies.
  CHECK(sanitized.viewing_angle / kRad == doctest::Approx(65));
  CHECK(sanitized.bearing / kRad == doctest::Approx(330));
  CHECK(sanitized.target.longitude() == doctest::Approx(-170).epsilon(1e-6));
  // Exact comparison works here because these components are passed on without any arithmetic.
  CHECK(sanitized.center_offset_ratio_x == 0.25f);
  CHECK(sanitized.look_ahead == 0.5f);
  CHECK(sanitized.target_altitude == 12);
}

}  // namespace kvt_camera_constraints_test
