/*
 * Exercises the map camera against a fake render target: projection in both directions, visible
 * ground, minimum zoom, altitude, change tracking and the culling of ground points. A scene pairs
 * a target with a camera at a given position, and the tests compare the camera's answers with
 * hand-computed numbers or with another of its own methods, such as projecting a ground point back
 * to its pixel. Broken input, NaN or a target without size, must yield the documented "no answer"
 * values. Many expected numbers rest on the scene's two pixels per point and a 30-degree field of
 * view.
 */
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/vector_map_camera_position.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kvtcore::vector {
namespace {

using KVTx_base::reffed_ptr;
using math::Vector2f;
using math::Vector3f;
using model::Point2D;
using model::Point3D;
using renderer::testing::FakeRenderTarget;
using renderer::testing::Make;

// 2^29 units, half of the 2^30 around the world, so the antimeridian lies at plus and minus this
// x.
constexpr int32_t kHalfWorld = 536870912;

// Goes through the clamping constructor, so zooms above 21 cannot be made here; tests that need
// zoom 22 build a platform record instead.
CameraPosition At(Point2D target, float zoom, double tilt = 0, double bearing = 0,
                  float look_ahead = 0) {
  return CameraPosition(target, zoom, tilt, bearing, 0, look_ahead, 0.5235987901687622, 0, 0);
}

// An 800 x 600 pixel target at two pixels per point.
struct MapScene {
  explicit MapScene(const CameraPosition& position, int32_t width = 800, int32_t height = 600) {
    target = Make<FakeRenderTarget>("t", width, height, nullptr, 2);
    camera = Make<Camera>(target, position);
  }
  reffed_ptr<FakeRenderTarget> target;
  reffed_ptr<Camera> camera;
};

// Approx scales its tolerance by one plus the larger magnitude, so an expected 0 still accepts
// tiny rounding errors.
void CheckNear(const Vector3f& v, const Vector3f& expected) {
  CHECK(v.x == doctest::Approx(expected.x));
  CHECK(v.y == doctest::Approx(expected.y));
  CHECK(v.z == doctest::Approx(expected.z));
}

TEST_CASE("zoom 22 shows one world unit per point, straight down, north up") {
  // The platform record carries zoom 22 past the position's clamp.
  const KVTVectorMapCameraPosition record{{1000, 2000}, 22, 0, 0, 0, 0, 0.5235987901687622, 0, 0};
  MapScene scene{CameraPosition(record)};
  const Camera& camera = *scene.camera;
  // The screen is 600 pixels, or 300 points, high. At 30 degrees the factor is 1 / (2 tan 15
  // degrees), about 1.866, which puts the eye about 560 units from the target.
  CHECK(camera.target_distance() == doctest::Approx(camera.distance_factor() * 300));
  CheckNear(camera.view_direction(), {0, 0, -1});
  CheckNear(camera.Right(), {1, 0, 0});
  CheckNear(camera.Up(), {0, 1, 0});
  const Vector2f centre = camera.GetScreenCoordinatesPt(Point2D(1000, 2000));
  CHECK(centre.x == doctest::Approx(200));
  CHECK(centre.y == doctest::Approx(150));
  // The offset is 10 units east and 20 north at one unit per point: x is 200 + 10, and y is 150 -
  // 20 because screen y grows downwards.
  const Vector2f east_north = camera.GetScreenCoordinatesPt(Point2D(1010, 2020));
  CHECK(east_north.x == doctest::Approx(210));
  CHECK(east_north.y == doctest::Approx(130));
  bool ok = false;
  CHECK(camera.GetGroundPlaneCoordinatesPx({400, 300}, &ok) == Point2D(1000, 2000));
  CHECK(ok);
  CHECK(camera.GetSceneDepth(Point2D(1000, 2000), true) == doctest::Approx(camera.eye_offset().z));
  // The rectangle covers 100 x 50 = 5000 square points, and two pixels per point make that four
  // times as many square pixels. It lies outside the screen, so the area is not clipped to it.
  CHECK(camera.ComputeRect2DScreenProjectedArea(model::Rectangle2D(0, 0, 100, 50)) ==
        doctest::Approx(4 * 5000));
}

TEST_CASE("screen to ground to screen returns within a pixel over tilts and bearings") {
  const Point2D target(123456789, -98765432);
  for (const float zoom : {4.0f, 12.0f, 21.0f}) {
    // Even at tilt 1.0, about 57 degrees, the top edge's ray leaves at about 72 degrees from the
    // vertical, so every pixel below still meets the ground.
    for (const double tilt : {0.0, 0.3, 0.7, 1.0}) {
      for (const double bearing : {0.0, 0.5, 2.0, -2.5, 3.1}) {
        MapScene scene(At(target, zoom, tilt, bearing));
        for (const Vector2f pixel : {Vector2f{400, 300}, Vector2f{10, 590}, Vector2f{790, 420},
                                     Vector2f{400, 180}, Vector2f{0, 600}}) {
          CAPTURE(zoom);
          CAPTURE(tilt);
          CAPTURE(bearing);
          CAPTURE(pixel.x);
          CAPTURE(pixel.y);
          bool ok = false;
          const Point2D ground = scene.camera->GetGroundPlaneCoordinatesPx(pixel, &ok);
          // Without a ground point the result would be (0, 0), and projecting that back would say
          // nothing about the pixel.
          REQUIRE(ok);
          bool visible = false;
          const Vector2f back = scene.camera->GetScreenCoordinatesPx(ground, &visible);
          CHECK(visible);
          // Ground points are whole units, and at zoom 21 one unit is one pixel, so rounding alone
          // can shift the result by a good part of a pixel.
          CHECK(std::abs(back.x - pixel.x) <= 1);
          CHECK(std::abs(back.y - pixel.y) <= 1);
        }
      }
    }
  }
}

TEST_CASE("points behind the eye and pixels above the horizon have no answer") {
  MapScene scene(At(Point2D(0, 0), 12, 1.0, 0.4));
  const Camera& camera = *scene.camera;
  // A ground point twice as far behind the look-at point as the eye.
  const Vector3f back = camera.eye_offset() * 3;
  bool visible = true;
  const Vector2f behind = camera.GetScreenCoordinatesPx(
      Point2D(static_cast<int32_t>(back.x), static_cast<int32_t>(back.y)), &visible);
  CHECK_FALSE(visible);
  CHECK(behind.x == FLT_MAX);
  CHECK(behind.y == FLT_MAX);
  // Looking straight down, a point above the eye.
  MapScene down(At(Point2D(0, 0), 12));
  const int32_t above = static_cast<int32_t>(down.camera->eye_offset().z * 2);
  CHECK(down.camera->GetScreenCoordinates3D(Point3D(0, 0, above), &visible).x == FLT_MAX);
  CHECK_FALSE(visible);

  // Tilt 1.45 is about 83 degrees. With 15 degrees to either side, the top row looks at about 98
  // degrees, above the horizon, and the bottom row at about 68, onto the ground.
  MapScene steep(At(Point2D(0, 0), 12, 1.45));
  bool ok = true;
  CHECK(steep.camera->GetGroundPlaneCoordinatesPx({400, 0}, &ok) == Point2D(0, 0));
  CHECK_FALSE(ok);
  CHECK(steep.camera->GetGroundPlaneCoordinatesPx({400, 599}, &ok) != Point2D(0, 0));
  CHECK(ok);
}

TEST_CASE("points across the antimeridian are projected the short way") {
  const KVTVectorMapCameraPosition record{{kHalfWorld - 100, 0}, 22, 0, 0, 0, 0,
                                          0.5235987901687622,    0,  0};
  MapScene scene{CameraPosition(record)};
  bool visible = false;
  // The short way is 200 units east, which is 200 points at zoom 22: 200 + 200 = 400, the right
  // edge. The long way would put the point far off to the left.
  const Vector2f across =
      scene.camera->GetScreenCoordinatesPt(Point2D(-kHalfWorld + 100, 0), &visible);
  CHECK(visible);
  CHECK(across.x == doctest::Approx(400));
  CHECK(across.y == doctest::Approx(150));
}

TEST_CASE("the visible angle shrinks for low eyes; the frustum covers the screen without tilt") {
  MapScene high(At(Point2D(0, 0), 3));
  CHECK(high.camera->GetMaxVisibleAngle() == 1.3089969f);
  MapScene low(At(Point2D(0, 0), 20));
  const double h = low.camera->eye_offset().z;
  CHECK(low.camera->GetMaxVisibleAngle() == doctest::Approx(std::acos(h / 262144)));

  const model::Rectangle2f screen = low.camera->GetScreenRectangleOfFrustum();
  CHECK(screen.min_point().x == 0);
  CHECK(screen.min_point().y == doctest::Approx(0).epsilon(1e-4));
  CHECK(screen.max_point() == Vector2f{800, 600});
  bool ok = false;
  const model::WrappedFrustum2D frustum = low.camera->GetFrustumProjection();
  // Vertices 0 and 2 are opposite corners: the ground under the bottom-left pixel and under the
  // top-right one, as pixel row 600 is the bottom edge.
  CHECK(frustum.VertexAtIndex(0) == low.camera->GetGroundPlaneCoordinatesPx({0, 600}, &ok));
  CHECK(frustum.VertexAtIndex(2) == low.camera->GetGroundPlaneCoordinatesPx({800, 0}, &ok));
  // Buildings without tilt: the same ground, no fading.
  CHECK(low.camera->GetBuildingsFrustumProjection() == frustum);
  CHECK(low.camera->GetFullyVisibleBuildingsFrustumProjection() == frustum);
  CHECK(low.camera->GetBuildingsFadeStartZ() == -1);
  CHECK(low.camera->GetBuildingsFadeEndZ() == -1);

  // With tilt, rays steeper than the visible angle are cut off at the top of the screen.
  MapScene tilted(At(Point2D(0, 0), 5, 1.2));
  // Tilt 1.2 is about 69 degrees, so the top row's ray would leave at about 84 degrees, past the
  // 75-degree limit. The rectangle therefore starts below row 0.
  CHECK(tilted.camera->GetScreenRectangleOfFrustum().min_point().y > 0);
  const float start = tilted.camera->GetBuildingsFadeStartZ();
  const float end = tilted.camera->GetBuildingsFadeEndZ();
  CHECK(start > -1);
  CHECK(start < end);
  CHECK(end < 1);
}

TEST_CASE("the minimum zoom lies in [2, 4] and leaves the camera as it was") {
  for (const double tilt : {0.0, 0.5, 1.0, 1.3}) {
    CAPTURE(tilt);
    MapScene scene(At(Point2D(77, -55), 13, 0.4, 1.0));
    const CameraPosition before = scene.camera->GetCameraPosition();
    const math::Matrix4f combined = scene.camera->combined();
    // The tilt asked about is the argument, not the camera's own 0.4. Position, matrix and target
    // size are then compared exactly, so any temporary change to them has to be undone in full.
    const float min_zoom = scene.camera->CalculateMinZoom(tilt);
    CHECK(min_zoom >= 2);
    CHECK(min_zoom <= 4);
    CHECK(scene.camera->GetCameraPosition() == before);
    CHECK(scene.camera->combined() == combined);
    CHECK(scene.target->width() == 800);
    CHECK(scene.target->height() == 600);
  }
}

TEST_CASE("NaN positions and targets without size give no answers, never a hang") {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    CameraPosition position;
    int32_t width, height;
  };
  // The first three rows put a NaN in zoom, tilt and bearing; the zoom's NaN survives the clamp. A
  // height of 0 makes AspectRatio() NaN for 0 x 0 and infinite for 800 x 0.
  const Case cases[] = {
      {At(Point2D(0, 0), nan), 800, 600},
      {At(Point2D(0, 0), 12, nan), 800, 600},
      {At(Point2D(0, 0), 12, 0.5, nan), 800, 600},
      {At(Point2D(5, 5), 12), 0, 0},
      {At(Point2D(5, 5), 12), 800, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.width);
    CAPTURE(c.height);
    MapScene scene(c.position, c.width, c.height);
    Camera& camera = *scene.camera;
    // Both flags start true, so a method that returned without writing its flag would fail the
    // checks.
    bool visible = true, ok = true;
    const Vector2f screen = camera.GetScreenCoordinatesPx(Point2D(5, 5), &visible);
    CHECK_FALSE(visible);
    CHECK(screen == Vector2f{FLT_MAX, FLT_MAX});
    CHECK(camera.GetGroundPlaneCoordinatesPx({1, 1}, &ok) == Point2D(0, 0));
    CHECK_FALSE(ok);
    // The frusta have no expected value here; the calls only have to return.
    camera.GetFrustumProjection();
    camera.GetBuildingsFrustumProjection();
    const float min_zoom = camera.CalculateMinZoom(0.5);
    // A NaN result would fail this comparison too, so the range check also proves that the answer
    // is a number.
    CHECK(min_zoom >= 2);
    CHECK(min_zoom <= 4);
    // Nothing is visible, so alignment has to hand back the point itself rather than the (0, 0) of
    // a failed ground lookup.
    CHECK(camera.AlignToPixelGrid(Point2D(5, 5)) == Point2D(5, 5));
  }
}

TEST_CASE("a look-ahead moves the look-at point forward along the bearing") {
  // A NaN look-ahead moves nothing.
  MapScene nan_ahead(At(Point2D(0, 0), 12, 0.5, 0, std::numeric_limits<float>::quiet_NaN()));
  CHECK(nan_ahead.camera->look_at_target() == Point2D(0, 0));
  MapScene north(At(Point2D(0, 0), 12, 0.5, 0, 1));
  CHECK(north.camera->look_at_target().x() == 0);
  CHECK(north.camera->look_at_target().y() > 0);
  MapScene east(At(Point2D(0, 0), 12, 0.5, 1.5707963267948966, 1));
  CHECK(east.camera->look_at_target().x() > 0);
  // The cosine of the rounded pi/2 is not quite 0, but the northward shift it leaves is far below
  // one unit and vanishes in the integer coordinates.
  CHECK(east.camera->look_at_target().y() == 0);
  MapScene none(At(Point2D(0, 0), 12, 0.5));
  CHECK(none.camera->look_at_target() == Point2D(0, 0));
}

TEST_CASE("field of view, sizes in the model and alignment to pixels") {
  MapScene scene(At(Point2D(0, 0), 21));
  Camera& camera = *scene.camera;
  camera.SetFieldOfView(2.0f);
  // The requested 2.0 radians is cut to pi/2, where the factor is 1 / (2 tan 45 degrees) = 0.5.
  // The 30-degree angle is put back afterwards because the sizes below depend on it.
  CHECK(camera.field_of_view() == static_cast<float>(1.5707963267948966));
  CHECK(camera.distance_factor() == doctest::Approx(0.5));
  camera.SetFieldOfView(0.5235988f);

  // At zoom 22 one unit covers one point, so 256 units fill 256 points exactly there.
  CHECK(Camera::GetZoomToFitModelSize(256, 256, 1) == 22);
  // At a depth of the factor times the screen height in pixels, one unit covers one pixel, so 10
  // pixels span 10 units.
  CHECK(camera.GetModelSize(10, static_cast<float>(camera.distance_factor() * 600)) ==
        doctest::Approx(10));
  // Zoom 21: two world units per point, one per pixel; the ground under the nearest pixel.
  const float ppu = 1;
  CHECK(camera.GetScreenCoordinatesPx(Point2D(3, 0)).x == doctest::Approx(400 + 3 * ppu));
  CHECK(camera.AlignToPixelGrid(Point2D(3, 0)) == Point2D(3, 0));
  const Vector2f lifted = camera.GetScreenCoordinatesPxWithAltitude(Point2D(0, 0), 0.0);
  CHECK(lifted == camera.GetScreenCoordinatesPxWithAltitude(Point2D(0, 0), std::nullopt));
  CHECK(camera.GetLabelingRectangle() == model::Rectangle2f(0, 0, 800, 600));
  camera.set_label_tile_margin(0.5f);
  // Half of a 256-point tile is 128 points, or 256 pixels at two pixels per point.
  CHECK(camera.CalculateLabelTileMarginInScreenPx() == 256);
}

TEST_CASE("copies, change tracking and the debug string") {
  MapScene scene(At(Point2D(100, 200), 12, 0.3, 0.2));
  MutableStateTracker tracker(scene.camera->mutable_state());
  // A new tracker reports a change on its first check. Reading it also records the state, so the
  // second check is false until the camera changes again.
  CHECK(tracker.CheckForChange());
  CHECK_FALSE(tracker.CheckForChange());
  // Setting an equal position must not count as a change, or watchers would redo their work for
  // nothing.
  scene.camera->SetCameraPosition(scene.camera->GetCameraPosition());
  CHECK_FALSE(tracker.CheckForChange());
  scene.camera->SetCameraPosition(scene.camera->GetCameraPosition().PositionWithZoom(13));
  CHECK(tracker.CheckForChange());

  const auto copy = Make<Camera>(*scene.camera);
  // The copy has a render target and a mutable state of its own, yet the same size and position,
  // so its matrix is equal to the last bit.
  CHECK(copy->render_target() != scene.camera->render_target());
  CHECK(copy->render_width_px() == 800);
  CHECK(copy->combined() == scene.camera->combined());
  CHECK(copy->mutable_state() != scene.camera->mutable_state());
  // Searching backwards from index 0 can match only at the start, which makes this a prefix test.
  // The angles are in degrees: 0.2 radians is 11.459156 and 0.3 is 17.188734.
  CHECK(scene.camera->StringValue().rfind("<Camera: target=(100, 200) dist=", 0) == 0);
  CHECK(scene.camera->StringValue().find("bearing=11.459156 angle=17.188734>") !=
        std::string::npos);
}

}  // namespace
}  // namespace kvtcore::vector

