// The host's panorama camera values, their updates, and the panorama layer's forwarding of
// camera keys and animations to the engine camera layer.

#include "panorama/KVTPanoramaCamera.h"
#include "panorama/services/camera_layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"

#include <doctest/doctest.h>

namespace kvt_panorama_camera_test {

namespace qc = platform::quartzcore;

TEST_CASE("a camera made by the host is limited except for its heading") {
  struct Case {
    double heading, pitch;
    float zoom;
    double fov;
    double reportedHeading, reportedPitch;
    float reportedZoom;
    double reportedFov;
  };
  // Reading the third row: pitch 80 comes back as 75, zoom 0.5 as 1, and the field of view 90
  // stays. In the last row zoom 7 drops to 5 and pitch -90 rises to -75, while heading 400 passes
  // through.
  const Case cases[] = {
      {0, 0, 1, 200, 0, 0, 1, 160},
      {0, 0, 1, 0.5, 0, 0, 1, 1},
      {0, 80, 0.5f, 90, 0, 75, 1, 90},
      {400, -90, 7, 90, 400, -75, 5, 90},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fov);
    // Every constructor that takes the four values makes the same camera.
    for (const auto& camera :
         {KVTPanoramaCamera::cameraWithHeading(c.heading, c.pitch, c.zoom, c.fov),
          KVTPanoramaCamera::cameraWithOrientation({c.heading, c.pitch}, c.zoom, c.fov),
          KVTPanoramaCamera::initWithOrientation({c.heading, c.pitch}, c.zoom, c.fov)}) {
      // Angles are compared with a relative tolerance because they are stored as single-precision
      // radians, so the trip from degrees and back loses some digits. Zoom needs no conversion and
      // is compared exactly below.
      CHECK(camera->FOV() == doctest::Approx(c.reportedFov).epsilon(1e-5));
      CHECK(camera->orientation().first == doctest::Approx(c.reportedHeading).epsilon(1e-5));
      CHECK(camera->orientation().second == doctest::Approx(c.reportedPitch).epsilon(1e-5));
      CHECK(camera->zoom() == c.reportedZoom);
    }
  }
  // The forms without a field of view take 90 degrees.
  for (const auto& camera : {KVTPanoramaCamera::cameraWithOrientation({30, 10}, 2),
                             KVTPanoramaCamera::cameraWithHeading(30, 10, 2)}) {
    CHECK(camera->FOV() == doctest::Approx(90).epsilon(1e-5));
    CHECK(camera->isEqual(KVTPanoramaCamera::initWithOrientation({30, 10}, 2, 90).get()));
  }
}

TEST_CASE("updates rotate without wrapping and set angles and zoom within limits") {
  auto camera = KVTPanoramaCamera::cameraWithHeading(20, 10, 2);
  // 20 + 350 gives 370; a wrapped heading would read 10 and fail here.
  CHECK(
      camera->cameraWithUpdate(KVTPanoramaCameraUpdate::rotateBy(350).get())->orientation().first ==
      doctest::Approx(370).epsilon(1e-5));
  // -90 lies below the lower pitch limit, so the update lands on -75. The zoom update further down
  // shows the same at the upper end, where 9 becomes 5.
  CHECK(camera->cameraWithUpdate(KVTPanoramaCameraUpdate::setPitch(-90).get())
            ->orientation()
            .second == doctest::Approx(-75).epsilon(1e-5));
  CHECK(camera->cameraWithUpdate(KVTPanoramaCameraUpdate::setHeading(45).get())
            ->orientation()
            .first == doctest::Approx(45).epsilon(1e-5));
  CHECK(camera->cameraWithUpdate(KVTPanoramaCameraUpdate::setZoom(9).get())->zoom() == 5);
}

TEST_CASE("equality and hashes ignore the derived vertical field of view") {
  auto a = KVTPanoramaCamera::cameraWithHeading(10, 5, 1);
  kvtcore::pavora::CameraPosition withVertical = a->camera();
  // This changes a copy of the position, so the camera in a keeps its own vertical field and the
  // two cameras can differ in that field alone.
  withVertical.UpdateVerticalFov(800, 400);
  auto b = KVTPanoramaCamera::initWithCamera(withVertical);
  CHECK(a->isEqual(b.get()));
  CHECK(a->hash() == b->hash());
  // The counter-check: one degree of heading is enough to make two cameras unequal, so the
  // equality above is not simply true for everything.
  CHECK_FALSE(a->isEqual(KVTPanoramaCamera::cameraWithHeading(11, 5, 1).get()));
  // The text shows the stored radians, not degrees: the default field of view of 90 degrees prints
  // as 1.5708.
  CHECK(KVTPanoramaCamera::init()->description() ==
        "Panorama position (zoom: 1 max_fov: 1.5708 pitch: 0 yaw: 0)");
}

TEST_CASE("a host pitch animation runs on the camera layer as a tilt animation") {
  qc::ScopedVirtualMediaClock clock;
  auto cameraLayer = IVCameraLayer::layer();
  auto layer = KVTPanoramaLayer::layer();
  // The camera layer has to be wrapped before the animation is added, since it is where the
  // forwarded animation is looked up afterwards.
  layer->setWrapped(cameraLayer);
  auto animation = qc::BasicAnimation::animationWithKeyPath("cameraPitch");
  animation->setFromValue(qc::LayerValue::number(0));
  animation->setToValue(qc::LayerValue::number(10));
  animation->setDuration(1);
  layer->addAnimation(animation, "cameraPitch");
  // The lookup takes the first key found on the camera layer, so the test does not depend on the
  // name the forwarded animation is stored under.
  auto forwarded = std::dynamic_pointer_cast<qc::BasicAnimation>(
      cameraLayer->animationForKey(cameraLayer->animationKeys().at(0)));
  REQUIRE(forwarded != nullptr);
  CHECK(forwarded->keyPath() == "tilt");
  // Both ends move up by 90 degrees: pitch 0, the horizon, is tilt 90, and pitch 10 is tilt 100.
  CHECK(forwarded->fromValue()->toNumber() == 90);
  CHECK(forwarded->toValue()->toNumber() == 100);
  // A plain key goes to the camera layer as it is.
  qc::Transaction::begin();
  // With actions off the new value is set directly instead of starting an implicit animation.
  qc::Transaction::setDisableActions(true);
  layer->setValueForKey("fovY", qc::LayerValue::number(42));
  qc::Transaction::commit();
  CHECK(cameraLayer->fovY() == 42);
  // A forwarded animation holds its forwarding layer as delegate until it ends or goes.
  layer->removeAllAnimations();
}

}  // namespace kvt_panorama_camera_test
