// The engine panorama view over a recording renderer, on the virtual media clock: start values
// from the options, the on-demand frame loop, pins, the throw, the pinch, the clamps of partial
// panoramas, camera moves, taps on targets and load announcements.

#include "geo/imagery/viewer/render/api/renderer.h"
#include "panorama/IVGLView.h"
#include "panorama/services/jetlo_metadata_service.h"
#include "panorama/services/photo_id_test_util.h"
#include "panorama/services/photo_model.h"
#include "panorama/services/platform_context.h"
#include "panorama/test_renderer_test_util.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/metal/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/device.h"
#include "platform/uikit/gesture_pan.h"
#include "platform/uikit/gesture_pinch.h"
#include "platform/uikit/gesture_tap.h"
#include "platform/uikit/view_controller.h"
#include "schemas/paint_protocol/panorama_viewer.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace kvt_ivglview_test {

namespace api = geo_imagery_viewer::api;
namespace qc = platform::quartzcore;
namespace ui = platform::uikit;
using maps_shared::geom::Camera;
using panorama_services_testing::TestPhotoId;
using State = ui::GestureRecognizerState;
using panorama_testing::TestRenderer;

constexpr double kPi = std::numbers::pi;

// The view under test with its renderer replaced: createRenderer supplies a TestRenderer, which is
// what makes the static_cast in engine() valid.
class TestView final : public IVGLView {
 public:
  explicit TestView(const Rect& frame) : IVGLView(frame) {}
  // Builds a 400 x 200 view without a platform context. It changes the caller's options to switch
  // off the first panorama load, so tests hand in loaded photos themselves through
  // panoLoadCompleteForPhoto.
  static std::shared_ptr<TestView> make(const std::shared_ptr<IVGLViewOptions>& options) {
    std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext> context;
    options->disableInitialPanoLoad = true;
    return IVGLView::make<TestView>({{0, 0}, {400, 200}}, TestPhotoId(1, "start"), &context,
                                    options);
  }
  TestRenderer& engine() { return *static_cast<TestRenderer*>(renderer()); }

 protected:
  std::unique_ptr<api::Renderer> createRenderer(api::PlatformContext*) override {
    return std::make_unique<TestRenderer>();
  }
};

// Writes down the delegate calls the tests look at, in order of arrival, so that a check on a
// whole vector also catches a call made twice.
class RecordingDelegate final : public IVPavoraDelegate {
 public:
  void pavoraViewWillMoveToCamera(IVGLView&, const Camera& camera) override {
    moveHeadings.push_back(camera.rotation().heading());
  }
  void pavoraViewInteractedWithTarget(IVGLView&, int kind, const ZRCRef<GPSImageKey>&) override {
    targets.push_back(kind);
  }
  void pavoraViewDidDoubleTap(IVGLView&, platform::coregraphics::Point) override { ++doubleTaps; }
  void pavoraViewDidChangeToPano(IVGLView&, const ZRCRef<GPSImageKey>& key) override {
    announced.emplace_back(key->id_p());
  }
  void pavoraViewDidFailToLoadPano(IVGLView&, const ZRCRef<GPSImageKey>&) override { ++failures; }
  void pavoraViewDidPerformPinchGestureWithType(IVGLView&, int type) override {
    pinchTypes.push_back(type);
  }
  std::vector<double> moveHeadings;
  std::vector<int> targets;
  std::vector<std::string> announced;
  std::vector<int> pinchTypes;
  int doubleTaps = 0, failures = 0;
};

// One view on a virtual clock. The clock is declared first, so it exists before the view is built
// and outlives it. The fixture also keeps the delegate alive, because the view only locks a weak
// pointer to it.
struct Fixture {
  qc::ScopedVirtualMediaClock clock;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<TestView> view;

