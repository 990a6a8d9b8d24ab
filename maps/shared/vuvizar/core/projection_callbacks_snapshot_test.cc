#include "maps/shared/vuvizar/core/ecef.h"
#include "maps/shared/vuvizar/core/globe.h"
#include "maps/shared/vuvizar/core/projection_callbacks_snapshot.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace vuvizar::camera {
namespace {

using KVTx_lumen::math::Cross;
using KVTx_lumen::math::Dot;
using KVTx_lumen::math::Normalize;
using KVTx_lumen::math::TVec2;
using Mat = KVTx_lumen::math::TMat44<double>;
using V3 = KVTx_lumen::math::TVec3<double>;
using P = TVec2<int>;

constexpr unsigned kWidth = 400, kHeight = 300;
constexpr int kHalfWorld = 536870912;

// The inverse by Gauss-Jordan elimination with partial pivoting; the test matrices are well
// conditioned.
Mat Inverse(Mat a) {
  Mat inv;
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::abs(a(r, c)) > std::abs(a(pivot, c))) pivot = r;
    }
    for (int k = 0; k < 4; ++k) {
      std::swap(a(c, k), a(pivot, k));
      std::swap(inv(c, k), inv(pivot, k));
    }
    const double d = a(c, c);
    for (int k = 0; k < 4; ++k) {
      a(c, k) /= d;
      inv(c, k) /= d;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a(r, c);
      for (int k = 0; k < 4; ++k) {
        a(r, k) -= f * a(c, k);
        inv(r, k) -= f * inv(c, k);
      }
    }
  }
  return inv;
}

// A perspective view from `eye` towards `center` (both relative to the origin) with a 60
// degree field of view: the view-projection matrix of a camera.
Mat LookAt(const V3& eye, const V3& center, const V3& up) {
  const V3 f = Normalize(center - eye);
  const V3 s = Normalize(Cross(f, up));
  const V3 u = Cross(s, f);
  Mat view;
  const V3 rows[3] = {s, u, -f};
  for (int r = 0; r < 3; ++r) {
    view(r, 0) = rows[r].x;
    view(r, 1) = rows[r].y;
    view(r, 2) = rows[r].z;
    view(r, 3) = -Dot(rows[r], eye);
  }
  const double near = 1, far = 1e8, t = 1 / std::tan(0.5235987755982988);
  Mat projection;
  projection(0, 0) = t * kHeight / kWidth;
  projection(1, 1) = t;
  projection(2, 2) = -(far + near) / (far - near);
  projection(2, 3) = -2 * far * near / (far - near);
  projection(3, 2) = -1;
  projection(3, 3) = 0;
  return projection * view;
}

// A shared-camera snapshot (type 1 or 2) looking north and down at world point `target` from
// 1000 units south of it and 400 up (the top of the view sees sky), in the Mercator Y-up space
// with the origin at zero.
ProjectionCallbacksSnapshot SharedCamera(const P& target,
                                         ProjectionSnapshot_MercatorProjectionType type) {
  const V3 target_y_up{static_cast<double>(target.x), 0, -static_cast<double>(target.y)};
  const V3 eye = target_y_up + V3{0, 400, 1000};
  const Mat m = LookAt(eye, target_y_up, {0, 1, 0});
  return ProjectionCallbacksSnapshot({kWidth, kHeight}, {0, 0, 0}, eye, target_y_up, std::nullopt,
                                     Inverse(m), m, 2.0f, type, COORDINATE_SPACE_MERCATOR_Y_UP);
}

