/*
 * Applies camera updates to a known camera and checks the camera that comes out. StandInMap plays
 * the map: its projections come from a real engine camera built for the position asked about,
 * while its answer to a bounds request is whatever the test has put there. Updates that move the
 * target by screen points are thus checked against real geometry, and fitting only for what is
 * asked and how the answer is used.
 */
#include "model/geometry/kvt_point2d.h"
#include "platform/foundation/kvt_exception.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/camera_position.h"
#include "sdk/api/values/KVTCameraUpdate.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTMapViewCameraInterface.h"
#include "sdk/api/values/KVTProjection.h"
#include "sdk/api/values/api_test_cameras.h"

#include <doctest/doctest.h>

#include <optional>

namespace kvt_camera_update_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;
using CameraRef = std::shared_ptr<KVTCameraPosition>;
using kvtcore::KVTx_base::kAdoptReference;

// A 400 x 300 point map whose projections come from real engine cameras.
class StandInMap final : public KVTMapViewCameraInterface {
 public:
  explicit StandInMap(CameraRef camera) : camera_(std::move(camera)) {}

  CameraRef camera() const override { return camera_; }
  std::shared_ptr<KVTProjection> projection() const override {
    return projectionForCamera(camera_);
  }
  // Each call builds a new engine camera, so the projections before and after an update can be
  // compared while the map itself stays at its first camera.
  std::shared_ptr<KVTProjection> projectionForCamera(const CameraRef& camera) const override {
    // 800 x 600 pixels at scale 2 make 400 x 300 points, with the centre at (200, 150).
    kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> target(
        new kvtcore::renderer::RenderTarget(800, 600, 2, 1), kAdoptReference);
    KVTEngineCameraRef engine(new kvtcore::vector::Camera(target, camera->cameraPosition()),
                              kAdoptReference);
    return KVTProjection::initWithCamera(engine, {}, {});
  }
  // Answers `fitted`, which is null until a test sets it and then stands for a map that cannot fit
  // the bounds. The arguments are kept for the checks, in mutable members because the method is
  // const.
  CameraRef cameraForBounds(const std::shared_ptr<KVTCoordinateBounds>& bounds,
                            const platform::uikit::EdgeInsets& insets) const override {
    askedBounds = bounds;
    askedInsets = insets;
    return fitted;
  }

  CameraRef fitted;
  mutable std::shared_ptr<KVTCoordinateBounds> askedBounds;
  mutable std::optional<platform::uikit::EdgeInsets> askedInsets;

 private:
  CameraRef camera_;
};

void CheckCamera(const CameraRef& camera, double latitude, double longitude, float zoom,
                 double bearing, double angle) {
  // REQUIRE ends the test here on a null camera, before the lines below dereference it.
  REQUIRE(camera != nullptr);
  CHECK(camera->target().latitude == doctest::Approx(latitude));
  CHECK(camera->target().longitude == doctest::Approx(longitude));
  CHECK(camera->zoom() == doctest::Approx(zoom));
  CHECK(camera->bearing() == doctest::Approx(bearing));
  CHECK(camera->viewingAngle() == doctest::Approx(angle));
}

TEST_CASE("updates that need no screen geometry keep what they do not change") {
  KVTScopedCameraMaker maker;
  auto current = KVTCameraPosition::initWithLatitude(10, 20, 12, 30, 40);
  StandInMap map(current);
  struct Case {
    const char* name;
    std::shared_ptr<KVTCameraUpdate> update;
    double latitude, longitude;
    float zoom;
  };
  // The last three columns are the latitude, longitude and zoom wanted; bearing 30 and angle 40
  // have to survive in every row. Results are normalised like any camera: zoom 1 rises to 2,
  // longitude 190 becomes 190 - 360 = -170, and 12 + 2.5 gives 14.5.
  const Case cases[] = {
      {"zoomIn", KVTCameraUpdate::zoomIn(), 10, 20, 13},
      {"zoomOut", KVTCameraUpdate::zoomOut(), 10, 20, 11},
      {"zoomTo", KVTCameraUpdate::zoomTo(5), 10, 20, 5},
      {"zoomBy", KVTCameraUpdate::zoomBy(2.5f), 10, 20, 14.5f},
      {"zoomTo below the minimum", KVTCameraUpdate::zoomTo(1), 10, 20, 2},
      {"setTarget", KVTCameraUpdate::setTarget({-5, 190}), -5, -170, 12},
      {"setTarget with zoom", KVTCameraUpdate::setTarget({-5, 6}, 7), -5, 6, 7},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CheckCamera(c.update->applyToCamera(current, &map), c.latitude, c.longitude, c.zoom, 30, 40);
  }
  // Zooming in from the highest level would give 22, which is clamped back to 21.
  CHECK(KVTCameraUpdate::zoomIn()
            ->applyToCamera(KVTCameraPosition::initWithTarget({0, 0}, 21), &map)
            ->zoom() == 21);
}