  explicit Fixture(std::shared_ptr<IVGLViewOptions> options = IVGLViewOptions::init()) {
    options->delegate = delegate;
    view = TestView::make(options);
  }
  double scale() const { return ui::Screen::mainScreen().scale(); }
  // Lets work posted to the main queue run, for 20 milliseconds of real time; the virtual clock
  // plays no part in this.
  void runMainQueue() {
    platform::foundation::RunLoop::main()->runUntil(std::chrono::steady_clock::now() +
                                                    std::chrono::milliseconds(20));
  }
  // Sets the model values with actions disabled, so a test starts from an exact orientation with
  // no implicit animation under way.
  void setOrientation(double heading, double tilt, double fov) {
    qc::Transaction::begin();
    qc::Transaction::setDisableActions(true);
    view->cameraLayer()->setHeading(heading);
    view->cameraLayer()->setTilt(tilt);
    view->cameraLayer()->setFovY(fov);
    qc::Transaction::commit();
  }
  // Ticks the frame loop and returns how many ticks really rendered; the others were skipped for
  // lack of a pending frame.
  int drawnFrames(int ticks) {
    const int before = view->engine().renders;
    for (int i = 0; i < ticks; ++i) view->drawFrame();
    return view->engine().renders - before;
  }
};

// A photo of `originalWidth` x `originalHeight` inside a full sphere of `fullWidth` x
// `fullHeight` (0: no full size).
std::shared_ptr<IVPhotoModel> PhotoModel(const char* id, int originalWidth, int originalHeight,
                                         int fullWidth, int fullHeight) {
  auto metadata = GPSPhotoMetadata::create();
  metadata->renderInfo()->setFrontend(static_cast<GPSImageFrontendType>(10));
  metadata->renderInfo()->setImageFormat(static_cast<GPSImageFormat>(2));
  metadata->renderInfo()->originalImageSize()->setWidth(originalWidth);
  metadata->renderInfo()->originalImageSize()->setHeight(originalHeight);
  // Without a full size the panorama part is left unset, and the clamps then treat the photo as a
  // whole sphere.
  if (fullWidth != 0) {
    metadata->renderInfo()->panorama()->equirectangularSize()->setWidth(fullWidth);
    metadata->renderInfo()->panorama()->equirectangularSize()->setHeight(fullHeight);
  }
  auto response = IVMutableMetadataResponse::init();
  response->setStatus(0);
  response->setMetadataProto(metadata.get());
  return IVPhotoModel::initWithResponse(*response, TestPhotoId(1, id), false, false);
}

TEST_CASE("start heading, tilt and field of view come from the options in degrees") {
  struct Case {
    double headingRadians, tiltRadians, fovRadians;
    double heading, tilt, fov;
  };
  // Tilt option 0 is the horizon, 90 degrees on the layer, so pi / 4 gives 45 and -pi is cut off
  // at 180. Heading 5 pi is 900 degrees and wraps to 180. A field of 0.1 radians, about 5.7
  // degrees, rises to 15, and 2 radians, about 115, drops to 90; zero and NaN fall back to 60.
  const Case cases[] = {
      {-kPi / 2, 0, 0, 270, 90, 60}, {5 * kPi, kPi / 4, 0.1, 180, 45, 15}, {0, 0, 2, 0, 90, 90},
      {NAN, NAN, NAN, 0, 90, 60},    {0, -kPi, 1e9, 0, 180, 90},
  };
  for (const Case& c : cases) {
    CAPTURE(c.headingRadians);
    CAPTURE(c.fovRadians);
    auto options = IVGLViewOptions::init();
    options->headingRadians = c.headingRadians;
    options->tiltRadians = c.tiltRadians;
    options->FOVYRadians = c.fovRadians;
    Fixture f(options);
    CHECK(f.view->cameraLayer()->heading() == doctest::Approx(c.heading));
    CHECK(f.view->cameraLayer()->tilt() == doctest::Approx(c.tilt));
    CHECK(f.view->cameraLayer()->fovY() == doctest::Approx(c.fov));
    // The camera message must agree with the layer, since hit tests and drawing work from a camera
    // message and not from the layer.
    CHECK(f.view->currentCamera()->field_of_view_y() == doctest::Approx(c.fov));
  }
}