TEST_CASE("a shared camera projects the ground both ways and wraps across the antimeridian") {
  const P target{kHalfWorld - 100, 250000000};
  const ProjectionCallbacksSnapshot camera =
      SharedCamera(target, ProjectionSnapshot::MERCATOR_PROJECTION_PLANAR_Y_UP);
  REQUIRE(camera.view_center_pixel().has_value());
  CHECK(*camera.view_center_pixel() == target);

  const auto centre = camera.ViewPixelFromWorldPoint({double(target.x), 0, -double(target.y)});
  REQUIRE(centre.has_value());
  CHECK(centre->x == doctest::Approx(200));
  CHECK(centre->y == doctest::Approx(150));

  // A ground point 300 units east and 200 north appears right of and above the centre, and the
  // pixel leads back to it.
  const V3 ground{double(target.x) + 300, 0, -(double(target.y) + 200)};
  const auto pixel = camera.ViewPixelFromWorldPoint(ground);
  REQUIRE(pixel.has_value());
  CHECK(pixel->x > 200);
  CHECK(pixel->y < 150);
  const auto back = camera.RouteVoMercatorPixelFromViewPixel(*pixel);
  REQUIRE(back.has_value());
  CHECK(std::abs(back->x - (target.x + 300)) <= 1);
  CHECK(std::abs(back->y - (target.y + 200)) <= 1);

  // The same place written one world further west (across the seam) lands on the same pixel.
  const auto across =
      camera.ViewPixelFromWorldPoint({double(target.x) + 300 - 1073741824.0, 0, ground.z});
  REQUIRE(across.has_value());
  CHECK(across->x == doctest::Approx(pixel->x));
  CHECK(across->y == doctest::Approx(pixel->y));

  // Behind the eye: no pixel and no depth; above the horizon: no ground.
  const V3 behind{double(target.x), 0, -(double(target.y) - 5000)};
  CHECK_FALSE(camera.ViewPixelFromWorldPoint(behind).has_value());
  CHECK_FALSE(camera.ClipDepthFromWorldPoint(behind).has_value());
  const auto depth = camera.ClipDepthFromWorldPoint(ground);
  REQUIRE(depth.has_value());
  CHECK(*depth > -1);
  CHECK(*depth < 1);
  CHECK_FALSE(camera.RouteVoMercatorPixelFromViewPixel({200, 0}).has_value());

  CHECK(camera.WorldPointInCullingFrustum(ground, 0));
  const V3 far_east{double(target.x) + 5000, 0, -double(target.y)};
  CHECK_FALSE(camera.WorldPointInCullingFrustum(far_east, 0));

  // Nearer the eye a label is drawn larger, farther smaller, within the clamp.
  const float near_scale = camera.GetPerspectiveScale({double(target.x), 0, -(target.y - 400.0)});
  const float far_scale = camera.GetPerspectiveScale({double(target.x), 0, -(target.y + 5e5)});
  CHECK(near_scale > 1);
  CHECK(near_scale <= 1.15f);
  CHECK(far_scale == 0.75f);
}

TEST_CASE("the Z-up shared camera swaps frames on the way in and out") {
  const P target{1000, 2000};
  const ProjectionCallbacksSnapshot z_up =
      SharedCamera(target, ProjectionSnapshot::MERCATOR_PROJECTION_PLANAR);
  const ProjectionCallbacksSnapshot y_up =
      SharedCamera(target, ProjectionSnapshot::MERCATOR_PROJECTION_PLANAR_Y_UP);
  const auto a = z_up.ViewPixelFromWorldPoint({1100, 2300, 40});
  const auto b = y_up.ViewPixelFromWorldPoint({1100, 40, -2300});
  REQUIRE(a.has_value());
  REQUIRE(b.has_value());
  CHECK(a->x == b->x);
  CHECK(a->y == b->y);
  const ProjectionCallbacks::Ray ray = z_up.WorldRayFromViewPixel({200, 150});
  CHECK(ray.origin.z == doctest::Approx(400));  // the eye's height is z in the Z-up frame
  CHECK(ray.direction.z < 0);
  // Latitudes and longitudes become world points in the camera's frame.
  const auto point = z_up.WorldPointFromLatLng({10, 20}, 100.0);
  REQUIRE(point.has_value());
  const P world = mercator::FromLatLng({10, 20}, true);
  CHECK(point->x == world.x);
  CHECK(point->y == world.y);
  CHECK(point->z == doctest::Approx(100 * mercator::WorldUnitsPerMeterAtPoint(world)));
}

