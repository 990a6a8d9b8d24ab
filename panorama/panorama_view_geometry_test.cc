// Screen points of viewing directions and back for the panorama view's camera, and the problem
// report's query items.

#include "panorama/panorama_view_geometry.h"

#include <doctest/doctest.h>

#include <cmath>
#include <numbers>

namespace kvt_panorama_view_geometry_test {

using kvtcore::pavora::CameraPosition;

constexpr float kDegree = std::numbers::pi_v<float> / 180;

CameraPosition Looking(float headingDegrees, float pitchDegrees) {
  CameraPosition p(90 * kDegree, headingDegrees * kDegree, pitchDegrees * kDegree, 1);
  p.UpdateVerticalFov(400, 200);
  return p;
}

TEST_CASE("directions map to view points and back") {
  struct Case {
    float heading, pitch;           // the camera
    double lookHeading, lookPitch;  // the direction asked for
    bool visible;
    double x, y;  // when visible
  };
  const Case cases[] = {
      {30, 10, 30, 10, true, 200, 100},  // straight ahead: the centre
      {30, 10, 210, -10, false, 0, 0},   // opposite the camera
      {0, 0, 45, 0, true, 400, 100},     // the right edge of a 90-degree view
      {0, 0, 100, 0, false, 0, 0},       // beside the viewer
  };
  for (const Case& c : cases) {
    CAPTURE(c.lookHeading);
    const auto point = KVTPanoramaPointForOrientation(Looking(c.heading, c.pitch), 400, 200,
                                                      {c.lookHeading, c.lookPitch});
    if (!c.visible) {
      CHECK(std::isnan(point.x));
      CHECK(std::isnan(point.y));
      continue;
    }
    CHECK(point.x == doctest::Approx(c.x).epsilon(0.001));
    CHECK(point.y == doctest::Approx(c.y).epsilon(0.001));
    const auto back = KVTPanoramaOrientationForPoint(Looking(c.heading, c.pitch), 400, 200, point);
    CHECK(back.first == doctest::Approx(c.lookHeading).epsilon(0.001));
    CHECK(back.second == doctest::Approx(c.lookPitch).epsilon(0.001));
  }
  // A view with no size has no points.
  const auto none = KVTPanoramaOrientationForPoint(Looking(0, 0), 0, 0, {0, 0});
  CHECK(std::isnan(none.first));
}

TEST_CASE("a problem report names the panorama and the camera") {
  const std::string id = "abc";
  const auto items = KVTReportProblemParamsForPanoramaID(&id, false, 90 * kDegree, 10 * kDegree, 1);
  CHECK(items.at("cbp") == "1,90.000000,,0.000000,-10.000000");
  CHECK(items.at("panoid") == "abc");
  CHECK(items.at("cb_client") == "rnv.iphone");
  CHECK(items.at("output") == "report");
  CHECK(items.contains("hl"));
  CHECK_FALSE(items.contains("has_annotation"));
  const auto unnamed = KVTReportProblemParamsForPanoramaID(nullptr, true, 0, 0, 4);
  CHECK(unnamed.at("panoid") == "INVALID_PANO_ID");
  CHECK(unnamed.at("has_annotation") == "1");
  CHECK(unnamed.at("cbp") == "1,0.000000,,2.000000,-0.000000");
}

}  // namespace kvt_panorama_view_geometry_test