TEST_CASE("the scene layer is a Metal layer on its preferred device when asked, else GL") {
  for (const bool metal : {true, false}) {
    CAPTURE(metal);
    auto options = IVGLViewOptions::init();
    options->metalRenderingEnabled = metal;
    Fixture f(options);
    CHECK(f.view->metalRendererActive() == metal);
    // The cast yields null for a GL layer, so one check covers both directions.
    auto layer = std::dynamic_pointer_cast<platform::metal::Layer>(f.view->sceneLayer());
    CHECK((layer != nullptr) == metal);
    if (layer) {
      CHECK(layer->device() != nullptr);
      CHECK(layer->device() == layer->preferredDevice());
    }
  }
}

TEST_CASE("frames are drawn only while asked for, and a blank frame keeps one pending") {
  // doctest runs the body again for each subcase, so each starts from a new view whose set-up
  // frames are drained first.
  Fixture f;
  f.drawnFrames(5);  // whatever set-up asked for
  SUBCASE("a load frame draws exactly two frames, then ticks are skipped") {
    const int skipsBefore = f.view->engine().skips;
    f.view->scheduleLoadFrame();
    f.view->scheduleFrame();  // never lowers the count
    // Five ticks against two pending frames: two are rendered and the other three show up as
    // skips.
    CHECK(f.drawnFrames(5) == 2);
    CHECK(f.view->engine().skips - skipsBefore == 3);
  }
  SUBCASE("a blank frame at count 0 leaves one frame") {
    // The count must be zero here, or the single frame seen below could be left over from set-up.
    REQUIRE(f.view->neededFrameCount() == 0);
    f.view->drawBlankFrame();
    CHECK(f.view->engine().blanks == 1);
    CHECK(f.view->neededFrameCount() == 1);
    CHECK(f.drawnFrames(3) == 1);
  }
  SUBCASE("a network load or a finished job draws two frames") {
    for (const char* name : {"kJetloNetworkLoadNotification", "kJetloJobCompleteNotification"}) {
      CAPTURE(name);
      // Holds for the second name too, because the five ticks of the first round use up both of
      // its frames.
      REQUIRE(f.view->neededFrameCount() == 0);
      platform::foundation::NotificationCenter::defaultCenter()->postNotification(name);
      CHECK(f.drawnFrames(5) == 2);
    }
  }
  SUBCASE("a renderer that needs more frames keeps the view drawing until it stops") {
    f.view->engine().needsMoreFrames = true;
    f.view->scheduleFrame();
    // One request is enough for ten frames, as the renderer's wish for more renews the count on
    // each tick.
    CHECK(f.drawnFrames(10) == 10);
    f.view->engine().needsMoreFrames = false;
    CHECK(f.drawnFrames(10) == 1);  // the count it left behind
  }
}

TEST_CASE("the host's render options read back as set and replace all others, nil the lot") {
  Fixture f;
  ZRCRef<QWRenderOptions> initial = f.view->renderOptions();
  CHECK(initial->hasDisplayDensity());
  CHECK(initial->displayDensity() == doctest::Approx(f.scale()));
  CHECK_FALSE(initial->hasHideNavArrows());

  // Leaves out the display density that the view had set by itself, to show that setting options
  // replaces the whole message and does not merge into it.
  auto given = QWRenderOptions::create();
  given->setRoadLabelOpacity(0.25f);
  given->setHideNavArrows(true);
  // Uses up pending frames, so the count checked after setRenderOptions can only come from that
  // call.
  f.drawnFrames(5);
  f.view->setRenderOptions(given.get());
  CHECK(f.view->neededFrameCount() > 0);
  ZRCRef<QWRenderOptions> read = f.view->renderOptions();
  CHECK(read->roadLabelOpacity() == 0.25f);
  CHECK(read->hideNavArrows());
  CHECK_FALSE(read->hasDisplayDensity());  // not the host's: back to its default

  // Null clears the host's options as well, so neither field set above survives.
  f.view->setRenderOptions(nullptr);
  read = f.view->renderOptions();
  CHECK_FALSE(read->hasRoadLabelOpacity());
  CHECK_FALSE(read->hasHideNavArrows());
}