TEST_CASE("the 2D camera maps view pixels and world points through its own frame") {
  // Eye 1000 units straight above the ground target (50000, 60000); one world unit per pixel
  // at the centre; matrices in view pixels times the pixel ratio 2.
  const double s = 2, h = 1000;
  Mat m;
  m(0, 0) = s * h;
  m(0, 3) = s * kWidth / 2.0;
  m(1, 1) = -s * h;
  m(1, 3) = s * kHeight / 2.0;
  m(2, 2) = 1;
  m(2, 3) = 1;
  const ProjectionCallbacksSnapshot camera(
      {kWidth, kHeight}, {0, 0, h}, {50000, 60000, 0}, std::nullopt, std::nullopt, Inverse(m), m,
      2.0f, ProjectionSnapshot::MERCATOR_PROJECTION_PIXEL, COORDINATE_SPACE_MERCATOR_Y_UP);
  REQUIRE(camera.view_center_pixel().has_value());
  CHECK(*camera.view_center_pixel() == P{50000, 60000});
  const auto pixel = camera.ViewPixelFromWorldPoint({50030.4, 59980, 0});
  REQUIRE(pixel.has_value());
  CHECK(pixel->x == doctest::Approx(230));
  CHECK(pixel->y == doctest::Approx(170));
  CHECK(camera.RouteVoMercatorPixelFromViewPixel(*pixel) == P{50030, 59980});
  // Across the seam the difference is taken the short way.
  const ProjectionCallbacksSnapshot seam({kWidth, kHeight}, {0, 0, h}, {kHalfWorld - 10.0, 0, 0},
                                         std::nullopt, std::nullopt, Inverse(m), m, 2.0f,
                                         ProjectionSnapshot::MERCATOR_PROJECTION_PIXEL,
                                         COORDINATE_SPACE_MERCATOR_Y_UP);
  const auto wrapped = seam.ViewPixelFromWorldPoint({-kHalfWorld + 10.0, 0, 0});
  REQUIRE(wrapped.has_value());
  CHECK(wrapped->x == doctest::Approx(220));
  // Straight down: every point has the scale of the target.
  CHECK(camera.GetPerspectiveScale({40000, 70000, 0}) == 1.0f);
  const ProjectionCallbacks::Ray ray = camera.WorldRayFromViewPixel({12, 34});
  CHECK(ray.origin == V3{0, 0, 0});
  CHECK(ray.direction == V3{0, 0, -1});
}

TEST_CASE("the globe hides the far side and finds the ground under the centre") {
  const double r = globe::kRadius;
  const V3 eye{3 * r, 0, 0};
  const Mat m = LookAt(eye, {0, 0, 0}, {0, 0, 1});
  const ProjectionCallbacksSnapshot camera(
      {kWidth, kHeight}, {0, 0, 0}, eye, std::nullopt, std::nullopt, Inverse(m), m, 1.0f,
      ProjectionSnapshot::MERCATOR_PROJECTION_GLOBE, COORDINATE_SPACE_ECEF_Z_UP);
  REQUIRE(camera.view_center_pixel().has_value());
  CHECK(std::abs(camera.view_center_pixel()->x) <= 1);
  CHECK(std::abs(camera.view_center_pixel()->y) <= 1);
  const auto front = camera.ViewPixelFromWorldPoint({0, 0, 0});
  REQUIRE(front.has_value());
  CHECK(front->x == doctest::Approx(200));
  CHECK_FALSE(camera.ViewPixelFromWorldPoint({double(kHalfWorld) - 1, 0, 0}).has_value());
  CHECK(camera.GetPerspectiveScale({0, 0, 0}) == 1.0f);
  CHECK_FALSE(camera.RouteVoMercatorPixelFromViewPixel({0, 0}).has_value());  // sky
  // Earth-centred points and degrees.
  const V3 london = ecef::LatLngToEcefZUp({51.5, -0.12}, 0).first;
  const LatLngDegrees back = camera.LatLngFromWorldPoint(london);
  CHECK(back.latitude == doctest::Approx(51.5));
  CHECK(back.longitude == doctest::Approx(-0.12));
}