TEST_CASE("setCamera ignores the current camera") {
  KVTScopedCameraMaker maker;
  auto wanted = KVTCameraPosition::initWithLatitude(1, 2, 3);
  StandInMap map(wanted);
  // Compared by pointer: the very camera given comes back. Neither argument is consulted, so both
  // may be null.
  CHECK(KVTCameraUpdate::setCamera(wanted)->applyToCamera(
            KVTCameraPosition::initWithLatitude(50, 60, 10), &map) == wanted);
  CHECK(KVTCameraUpdate::setCamera(wanted)->applyToCamera(nullptr, nullptr) == wanted);
}

TEST_CASE("fitting bounds asks the map, with 32 points by default, and keeps the camera on nil") {
  KVTScopedCameraMaker maker;
  auto current = KVTCameraPosition::initWithLatitude(10, 20, 12);
  StandInMap map(current);
  auto bounds = KVTCoordinateBounds::initWithCoordinate({0, 0}, {1, 1});
  // `fitted` is still null here, so the current camera itself has to come back.
  CHECK(KVTCameraUpdate::fitBounds(bounds)->applyToCamera(current, &map) == current);
  CHECK(map.askedBounds == bounds);
  CHECK(map.askedInsets == platform::uikit::EdgeInsets{32, 32, 32, 32});
  map.fitted = KVTCameraPosition::initWithLatitude(0.5, 0.5, 9);
  CHECK(KVTCameraUpdate::fitBounds(bounds, 10)->applyToCamera(current, &map) == map.fitted);
  CHECK(map.askedInsets == platform::uikit::EdgeInsets{10, 10, 10, 10});
  // Four different insets, so that swapped edges would show.
  const platform::uikit::EdgeInsets insets{1, 2, 3, 4};
  KVTCameraUpdate::fitBounds(bounds, insets)->applyToCamera(current, &map);
  CHECK(map.askedInsets == insets);
}

TEST_CASE("scrolling moves the target by screen points") {
  KVTScopedCameraMaker maker;
  auto current = KVTCameraPosition::initWithLatitude(10, 20, 10, 0, 0);
  StandInMap map(current);
  auto scrolled = KVTCameraUpdate::scrollByX(100, 0)->applyToCamera(current, &map);
  // The map keeps its first camera, so this projection is the one from before the scroll. The old
  // target lies at the centre, (200, 150), and a scroll by (100, 0) makes the ground at (300, 150)
  // the new target.
  const auto projection = map.projection();
  const auto p = projection->pointForCoordinate(scrolled->target());
  CHECK(p.x == doctest::Approx(300).epsilon(1e-3));
  CHECK(p.y == doctest::Approx(150).epsilon(1e-3));
  CHECK(scrolled->zoom() == 10);
  // Without screen geometry nothing moves.
  CheckCamera(KVTCameraUpdate::scrollByX(100, 0)->applyToCamera(current, nullptr), 10, 20, 10, 0,
              0);
}

TEST_CASE("zooming about a point keeps the ground under it") {
  KVTScopedCameraMaker maker;
  auto current = KVTCameraPosition::initWithLatitude(10, 20, 10, 0, 0);
  StandInMap map(current);
  // The point is off centre on purpose: at the centre the ground would stay put even if the target
  // were not moved.
  const platform::coregraphics::Point point{300, 80};
  const Coordinate under = map.projection()->coordinateForPoint(point);
  auto zoomed = KVTCameraUpdate::zoomBy(1, point)->applyToCamera(current, &map);
  CHECK(zoomed->zoom() == 11);
  // Measured through the zoomed camera's projection; the map's own would still show the old view
  // and prove nothing.
  const Coordinate after = map.projectionForCamera(zoomed)->coordinateForPoint(point);
  CHECK(after.latitude == doctest::Approx(under.latitude).epsilon(1e-6));
  CHECK(after.longitude == doctest::Approx(under.longitude).epsilon(1e-6));
}

TEST_CASE("zooming about a point in the sky zooms about the target") {
  KVTScopedCameraMaker maker;
  auto current = KVTCameraPosition::initWithLatitude(10, 20, 5, 0, 89);
  StandInMap map(current);
  // Confirms that at this tilt the top edge sees sky, which yields the invalid coordinate.
  // Otherwise the next checks would not reach the fallback.
  REQUIRE(map.projection()->coordinateForPoint({200, 0}).latitude == -180);
  CheckCamera(KVTCameraUpdate::zoomBy(1, {200, 0})->applyToCamera(current, &map), 10, 20, 6, 0, 89);
  // 1000 points above the centre is y = 150 - 1000 = -850, far above the horizon, so there is no
  // ground to move to and the target stays.
  CheckCamera(KVTCameraUpdate::scrollByX(0, -1000)->applyToCamera(current, &map), 10, 20, 5, 0, 89);
}

TEST_CASE("an update cannot be made without an action") {
  CHECK_THROWS_AS(KVTCameraUpdate::init(), KVTException);
  // The action gets both arguments as they were passed, null included, and its result is the
  // update's result.
  auto update = KVTCameraUpdate::updateWithAction(
      [](const CameraRef& camera, const KVTMapViewCameraInterface*) { return camera; });
  CHECK(update->applyToCamera(nullptr, nullptr) == nullptr);
}

}  // namespace kvt_camera_update_test