TEST_CASE("through its control surface the owner sets the orientation unclamped and the gestures") {
  Fixture f;
  // Calls go through the interface type, the way an owner holding only the controls would make
  // them.
  IVPavoraViewControls& controls = *f.view;
  controls.setAnnotationsScaleOnCameraChange(false);
  // Field 50, heading 400, tilt 200. The heading reads back as 40 because it is wrapped, while the
  // tilt stays at 200, where clampedTilt would have given 180.
  controls.setCameraFov(50, 400, 200, 0, false);
  double fov = 0, heading = 0, tilt = 0;
  controls.getCameraFov(&fov, &heading, &tilt, false);
  CHECK(fov == 50);
  CHECK(heading == doctest::Approx(40));  // the camera layer wraps, the move does not clamp
  CHECK(tilt == 200);
  CHECK(controls.currentCamera() == f.view->currentCamera());

  // With only the pan bit set, the recognisers for pinch and double tap must go off at the same
  // call.
  controls.setGestures(IVGLView::kGesturePan);
  CHECK(controls.gestures() == IVGLView::kGesturePan);
  CHECK(f.view->panRecognizer()->isEnabled());
  CHECK_FALSE(f.view->pinchRecognizer()->isEnabled());
  CHECK_FALSE(f.view->doubleTapRecognizer()->isEnabled());
}

// Keeps what a transition would run beside it and after it.
class HeldTransition final : public ui::ViewControllerTransitionCoordinator {
 public:
  double transitionDuration() const override { return 0.3; }
  // Only stores the blocks, so a test decides when the transition runs, or runs it after the view
  // is gone.
  void animateAlongsideTransition(std::function<void()> along,
                                  std::function<void()> completion) override {
    alongside = std::move(along);
    // The parameter hides the member of the same name, hence the explicit this.
    this->completion = std::move(completion);
  }
  std::function<void()> alongside;
  std::function<void()> completion;
};

TEST_CASE("a size transition lays the view out alongside it, and never after the view") {
  Fixture f;
  HeldTransition transition;
  f.view->setFrame({{0, 0}, {300, 500}});
  // A stale width, whatever the frame change did already.
  qc::Transaction::begin();
  qc::Transaction::setDisableActions(true);
  // A width of 1 could not come from a layout, so it shows whether the layer was laid out again.
  f.view->cameraLayer()->setScreenWidth(1);
  qc::Transaction::commit();
  f.view->animateTransitionToSize({300, 500}, transition, nullptr);
  CHECK(f.view->cameraLayer()->screenWidth() == 1);  // not before the transition runs
  REQUIRE(transition.alongside);
  // No completion was passed to the view, so none may reach the coordinator.
  CHECK_FALSE(transition.completion);
  f.drawnFrames(5);
  transition.alongside();
  // The layer's size is in whole pixels: points times the screen scale, rounded down.
  CHECK(f.view->cameraLayer()->screenWidth() == std::floor(300 * f.scale()));
  CHECK(f.view->cameraLayer()->screenHeight() == std::floor(500 * f.scale()));
  CHECK(f.view->neededFrameCount() > 0);
  // A transition outliving the view runs its block on nothing.
  f.view->animateTransitionToSize({300, 500}, transition, nullptr);
  // Destroys the view while the coordinator still holds its block. The block must have captured
  // the view weakly, or the next call would touch a dead object.
  f.view.reset();
  transition.alongside();
}