TEST_CASE("distances to the target and the answers without one") {
  const P target{0, 0};
  const ProjectionCallbacksSnapshot camera =
      SharedCamera(target, ProjectionSnapshot::MERCATOR_PROJECTION_PLANAR_Y_UP);
  // One degree of longitude at the equator, measured on the ellipsoid.
  const P east = mercator::FromLatLng({0, 1}, true);
  CHECK(camera.GetMetersFromCameraTarget({double(east.x), 0, 0}) ==
        doctest::Approx(111319.5).epsilon(1e-4));

  ProjectionSnapshot message;
  message.set_viewport_width(kWidth);
  message.set_viewport_height(kHeight);
  message.set_coordinate_space(static_cast<ProjectionSnapshot_CoordinateSpace>(7));
  for (int i = 0; i < 15; ++i) message.add_view_projection_matrix(i);
  for (int i = 0; i < 16; ++i) message.add_inverse_view_projection_matrix(i);
  message.set_mercator_projection_type(ProjectionSnapshot::MERCATOR_PROJECTION_PLANAR_Y_UP);
  const ProjectionCallbacksSnapshot partial(message);
  CHECK_FALSE(partial.view_center_pixel().has_value());
  CHECK(partial.Serialize().view_projection_matrix(5) == 1.0);  // the identity's diagonal
  CHECK(partial.GetMetersFromCameraTarget({1, 2, 3}) == -1);
  const LatLngDegrees unknown = partial.LatLngFromWorldPoint({1, 2, 3});
  CHECK(unknown.latitude == -90);
  CHECK(unknown.longitude == 0);
  CHECK_FALSE(partial.WorldPointFromLatLng({1, 2}, std::nullopt).has_value());
}

TEST_CASE("the wire form: signed viewport sides, the eye in fields 3 to 5, the anchor in 6 to 8") {
  using std::string_literals::operator""s;
  const std::string bytes = "\x08\xFB\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"  // field 1: -5
                            "\x10\xAC\x02"                                  // field 2: 300
                            "\x19\x00\x00\x00\x00\x00\x00\xF8\x3F"          // field 3: 1.5
                            "\x31\x00\x00\x00\x00\x00\x00\x1C\x40"s;        // field 6: 7.0
  ProjectionSnapshot message;
  REQUIRE(message.ParseFromString(bytes));
  CHECK(message.viewport_width() == -5);
  CHECK(message.viewport_height() == 300);
  CHECK(message.eye_x() == 1.5);
  CHECK(message.anchor_x() == 7.0);
  CHECK_FALSE(message.has_eye_y());
  // A negative side is no viewport at all; the points come back where they were read.
  const ProjectionSnapshot again = ProjectionCallbacksSnapshot(message).Serialize();
  CHECK(again.viewport_width() == 0);
  CHECK(again.viewport_height() == 300);
  CHECK(again.eye_x() == 1.5);
  CHECK(again.anchor_x() == 7.0);
}

TEST_CASE("a snapshot survives serialisation for every camera model") {
  const Mat m = LookAt({0, 1000, 1000}, {0, 0, 0}, {0, 1, 0});
  for (int type = 0; type <= 4; ++type) {
    CAPTURE(type);
    const ProjectionCallbacksSnapshot original(
        {kWidth, kHeight}, {1000, 0, -2000}, {0, 1000, 1000}, V3{1000, 0, -2000},
        type % 2 ? std::optional<V3>(V3{1, 2, 3}) : std::nullopt, Inverse(m), m, 1.5f,
        static_cast<ProjectionSnapshot_MercatorProjectionType>(type),
        COORDINATE_SPACE_MERCATOR_Y_UP);
    const ProjectionSnapshot message = original.Serialize();
    std::string bytes;
    REQUIRE(message.SerializeToString(&bytes));
    ProjectionSnapshot parsed;
    REQUIRE(parsed.ParseFromString(bytes));
    const ProjectionCallbacksSnapshot restored(parsed);
    const std::unique_ptr<ProjectionCallbacks> copy = restored.Snapshot();
    std::string again;
    REQUIRE(copy->Serialize().SerializeToString(&again));
    CHECK(again == bytes);
    CHECK(restored.view_center_pixel() == original.view_center_pixel());
    const V3 probe{1100, 0, -2100};
    CHECK(copy->ViewPixelFromWorldPoint(probe).has_value() ==
          original.ViewPixelFromWorldPoint(probe).has_value());
    CHECK(copy->GetPerspectiveScale(probe) == original.GetPerspectiveScale(probe));
    CHECK(copy->GetMetersFromCameraTarget(probe) == original.GetMetersFromCameraTarget(probe));
  }
}

}  // namespace
}  // namespace vuvizar::camera
