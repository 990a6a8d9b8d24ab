// The engine view's options and its coordinate conversions.

#include "panorama/services/coordinate_utils.h"
#include "panorama/services/pavora_options.h"
#include "platform/foundation/bundle.h"
#include "schemas/paint_protocol/camera.schema.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>

namespace kvt_view_options_test {

// Each copied field gets a value unlike its default in the source, so a field left out of the copy
// would show.
TEST_CASE("common options are copied from another object, never the GL view's own") {
  const auto fresh = IVGLViewOptions::init();
  CHECK_FALSE(fresh->metalRenderingEnabled);
  CHECK(fresh->resourceBundle == nullptr);
  CHECK(fresh->annotationMode == 0);
  CHECK(fresh->latitude == 0);
  CHECK(fresh->longitude == 0);
  CHECK_FALSE(fresh->disableInitialPanoLoad);

  auto source = IVGLViewOptions::init();
  source->latitude = 38.71;
  source->longitude = -9.14;
  source->FOVYRadians = 1.2;
  source->annotationMode = 2;
  source->renderPhotosAsWireframes = true;
  source->initialMetadataRequestUserInfo["origin"] =
      platform::foundation::Value(std::string("test"));
  // These two are set in the source only to prove that they stay behind: the target must keep
  // false and null.
  source->metalRenderingEnabled = true;
  source->resourceBundle = platform::foundation::Bundle::bundleWithPath("/");
  // Were the bundle null here, the null check on the target would pass without proving anything.
  REQUIRE(source->resourceBundle != nullptr);

  auto target = IVGLViewOptions::init();
  target->copyCommonOptionsFrom(source);
  CHECK(target->latitude == 38.71);
  CHECK(target->longitude == -9.14);
  CHECK(target->FOVYRadians == 1.2);
  CHECK(target->annotationMode == 2);
  CHECK(target->renderPhotosAsWireframes);
  CHECK(target->initialMetadataRequestUserInfo == source->initialMetadataRequestUserInfo);
  CHECK_FALSE(target->metalRenderingEnabled);
  CHECK(target->resourceBundle == nullptr);

  // From null or from itself: nothing changes.
  target->copyCommonOptionsFrom(nullptr);
  target->copyCommonOptionsFrom(target);
  // The values copied earlier must survive both calls; a copy that first reset the target would
  // lose them.
  CHECK(target->latitude == 38.71);
  CHECK(target->annotationMode == 2);
}

// Only position and heading vary between cameras; tilt, screen size and field of view are fixed,
// so a failure points to the geographic conversion or the heading.
maps_shared::geom::Camera CameraAt(double lng, double lat, double alt, float heading) {
  maps_shared::geom::Camera camera;
  camera.mutable_location()->set_longitude(lng);
  camera.mutable_location()->set_latitude(lat);
  camera.mutable_location()->set_altitude(alt);
  camera.mutable_rotation()->set_heading(heading);
  camera.mutable_rotation()->set_tilt(90);
  camera.mutable_screen_size()->set_width(800);
  camera.mutable_screen_size()->set_height(600);
  camera.set_field_of_view_y(60);
  return camera;
}

TEST_CASE("a point ahead of the camera lands inside the clip volume, the eye on the camera") {
  const IVGLViewCoordinateUtils utils;
  // One camera is west of Greenwich and one east, with different altitudes and headings, so a sign
  // or axis mix-up that cancels out at heading 0 shows at 135.
  const maps_shared::geom::Camera cameras[] = {CameraAt(-9.14, 38.71, 40, 0),
                                               CameraAt(139.7, 35.68, 5, 135)};
  for (const auto& camera : cameras) {
    CAPTURE(camera.location().longitude());
    // The same offset goes into every conversion of a round trip, so 51.3 must give the same
    // results as 0.
    for (double offset : {0.0, 51.3}) {
      CAPTURE(offset);
      // The origin of eye space is the camera itself, so converting it must return the camera's
      // own location.
      const IVVector3d origin{0, 0, 0};
      const IVVector3d eye = utils.lngLatAltFromCartesianForCamera(&camera, &origin, offset);
      CHECK(eye[0] == doctest::Approx(camera.location().longitude()));
      CHECK(eye[1] == doctest::Approx(camera.location().latitude()));
      // The tolerance is relative to the value plus one: at altitude 40 it is about 0.00004.
      CHECK(eye[2] == doctest::Approx(camera.location().altitude()).epsilon(1e-6));

      // 20 m straight ahead, there and back through geographic coordinates.
      const IVVector3d ahead_eye{0, 0, -20};
      // Ahead is negative z in eye space.
      const IVVector3d ahead = utils.lngLatAltFromCartesianForCamera(&camera, &ahead_eye, offset);
      const IVVector3d world = utils.cartesianFromLngLatAlt(&ahead, offset);
      const IVVector4d clip = utils.clipCoordinateFromCartesian(&world, &camera, offset);
      // A positive w means the point is in front of the eye. Without this check a point behind it
      // could pass the ratio tests below.
      REQUIRE(clip[3] > 0);
      // After division by w the view spans -1 to 1, so 1e-3 is 0.4 pixels of the 800-pixel width.
      CHECK(std::fabs(clip[0] / clip[3]) < 1e-3);
      CHECK(std::fabs(clip[1] / clip[3]) < 1e-3);
      CHECK(std::fabs(clip[2] / clip[3]) <= 1);
    }
  }
}

}  // namespace kvt_view_options_test
