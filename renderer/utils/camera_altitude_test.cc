/*
 * Feeds the camera's altitude and zoom conversions into each other, then checks the minimum zoom
 * chosen for a screen size. Because each altitude is turned back into the zoom it came from, an
 * error in one direction shows without a table of expected altitudes. The screen zoom also has a
 * stored setting that outlives a call, so the second test changes it and then puts it back.
 */
#include "renderer/camera_altitude.h"
#include "renderer/utils/screen_zoom_level.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kFov = 0.5235987755982988;  // 30 degrees

TEST_CASE("altitudes and zooms are each other's inverse within the camera's range") {
  // Latitudes and the field of view are in radians here, so -1.2 is about 69 degrees south.
  for (const float zoom : {2.0f, 7.5f, 15.0f, 21.0f}) {
    for (const double latitude : {0.0, 0.6, -1.2}) {
      CAPTURE(zoom);
      CAPTURE(latitude);
      const double altitude = KVTAltitudeMetersFromCameraZoomLevel(600, zoom, latitude, kFov);
      CHECK(altitude > 0);
      CHECK(KVTCameraZoomLevelFromAltitudeMeters(600, altitude, latitude, kFov) ==
            doctest::Approx(zoom).epsilon(1e-5));
    }
  }
  // One zoom level up halves the altitude.
  CHECK(KVTAltitudeMetersFromCameraZoomLevel(600, 11, 0, kFov) ==
        doctest::Approx(KVTAltitudeMetersFromCameraZoomLevel(600, 10, 0, kFov) / 2));
  // The camera forms stay within the camera's zooms.
  CHECK(KVTAltitudeMetersFromRNVCameraZoomLevel(600, 25, 0, kFov) ==
        KVTAltitudeMetersFromCameraZoomLevel(600, 21, 0, kFov));
  const double space = 1e9;  // far above zoom 0
  CHECK(KVTCameraZoomLevelFromAltitudeMeters(600, space, 0, kFov) == 0);
  CHECK(KVTRNVCameraZoomLevelFromAltitudeMeters(600, space, 0, kFov) == 2);
  // NaN and a negative altitude end at the lowest zoom of the form called, 0 or 2.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CHECK(KVTCameraZoomLevelFromAltitudeMeters(600, nan, 0, kFov) == 0);
  CHECK(KVTRNVCameraZoomLevelFromAltitudeMeters(600, -5, 0, kFov) == 2);
}

TEST_CASE("the minimum zoom of a screen is the deepest the world does not fill") {
  struct Case {
    double width, height;
    int expected;
  };
  const Case cases[] = {
      {320, 568, 1},    {600, 1024, 2},  // 666.7 >= 512
      {1024, 600, 2},                    // the shorter side counts
      {921.6, 2000, 3},                  // exactly 1024
      {921.5, 2000, 2}, {1e9, 1e9, 22}, {0, 0, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.width);
    CAPTURE(c.height);
    CHECK(kvtcore::map::ZoomLevelForScreenDimensions(c.width, c.height) == c.expected);
  }
  CHECK(kvtcore::map::MinZoomLevelForScreenDimensions() == 1);
  // The shorter side, 768, lies between the cases above that give 2 (600) and 3 (921.6).
  kvtcore::map::SetMinZoomLevelForScreenDimensions(768, 1024);
  CHECK(kvtcore::map::MinZoomLevelForScreenDimensions() == 2);
  // Restores the level of 1 that the first check relies on.
  kvtcore::map::SetMinZoomLevelForScreenDimensions(320, 568);
}

}  // namespace
