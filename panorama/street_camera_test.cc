// The street-level camera: position limits, panning, vertical fields of view, and projecting
// directions through the renderer camera.

#include "panorama/street_camera.h"

#include <doctest/doctest.h>

#include <cmath>
#include <numbers>

namespace kvt_street_camera_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::pavora::Camera;
using kvtcore::pavora::CameraPosition;

// Multiplying by this turns degrees into the radians CameraPosition works in: 90 * kDegree is
// about 1.5708.
constexpr float kDegree = std::numbers::pi_v<float> / 180;

TEST_CASE("positions keep pitch, zoom and (when made from four values) the field of view") {
  struct Case {
    float fov, pitch, zoom;
    float storedFov, storedPitch, storedZoom;
  };
  // The rows go below, above and past the negative end of the limits: zoom 0.5 is raised to 1 and
  // 9 cut to 5, while a pitch of -90 degrees stops at -75.
  const Case cases[] = {
      {0.5f * kDegree, 0, 1, 1 * kDegree, 0, 1},
      {170 * kDegree, 80 * kDegree, 0.5f, 160 * kDegree, 75 * kDegree, 1},
      {90 * kDegree, -90 * kDegree, 9, 90 * kDegree, -75 * kDegree, 5},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fov);
    // A heading of 7 is more than a full turn (about 6.283), so wrapping would show as roughly
    // 0.717.
    const CameraPosition p(c.fov, 7, c.pitch, c.zoom);
    CHECK(p.max_fov() == doctest::Approx(c.storedFov));
    CHECK(p.pitch() == doctest::Approx(c.storedPitch));
    CHECK(p.zoom_factor() == c.storedZoom);
    CHECK(p.yaw() == 7);  // never wrapped here
    // NaN differs from everything, so isnan is needed here; no view size has been given yet.
    CHECK(std::isnan(p.vertical_fov()));
    CHECK(p.GetWithAngles(1, 80 * kDegree).pitch() == doctest::Approx(75 * kDegree));
  }
}

TEST_CASE("panning wraps the heading; other changes keep it") {
  const CameraPosition p;
  CHECK(p.GetPanned(-0.1f, 0).yaw() == doctest::Approx(2 * std::numbers::pi - 0.1));
  CHECK(p.GetPanned(0.1f, 0).yaw() == doctest::Approx(0.1));
  CHECK(p.GetWithAngles(10, 0).yaw() == 10);
  // The arguments are maximum field of view, vertical field of view, yaw, pitch, zoom. Halfway
  // from yaw 0 to 4 is 2, and from zoom 1 to 3 is 2; a mean field of view would have been 1.5.
  const CameraPosition b(2, 1, 4, 0.5f, 3);
  const CameraPosition mid = CameraPosition::Interpolate(CameraPosition(1, 1, 0, 0, 1), b, 0.5f);
  CHECK(mid.max_fov() == 2);  // b's, not the mean
  CHECK(mid.yaw() == doctest::Approx(2));
  CHECK(mid.zoom_factor() == doctest::Approx(2));
}

TEST_CASE("the vertical field of view follows the view's shape and the zoom") {
  CameraPosition p;  // 90 degrees across the larger side
  // Height is the larger side here, so it gets the full angle. At 800 by 400 the tangent of the
  // half angle is halved instead: 2 * atan(tan(45°) * 400 / 800) is about 53.13 degrees.
  CHECK(p.UpdateVerticalFov(400, 800) == doctest::Approx(p.max_fov()));
  CHECK(p.UpdateVerticalFov(800, 400) / kDegree == doctest::Approx(53.1301));
  const CameraPosition zoomed(90 * kDegree, 90 * kDegree, 0, 0, 2);
  // Zoom divides the tangent of the half angle, not the angle: tan(45°) / 2 is 0.5, where halving
  // the angle would give 45 degrees.
  CHECK(zoomed.VerticalFovForZoom() == doctest::Approx(2 * std::atan(0.5)));
  // A position with no vertical field of view is never equal to itself.
  const CameraPosition fresh;
  CHECK_FALSE(fresh == fresh);
  CHECK(zoomed == zoomed);
}

TEST_CASE("the camera projects its viewing direction to the centre and back") {
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(800, 400, 1, 1), kAdoptReference);
  reffed_ptr<Camera> camera(new Camera(target, {}), kAdoptReference);
  const int before = camera->mutable_state()->get_state_token();
  CameraPosition p(90 * kDegree, 0, 0, 1);
  // This must come before SetPosition: with a NaN field of view the position would not equal
  // itself, and the repeated call below would count as a change.
  p.UpdateVerticalFov(800, 400);
  camera->SetPosition(p);
  CHECK(camera->mutable_state()->get_state_token() == before + 1);
  camera->SetPosition(p);  // the same values change nothing
  CHECK(camera->mutable_state()->get_state_token() == before + 1);

  bool ok = false;
  const auto centre = camera->Unproject({0, 0}, &ok);
  // Stops the test here on failure, since the vector would then be zero and the checks below
  // meaningless.
  REQUIRE(ok);
  // Approx scales its tolerance by one plus the magnitude, so around zero this still allows an
  // error of about 1e-4.
  CHECK(centre.x == doctest::Approx(0).epsilon(1e-4));
  CHECK(centre.y == doctest::Approx(0).epsilon(1e-4));
  CHECK(centre.z == doctest::Approx(1).epsilon(1e-4));
  CHECK(camera->ProjectedPointInView({0, 0, 1, 1}));
  CHECK_FALSE(camera->ProjectedPointInView({0, 0, -1, 1}));  // behind the camera
}

}  // namespace kvt_street_camera_test
