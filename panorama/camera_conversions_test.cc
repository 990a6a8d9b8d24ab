// The engine camera as a platform message, and the pan and zoom measured between two poses.

#include "panorama/camera_conversions.h"
#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/paint_protocol/camera.schema.platform.h"

#include <doctest/doctest.h>

namespace kvt_camera_conversions_test {

// Angles are in degrees, and a tilt of 90 looks at the horizon. Roll, location and screen size
// stay unset because neither measure reads them.
ZRCRef<KVTx_ZJGEOMCamera> Pose(float heading, float tilt, float fov) {
  ZRCRef<KVTx_ZJGEOMCamera> camera = KVTx_ZJGEOMCamera::create();
  camera->rotation()->setHeading(heading);
  camera->rotation()->setTilt(tilt);
  camera->setFieldOfViewY(fov);
  return camera;
}

// Each group that is filled gets only some of its values, and the screen size gets none, so
// presence is checked both for single values and for a whole submessage.
TEST_CASE("only the values the engine camera has are copied") {
  maps_shared::geom::Camera camera;
  camera.mutable_rotation()->set_heading(12);
  camera.mutable_location()->set_latitude(38.7);
  camera.set_field_of_view_y(60);
  const auto message = ZJGEOMCameraFromCpp(camera);
  CHECK(message->rotation()->heading() == 12);
  CHECK_FALSE(message->rotation()->hasTilt());
  CHECK(message->location()->latitude() == doctest::Approx(38.7));
  CHECK_FALSE(message->location()->hasAltitude());
  CHECK(message->fieldOfViewY() == 60);
  CHECK_FALSE(message->hasScreenSize());
}

TEST_CASE("the pan is the turn over the narrower field of view, capped at one") {
  struct Case {
    float fromHeading, toHeading, fromTilt, toTilt;
    int32_t width, height;
    double pan;
  };
  // The views with pixels are square, so the horizontal and vertical fields are both 60 degrees
  // and either may serve as the divisor. At tilt 90 a heading change is the whole arc; elsewhere
  // the same change would sweep less. The last row turns by tilt alone: 15 / 60 = 0.25.
  const Case cases[] = {
      {350, 10, 90, 90, 100, 100, 20.0 / 60},  // across north: 20 degrees, not 340
      {0, 60, 90, 90, 100, 100, 1},            // exactly the field of view
      {0, 170, 90, 90, 100, 100, 1},           // beyond it
      {0, 30, 90, 90, 0, 100, 0},              // no pixels
      {5, 5, 90, 90, 100, 100, 0},             // no change
      {0, 0, 90, 105, 100, 100, 0.25},         // a tilt of 15 degrees
  };
  for (const Case& c : cases) {
    CAPTURE(c.toHeading);
    // The poses are temporaries that live until the end of the full expression, which outlasts the
    // call that borrows them.
    CHECK(KVTPanChangeBetweenCameraPositions(*Pose(c.fromHeading, c.fromTilt, 60),
                                             *Pose(c.toHeading, c.toTilt, 60), c.width,
                                             c.height) == doctest::Approx(c.pan));
  }
}

TEST_CASE("the zoom change is one minus the squared ratio of the fields of view") {
  CHECK(KVTZoomChangeBetweenCameraPositions(*Pose(0, 90, 60), *Pose(0, 90, 60)) == 0);
  // Halving or doubling the field gives a ratio of 0.5, and 1 - 0.25 = 0.75 in both directions.
  CHECK(KVTZoomChangeBetweenCameraPositions(*Pose(0, 90, 60), *Pose(0, 90, 30)) ==
        doctest::Approx(0.75));
  CHECK(KVTZoomChangeBetweenCameraPositions(*Pose(0, 90, 30), *Pose(0, 90, 60)) ==
        doctest::Approx(0.75));
}

}  // namespace kvt_camera_conversions_test
