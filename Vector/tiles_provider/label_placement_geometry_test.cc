/*
 * Checks the placement geometry with real cameras over a fake render target, and with
 * hand-computed matrices and lines. Cases that go through a camera allow some slack, because world
 * points are whole units and projection rounds; the pure matrix case compares exactly.
 */
#include "Vector/tiles_provider/label_placement_geometry.h"
#include "model/polyline/kvt_polyline2f.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <cmath>
#include <vector>

namespace kvt_label_placement_geometry_test {

using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2f;

// Only tilt and bearing vary between cases, so a difference in results comes from the camera's
// attitude and not from its position or target size.
kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> CameraAt(double tilt, double bearing) {
  auto target =
      kvtcore::renderer::testing::Make<kvtcore::renderer::RenderTarget>(800, 600, 1.0f, 1.0f);
  return kvtcore::renderer::testing::Make<kvtcore::vector::Camera>(
      target, kvtcore::vector::CameraPosition(Point2D(0, 0), 15, tilt, bearing, 0, 0,
                                              0.5235987901687622, 0, 0));
}

TEST_CASE("a label turned in the world turns on screen with the camera's heading") {
  const auto north = CameraAt(0, 0);
  // At zero radians the step is (1000, 0), which projects straight to the right on this camera.
  // The angle is then 0 and the whole matrix must be the identity.
  const auto m = kvtcore::vector::ComputeRotationMatrix(*north, {0, 0}, 0);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) CHECK(m(r, c) == doctest::Approx(r == c ? 1 : 0));
  }
  // A quarter turn in the world is a quarter turn on a north-up screen.
  const auto quarter =
      kvtcore::vector::ComputeRotationMatrix(*north, {0, 0}, static_cast<float>(M_PI / 2));
  // Taking the sine's magnitude fixes the size of the turn, not its direction.
  CHECK(std::fabs(std::fabs(quarter(1, 0)) - 1) < 1e-3);
  CHECK(std::fabs(quarter(0, 0)) < 1e-3);
}

TEST_CASE("a rotated label's bounds hold its turned corners, whatever the translation") {
  // Built by hand as a quarter turn that takes (x, y) to (-y, x).
  kvtcore::math::Matrix4f m = kvtcore::math::Matrix4f::Identity();
  m(0, 0) = 0;
  m(1, 1) = 0;
  m(0, 1) = -1;
  m(1, 0) = 1;
  m(0, 3) = 500;  // ignored
  // Corner (-10, -5) goes to (5, -10) and (10, 5) to (-5, 10), so width and height swap. Entries
  // of 0 and 1 make the arithmetic exact, which allows a plain equality.
  CHECK(kvtcore::vector::CalculateBoundsForRotatedLabel(Rectangle2f(-10, -5, 10, 5), m) ==
        Rectangle2f(-5, -10, 5, 10));
}

TEST_CASE("a splatted label lies around its anchor, and has no bounds behind the camera") {
  const auto down = CameraAt(0, 0);
  const auto anchor = down->GetScreenCoordinatesPx({0, 0});
  const auto flat = kvtcore::vector::CalculateBoundsForSplattedLabel({0, 0}, 0, *down,
                                                                     Rectangle2f(-20, -10, 20, 10));
  REQUIRE(flat.has_value());
  // Seen from straight above, a label on the ground keeps its screen size (to a world unit).
  const float w = flat->max_point().x - flat->min_point().x;
  // The expected sizes, 40 and 20, differ on purpose-built extents, so exchanged axes would fail
  // here.
  const float h = flat->max_point().y - flat->min_point().y;
  CHECK(std::fabs(w - 40) < 1.5f);
  CHECK(std::fabs(h - 20) < 1.5f);
  // The rectangle is symmetric about its origin, so the middle of its bounds must fall on the
  // projected anchor.
  CHECK(std::fabs((flat->min_point().x + flat->max_point().x) / 2 - anchor.x) < 1.5f);
  CHECK(std::fabs((flat->min_point().y + flat->max_point().y) / 2 - anchor.y) < 1.5f);

  // Tilted far over, a point well behind the eye does not project.
  const auto tilted = CameraAt(1.3, 0);
  const Point2D behind(0, -50000000);
  // Starts as true so that the projection itself has to clear it. The requirement below then
  // establishes that the anchor does not project before the missing bounds are checked.
  bool visible = true;
  tilted->GetScreenCoordinatesPx(behind, &visible);
  REQUIRE_FALSE(visible);
  CHECK_FALSE(kvtcore::vector::CalculateBoundsForSplattedLabel(behind, 0, *tilted,
                                                               Rectangle2f(-20, -10, 20, 10))
                  .has_value());
}

}  // namespace kvt_label_placement_geometry_test

namespace label_placement_geometry_line_test {

TEST_CASE("a line label's transform sits on its screen line and runs along it") {
  const struct {
    std::vector<kvtcore::math::Vector2f> line;
    float fraction;
    // The fourth component is 1 so that the translation applies. Subtracting origin from one_along
    // gives the label's x direction at unit length.
    kvtcore::math::Vector4f origin, one_along;  // where (0, 0) and (1, 0) of the label go
  } cases[] = {
      {{{0, 0}, {10, 0}}, 0.3f, {3, 0, 0, 1}, {4, 0, 0, 1}},
      // Down the screen: the label's x axis points down, -y in the screen plane.
      {{{0, 0}, {0, 10}}, 0.5f, {0, -5, 0, 1}, {0, -6, 0, 1}},
      // The second segment holds three quarters of the length.
      {{{0, 0}, {10, 0}, {10, 10}}, 0.75f, {10, -5, 0, 1}, {10, -6, 0, 1}},
  };
  for (const auto& c : cases) {
    CAPTURE(c.fraction);
    const auto line = KVTPolyline2f::initWithVertices(c.line);
    // In the last case the line is 20 long, so 0.75 lies 15 along it, 5 into the second segment.
    // That is (10, 5) on screen and (10, -5) with y up; one unit further along gives (10, -6).
    const auto m = kvtcore::vector::ComputeLineLabelEntityTransform(*line, c.fraction);
    const auto origin = m * kvtcore::math::Vector4f{0, 0, 0, 1};
    const auto along = m * kvtcore::math::Vector4f{1, 0, 0, 1};
    CHECK(origin.x == doctest::Approx(c.origin.x));
    CHECK(origin.y == doctest::Approx(c.origin.y));
    // Approx adds 1 to the magnitude before scaling by epsilon, so the small residue that the
    // cosine of a quarter turn leaves in x still matches an expected 0.
    CHECK(along.x == doctest::Approx(c.one_along.x).epsilon(1e-5));
    CHECK(along.y == doctest::Approx(c.one_along.y).epsilon(1e-5));
  }
}

}  // namespace label_placement_geometry_line_test