TEST_CASE("the pin shrinks with distance and vanishes from 50 m") {
  struct Case {
    double meters;
    float scale;
  };
  // The scale stays at 1.5 up close, falls to about 0.6 just before 50 m and is zero from there
  // on. An unknown distance, NaN, hides the pin too.
  const Case cases[] = {{10, 1.5f}, {18.9, 1.5f}, {29, 1.0f}, {49.9, 0.6f},
                        {50, 0},    {1e7, 0},     {NAN, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.meters);
    CHECK(IVGLView::PinScaleForDistance(c.meters) == doctest::Approx(c.scale).epsilon(0.01));
  }

  Fixture f;
  const std::string pin = "pin", measle = "measle";
  SUBCASE("each frame scales both icons by the distance to the camera") {
    // 0.0001 degrees of latitude north of the camera at (0, 0): about 11 m.
    f.view->showPinAtLatitude(0.0001, 0, 0, &pin, &measle);
    REQUIRE(f.view->pinIconHandle() != nullptr);
    REQUIRE(f.view->measleIconHandle() != nullptr);
    // The scale is set while drawing, so a frame has to run before the icons can be checked; 11 m
    // lies in the range of full size.
    f.view->drawFrame();
    const auto& icons = f.view->engine().icons.icons;
    REQUIRE(icons.size() == 2);
    CHECK(icons[0].scale() == doctest::Approx(1.5));
    CHECK(icons[1].scale() == doctest::Approx(1.5));
    // The two icons are anchored differently: the pin has no vertical offset, the measle one of
    // 0.5.
    CHECK(icons[0].anchor_offset_y() == doctest::Approx(0));
    CHECK(icons[1].anchor_offset_y() == doctest::Approx(0.5));
  }
  SUBCASE("a missing measle URL leaves no pin at all") {
    f.view->showPinAtLatitude(0.0001, 0, 0, &pin, &measle);
    // The second call starts from a visible pin, so both existing icons must be deleted, not just
    // left without a replacement.
    f.view->showPinAtLatitude(0.0001, 0, 0, &pin, nullptr);
    CHECK(f.view->pinIconHandle() == nullptr);
    CHECK(f.view->measleIconHandle() == nullptr);
    CHECK(f.view->engine().icons.deletions == 2);
  }
}

TEST_CASE("a released pan throws the camera and coasts to a stop") {
  Fixture f;
  f.setOrientation(100, 90, 60);
  const double w = f.view->cameraLayer()->screenWidth();
  const double h = f.view->cameraLayer()->screenHeight();
  // The same tangent formula as IVGLView::hfov, written out for the 60 degree field set above,
  // whose half angle is pi / 6.
  const double hfov = 2 * std::atan(std::tan(kPi / 6) * w / h) * 180 / kPi;
  // Pixels per second for a heading speed in degrees per second.
  const auto pixels = [&](double degreesPerSecond) { return degreesPerSecond / hfov * w; };

  SUBCASE("10 degrees per second lasts ln(100) / 1.8 seconds") {
    f.view->createLookaroundThrowAnimation({pixels(10), 0});
    auto heading = std::dynamic_pointer_cast<qc::KeyframeAnimation>(
        f.view->cameraLayer()->animationForKey("heading"));
    REQUIRE(heading != nullptr);
    CHECK(heading->duration() == doctest::Approx(2.558).epsilon(0.001));
    // The start value plus one value for each of the 50 steps.
    CHECK(heading->values().size() == 51);
    CHECK(heading->keyTimes().back() == 1.0);
    CHECK(heading->calculationMode() == qc::KeyframeAnimation::CalculationMode::kCubic);
    // The tilt gets its animation even though its speed is zero, because both axes always run
    // together.
    auto tilt = std::dynamic_pointer_cast<qc::KeyframeAnimation>(
        f.view->cameraLayer()->animationForKey("tilt"));
    REQUIRE(tilt != nullptr);
    CHECK(tilt->calculationMode() == qc::KeyframeAnimation::CalculationMode::kCubic);
    CHECK(f.view->needsDrawFrame());
  }
  SUBCASE("a slow release does not throw") {
    // Both axes move at 0.05 degrees per second, half the minimum speed. The vertical value uses
    // the 60 degree field over the full height.
    f.view->createLookaroundThrowAnimation({pixels(0.05), 0.05 / 60 * h});
    CHECK(f.view->cameraLayer()->animationForKey("heading") == nullptr);
  }
  SUBCASE("a throw across north stays continuous") {
    f.setOrientation(2, 90, 60);
    // At 200 degrees per second the first step is 4 degrees, from 2 to -2. Had the key been
    // wrapped to 358, the camera would swing almost a full turn the wrong way.
    f.view->createLookaroundThrowAnimation({pixels(200), 0});
    auto heading = std::dynamic_pointer_cast<qc::KeyframeAnimation>(
        f.view->cameraLayer()->animationForKey("heading"));
    REQUIRE(heading != nullptr);
    const auto& values = heading->values();
    for (size_t i = 1; i < values.size(); ++i) {
      CAPTURE(i);
      CHECK(std::abs(values[i].toNumber() - values[i - 1].toNumber()) < 10);
    }
    CHECK(values.back().toNumber() < 0);
    CHECK(f.view->cameraLayer()->heading() >= 0);  // the model is normalised
  }
}

