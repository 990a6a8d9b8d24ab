// The camera layer on the virtual media clock: heading normalisation and the short way round,
// what displays write into the camera message, and a shut-down layer's silence.

#include "panorama/services/camera_layer.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"

#include <doctest/doctest.h>

namespace kvt_camera_layer_test {

namespace qc = platform::quartzcore;
using maps_shared::geom::Camera;

// Records how often the delegate was called and with which message.
class CountingDelegate final : public IVCameraLayerDelegate {
 public:
  void cameraDidUpdate(const Camera* camera) override {
    ++updates;
    last = camera;
  }
  int updates = 0;
  // The pointer itself, not a copy, so a test can check that the layer passes on the very message
  // it was given.
  const Camera* last = nullptr;
};

// Member order matters. The clock is made first and destroyed last, so the layer lives entirely on
// virtual time, and the fixture lets go of the layer before the camera it writes to is destroyed.
struct Fixture {
  qc::ScopedVirtualMediaClock clock;
  Camera camera;
  std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
  std::shared_ptr<IVCameraLayer> layer;

  Fixture() {
    camera.mutable_rotation()->set_heading(350);
    camera.mutable_rotation()->set_tilt(90);
    camera.mutable_location()->set_latitude(38.7);
    camera.set_field_of_view_y(60);
    layer = IVCameraLayer::initWithCamera(&camera, delegate);
    // Closes the transaction opened by the layer's first display request, so tests start from a
    // settled layer.
    qc::Transaction::flush();
  }
  // Changes the heading with actions on, animated over one second of media time.
  void animateHeading(double heading) {
    qc::Transaction::begin();
    qc::Transaction::setAnimationDuration(1.0);
    layer->setHeading(heading);
    qc::Transaction::commit();
  }
};

TEST_CASE("headings are stored in [0, 360)") {
  struct Case {
    double set;
    double stored;
  };
  // 360 and -720 check the open upper end: both must be stored as 0, not 360.
  const Case cases[] = {{-30, 330}, {720, 0}, {359.5, 359.5}, {360, 0}, {-720, 0}, {45, 45}};
  auto layer = IVCameraLayer::layer();
  qc::Transaction::begin();
  qc::Transaction::setDisableActions(true);
  for (const Case& c : cases) {
    CAPTURE(c.set);
    layer->setHeading(c.set);
    CHECK(layer->heading() == c.stored);
  }
  qc::Transaction::commit();
}

TEST_CASE("a heading change animates the short way round while the model stays normalised") {
  struct Case {
    double from;
    double set;
    double animationTo;
    double halfway;
  };
  const Case cases[] = {{350, 10, 370, 360}, {10, 350, -10, 0}, {90, 180, 180, 135}};
  for (const Case& c : cases) {
    CAPTURE(c.set);
    // A new fixture for each case, so no animation or clock time carries over from the one before.
    Fixture f;
    qc::Transaction::begin();
    // The starting heading must not animate, or the animation found below might begin from some
    // other shown value.
    qc::Transaction::setDisableActions(true);
    f.layer->setHeading(c.from);
    qc::Transaction::commit();
    f.animateHeading(c.set);
    // The model has the final, normalised heading at once; only the animation goes past the range.
    CHECK(f.layer->heading() == c.set);
    auto animation =
        std::dynamic_pointer_cast<qc::BasicAnimation>(f.layer->animationForKey("heading"));
    REQUIRE(animation != nullptr);
    CHECK(animation->fromValue()->toNumber() == c.from);
    CHECK(animation->toValue()->toNumber() == c.animationTo);
    // Half of the one second animation. From 350 to 370 that shows 360, and from 10 to -10 it
    // shows 0.
    qc::VirtualMediaClock::advance(0.5);
    qc::Vsync::runFrame();
    CHECK(f.camera.rotation().heading() == doctest::Approx(c.halfway).epsilon(1e-3));
    qc::Vsync::step(90);
    // With the animation over, the message follows the model again and reads 10, not 370.
    CHECK(f.camera.rotation().heading() == doctest::Approx(c.set));
  }
}

TEST_CASE("displays write the shown values; absent message parts leave the layer as it was") {
  Fixture f;
  // Carries a location and nothing else, so heading, tilt and field of view must keep the
  // fixture's values.
  Camera moved;
  moved.mutable_location()->set_latitude(1);
  moved.mutable_location()->set_longitude(2);
  moved.mutable_location()->set_altitude(3);
  f.layer->copyFromProto(&moved);
  CHECK(f.layer->animationKeys().empty());  // no actions from a message
  CHECK(f.layer->latitude() == 1);
  CHECK(f.layer->heading() == 350);
  CHECK(f.layer->tilt() == 90);
  CHECK(f.layer->fovY() == 60);

  qc::Transaction::begin();
  qc::Transaction::setDisableActions(true);
  f.layer->setScreenWidth(1170.9);
  f.layer->setScreenHeight(2532.2);
  qc::Transaction::commit();
  qc::Transaction::flush();  // copyFromProto's display request left an implicit one open
  // Truncated, not rounded: 1170.9 would round to 1171.
  CHECK(f.camera.screen_size().width() == 1170);
  CHECK(f.camera.screen_size().height() == 2532);
  CHECK(f.camera.location().altitude() == 3);
  CHECK(f.delegate->last == &f.camera);

  // During an animation the message follows the shown value, not the final one.
  qc::Transaction::begin();
  qc::Transaction::setAnimationDuration(1.0);
  f.layer->setFovY(90);
  qc::Transaction::commit();
  qc::VirtualMediaClock::advance(0.5);
  qc::Vsync::runFrame();
  // Halfway from 60 to 90, while the model already holds 90.
  CHECK(f.camera.field_of_view_y() == doctest::Approx(75));
}

TEST_CASE("after shutdown nothing is written, and a forced update displays exactly once more") {
  Fixture f;
  // Taken as a baseline because setting up the fixture may already have caused displays.
  const int before = f.delegate->updates;
  f.layer->forcePresentationLayerUpdate();
  qc::Vsync::step(5);
  // Five frames pass but the count rises by one, so the short animation does not keep the layer
  // displaying.
  CHECK(f.delegate->updates == before + 1);

  f.layer->shutdown();
  // A copy by value; a reference would compare the live message with itself and never fail.
  const Camera written = f.camera;
  f.animateHeading(10);
  qc::Vsync::step(30);
  // The layer still accepts new values after shutdown; only the message and the delegate are left
  // alone.
  CHECK(f.layer->heading() == 10);
  CHECK(f.camera.rotation().heading() == written.rotation().heading());
  CHECK(f.delegate->updates == before + 1);
}

}  // namespace kvt_camera_layer_test