namespace kvtcore::vector {
namespace {

TEST_CASE("the camera's altitude follows its zoom and the target's latitude") {
  // 300 points high, a 30-degree field of view: at zoom 10 on the equator a 256-point tile
  // covers 2 pi R / 1024 metres, and 150 points above the centre cover a tan(15 degrees) slope.
  MapScene equator(At(Point2D(0, 0), 10));
  // The circumference over 256 * 1024 points gives about 153 metres per point; 150 points over
  // tan(15 degrees) then put the eye about 85 kilometres up.
  const double expected =
      6.283185307179586 / (256 * 1024) / std::tan(0.2617993950843811) * 150 * 6371010.0;
  CHECK(equator.camera->AltitudeMeters() == doctest::Approx(expected).epsilon(1e-6));
  // Mercator shrinks the ground by cos(latitude): half the height at 60 degrees.
  MapScene north(At(Point2D::MakeWithLatLong(60, 0), 10));
  CHECK(north.camera->AltitudeMeters() == doctest::Approx(expected / 2).epsilon(1e-6));
  // The altitude of zoom 22 is that of 21, the deepest zoom the conversion knows.
  const KVTVectorMapCameraPosition record{{0, 0}, 22, 0, 0, 0, 0, 0.5235987901687622, 0, 0};
  MapScene deepest{CameraPosition(record)};
  MapScene at21(At(Point2D(0, 0), 21));
  CHECK(deepest.camera->AltitudeMeters() == at21.camera->AltitudeMeters());
}

TEST_CASE("the one-pass test of many ground points answers as the point-by-point test") {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    CameraPosition position;
    int32_t width, height;
    bool some_in_view;  // whether a sound camera sees some of the points
  };
  const Case cases[] = {
      {"straight down", At(Point2D(1000, -2000), 9), 800, 600, true},
      {"tilted and turned", At(Point2D(1000, -2000), 9, 0.7, 2.5), 800, 600, true},
      {"turned the other way, tall screen", At(Point2D(-50000, 70000), 12, 0.3, -1.2), 600, 900,
       true},
      {"steep: ground behind the eye and past the horizon", At(Point2D(0, 0), 12, 1.4, 0.4), 800,
       600, true},
      {"on the antimeridian", At(Point2D(kHalfWorld - 3000, 0), 14, 0.5, 1.0), 800, 600, true},
      {"a look-ahead", At(Point2D(0, 0), 10, 0.9, 3.1, 0.5), 800, 600, true},
      {"no size", At(Point2D(0, 0), 9), 0, 0, false},
      {"a tilt that is not a number", At(Point2D(0, 0), 12, nan), 800, 600, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    MapScene scene(c.position, c.width, c.height);
    const Camera& camera = *scene.camera;
    // Distances are measured from the look-at point, which a look-ahead moves off the position's
    // target, so the grid is centred on it.
    const Point2D t = camera.look_at_target();
    // As a marker layer culls: twice the longer side, grown with the tilt.
    const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    const float side = std::max(w, h);
    // At zoom 9 a pixel is 4096 units, so without tilt the reach is 2 * 800 * 4096 = 6553600
    // units.
    const float reach = 2 * side * camera.GetModelSize(1, camera.target_distance()) *
                        (1 + static_cast<float>(std::fabs(c.position.viewing_angle)));
    const float margin = std::min(w, h);
    std::vector<Point2D> points;
    // A grid reaching past the cull distance on every side, x wrapping round the world.
    const int32_t step = std::isfinite(reach) && reach > 0 ? static_cast<int32_t>(reach / 12) : 1;
    for (int32_t i = -30; i <= 30; ++i) {
      for (int32_t j = -30; j <= 30; ++j) {
        points.emplace_back(
            static_cast<int32_t>(static_cast<uint32_t>(t.x()) + static_cast<uint32_t>(i * step)),
            t.y() + j * step);
      }
    }
    // Around the ground under the edges of the screen grown by the margin, a unit apart.
    const Vector2f edges[] = {{-margin, h / 2},    {w + margin, h / 2},   {w / 2, -margin},
                              {w / 2, h + margin}, {-margin, h + margin}, {w / 2, h / 2}};
    for (const Vector2f& pixel : edges) {
      bool ok = false;
      // The flag is not consulted: a pixel above the horizon gives (0, 0), and the points around
      // it serve as test points like any others.
      const Point2D ground = camera.GetGroundPlaneCoordinatesPx(pixel, &ok);
      for (int32_t dx = -3; dx <= 3; ++dx) {
        for (int32_t dy = -3; dy <= 3; ++dy) points.emplace_back(ground.x() + dx, ground.y() + dy);
      }
    }
    // Behind the eye, a world away in y, and at the ends of the coordinates.
    const Vector3f eye = camera.eye_offset();
    for (const float k : {1.0f, 3.0f, 50.0f}) {
      // A camera that is not a number has no eye to stand behind.
      if (!std::isfinite(eye.x * k) || !std::isfinite(eye.y * k)) continue;
      points.emplace_back(t.x() + static_cast<int32_t>(eye.x * k),
                          t.y() + static_cast<int32_t>(eye.y * k));
    }
    points.emplace_back(t.x(), t.y() + kHalfWorld);
    // The extreme coordinates push the 32-bit differences to their limits, where both forms of the
    // test must still agree.
    points.emplace_back(INT32_MIN, INT32_MIN);
    points.emplace_back(INT32_MAX, INT32_MAX);

    // A zero reach admits only points at distance 0, and NaN admits none, because every comparison
    // with it is false.
    for (const float reach_squared : {reach * reach, 0.0f, nan}) {
      CAPTURE(reach_squared);
      // Filled with 7, which is neither answer, so an entry left unwritten cannot pass as a 0 or a
      // 1.
      std::vector<uint8_t> in_view(points.size(), 7);
      camera.MarkGroundPointsInView(points.data(), points.size(), reach_squared, margin,
                                    in_view.data());
      size_t seen = 0;
      for (size_t i = 0; i < points.size(); ++i) {
        CAPTURE(points[i].x());
        CAPTURE(points[i].y());
        REQUIRE(in_view[i] ==
                uint8_t{camera.IsGroundPointInView(points[i], reach_squared, margin)});
        seen += in_view[i];
      }
      // Both answers are met, so that the comparison covers each branch of the test.
      if (c.some_in_view && reach_squared > 0) {
        CHECK(seen > 0);
        CHECK(seen < points.size());
      } else if (!(reach_squared >= 0) || !c.some_in_view) {
        CHECK(seen == 0);
      }
    }
  }
}

TEST_CASE("a ground point is in view near the target and on the screen grown by the margin") {
  MapScene scene(At(Point2D(0, 0), 12, 0.6, 0.8));
  const Camera& camera = *scene.camera;
  const float margin = 100;
  bool ok = false;
  const Point2D centre = camera.GetGroundPlaneCoordinatesPx({400, 300}, &ok);
  REQUIRE(ok);
  const Point2D inside = camera.GetGroundPlaneCoordinatesPx({-90, 300}, &ok);
  REQUIRE(ok);
  const Point2D outside = camera.GetGroundPlaneCoordinatesPx({-110, 300}, &ok);
  REQUIRE(ok);
  // Four times the square is twice the distance, so the limit rejects none of the three points and
  // the screen test alone decides: x = -90 lies within the 100-pixel margin, -110 beyond it.
  const float far = camera.GroundDistanceSquaredFromTarget(outside) * 4;
  CHECK(camera.IsGroundPointInView(centre, far, margin));
  CHECK(camera.IsGroundPointInView(inside, far, margin));
  CHECK_FALSE(camera.IsGroundPointInView(outside, far, margin));
  // Beyond the distance, though on screen.
  CHECK_FALSE(camera.IsGroundPointInView(inside, camera.GroundDistanceSquaredFromTarget(inside) / 2,
                                         margin));
  // Behind the eye.
  const Vector3f back = camera.eye_offset() * 3;
  // FLT_MAX takes the distance limit out of play, so the projection has to reject this point.
  CHECK_FALSE(camera.IsGroundPointInView(
      Point2D(static_cast<int32_t>(back.x), static_cast<int32_t>(back.y)), FLT_MAX, margin));
  // Distances go the short way round the world.
  CHECK(camera.GroundDistanceSquaredFromTarget(Point2D(-kHalfWorld + 3, 4)) ==
        camera.GroundDistanceSquaredFromTarget(Point2D(kHalfWorld + 3, 4)));
}

}  // namespace
}  // namespace kvtcore::vector