TEST_CASE("a pinch beyond the limits is damped and snaps back when released") {
  struct Case {
    double startFov, scale, during, snapped;
    int type;
  };
  // From 60 degrees, scale 0.6 asks for 100 and damping leaves 90.909; from 30, scale 3 asks for
  // 10 and gives 14.286. Each goes back to its limit, 90 or 15. The last case stays within the
  // limits and keeps its 30 degrees.
  const Case cases[] = {{60, 0.6, 90.909, 90, 0}, {30, 3, 14.286, 15, 1}, {60, 2, 30, 30, 1}};
  for (const Case& c : cases) {
    CAPTURE(c.scale);
    Fixture f;
    f.setOrientation(0, 90, c.startFov);
    // The recogniser is not attached to the view; the test sets its state and scale by hand and
    // calls the handler directly.
    auto recognizer = std::make_shared<ui::PinchGestureRecognizer>();
    ui::PinchGestureRecognizer& pinch = *recognizer;
    pinch.setState(State::kBegan);
    f.view->onPinchGesture(pinch);
    // The scale is set after the start, because the handler takes the field at kBegan as the base
    // for later scales.
    pinch.setScale(c.scale);
    pinch.setState(State::kChanged);
    f.view->onPinchGesture(pinch);
    CHECK(f.view->cameraLayer()->fovY() == doctest::Approx(c.during).epsilon(0.0001));
    pinch.setState(State::kEnded);
    f.view->onPinchGesture(pinch);
    // Reads the model value, which is at the limit at once although the way back may still be
    // animated.
    CHECK(f.view->cameraLayer()->fovY() == doctest::Approx(c.snapped));
    CHECK(f.delegate->pinchTypes == std::vector<int>{c.type});
  }
}

TEST_CASE("the clamps keep the camera inside partial panoramas and on the sphere") {
  struct Case {
    bool partial;
    double heading, tilt;
    double clampedHeading, clampedTilt;
  };
  // The partial panorama covers 180 x 90 degrees around heading 0.
  const Case cases[] = {
      {true, 100, 150, 90, 135}, {true, 300, 20, 300, 45},   {true, 200, 90, 270, 90},
      {false, -10, -5, 350, 0},  {false, 400, 200, 40, 180}, {false, NAN, NAN, 0, 90},
  };
  for (const Case& c : cases) {
    CAPTURE(c.heading);
    CAPTURE(c.partial);
    auto options = IVGLViewOptions::init();
    options->enableViewConstraining = true;
    Fixture f(options);
    // 1024 x 512 out of 2048 x 1024 is half of 360 and half of 180 degrees. The photo must be
    // loaded before the clamps are called, since its sizes set the limits.
    f.view->panoLoadCompleteForPhoto(c.partial ? PhotoModel("p", 1024, 512, 2048, 1024)
                                               : PhotoModel("p", 1024, 512, 0, 0));
    CHECK(f.view->clampedHeading(c.heading) == doctest::Approx(c.clampedHeading));
    CHECK(f.view->clampedTilt(c.tilt) == doctest::Approx(c.clampedTilt));
  }
}

TEST_CASE("camera moves: short ones never fade the overlays, headings go the short way") {
  struct Case {
    double duration;
    bool fades;
  };
  // The limit for fading lies above 0.3 and at or below 0.4 seconds; the two cases stand on either
  // side of it.
  const Case cases[] = {{0.3, false}, {0.4, true}};
  for (const Case& c : cases) {
    CAPTURE(c.duration);
    Fixture f;
    Camera destination;
    maps_shared::geom::Rotation rotation;
    rotation.set_heading(270);
    rotation.set_tilt(80);
    f.view->moveCameraTo(destination, rotation, true, true, c.duration);
    CHECK((f.view->renderLayer()->animationForKey("navArrowOpacity") != nullptr) == c.fades);
    CHECK((f.view->renderLayer()->animationForKey("labelOpacity") != nullptr) == c.fades);
    // From heading 0 the destination 270 is announced as -90, a quarter turn to the left instead
    // of three quarters to the right.
    CHECK(f.delegate->moveHeadings == std::vector<double>{-90});
    CHECK(f.view->needsDrawFrame());
  }
  SUBCASE("a move without animation lands at once") {
    Fixture f;
    Camera destination;
    destination.mutable_location()->set_latitude(1);
    maps_shared::geom::Rotation rotation;
    rotation.set_heading(45);
    rotation.set_tilt(100);
    // With animation off the duration of 5 has no effect, and the layer holds the destination as
    // soon as the call returns.
    f.view->moveCameraTo(destination, rotation, true, false, 5);
    CHECK(f.view->cameraLayer()->latitude() == 1);
    CHECK(f.view->cameraLayer()->heading() == 45);
    CHECK(f.view->cameraLayer()->tilt() == 100);
    // An immediate move has no transition to wait for, so fetching the high resolution must not
    // stay disabled.
    CHECK_FALSE(f.view->renderOptions()->photoAHiResFetchDisabled());
  }
}

TEST_CASE("taps on targets report their kind and start a transition") {
  struct Case {
    int hit;
    int reported;
  };
  const Case cases[] = {{api::INTERSECT_PANO_MAP, 2}, {api::INTERSECT_NEIGHBORS, 4}};
  for (const Case& c : cases) {
    CAPTURE(c.hit);
    Fixture f;
    // The recording renderer answers each hit test with this prepared result, whatever the point;
    // the id differs from the start photo so that a transition can begin.
    f.view->engine().click.set_intersection(static_cast<api::ClickIntersection>(c.hit));
    *f.view->engine().click.mutable_id() = TestPhotoId(1, "next");
    auto recognizer = std::make_shared<ui::TapGestureRecognizer>();
    ui::TapGestureRecognizer& tap = *recognizer;
    tap.setNumberOfTapsRequired(2);
    tap.setState(State::kEnded);
    f.view->onDoubleTapGesture(tap);
    // The mask is the union of both target kinds, 2 and 4, whichever of them the renderer then
    // reports.
    CHECK(f.view->engine().lastMask == 6);
    CHECK(f.delegate->targets == std::vector<int>{c.reported});
    CHECK(f.view->nextAnnotationChangeType() == IVGLView::kChangeClickMove);
    CHECK(f.view->inPanoTransition());
    CHECK(f.view->renderOptions()->photoAHiResFetchDisabled());
    // The transition blocks further taps until it ends.
    f.view->onDoubleTapGesture(tap);
    CHECK(f.delegate->targets.size() == 1);
  }
  SUBCASE("a double tap on nothing is reported as a double tap") {
    Fixture f;
    auto recognizer = std::make_shared<ui::TapGestureRecognizer>();
    ui::TapGestureRecognizer& tap = *recognizer;
    tap.setState(State::kEnded);
    // The prepared click was left at its default, which hits nothing, so the tap goes on to the
    // delegate as a plain double tap.
    f.view->onDoubleTapGesture(tap);
    CHECK(f.delegate->targets.empty());
    CHECK(f.delegate->doubleTaps == 1);
  }
}

TEST_CASE("a loaded photo is announced once, and an empty load reports a failure") {
  Fixture f;
  f.view->panoLoadCompleteForPhoto(PhotoModel("a", 1024, 512, 0, 0));
  // The same photo id a second time must stay silent; only the first load is announced.
  f.view->panoLoadCompleteForPhoto(PhotoModel("a", 1024, 512, 0, 0));
  CHECK(f.delegate->announced == std::vector<std::string>{"a"});
  // Lifts that rule for the next load, so the same photo is announced once more.
  f.view->forceDelegateCallOnPanoramaLoad();
  f.view->panoLoadCompleteForPhoto(PhotoModel("a", 1024, 512, 0, 0));
  CHECK(f.delegate->announced.size() == 2);

  f.view->panoLoadDidReturnEmptyForPhotoID(TestPhotoId(1, "b"));
  CHECK(f.delegate->failures == 0);  // reported after the call returned
  // Runs the posted report; without this the failure count would still be zero.
  f.runMainQueue();
  CHECK(f.delegate->failures == 1);
}

}  // namespace kvt_ivglview_test
