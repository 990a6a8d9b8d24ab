/*
 * Drives an on-screen or offscreen map view through its life cycle on simulated display ticks and
 * checks what it draws, presents and reports. A fixture holds a headless window, a display link
 * and the view. Each test that needs a renderer puts the view in the window, waits for Metal
 * preparation where the view is an on-screen Metal one, and then steps the ticks or asks for a
 * snapshot. The 60 fps client beside the 30 fps view makes two ticks worth one frame, which the
 * frame counts rely on. Screen scale and application state are shared by the whole process, so
 * tests put them back.
 */
#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTEntityRendererView.h"
#include "mapview/KVTFramerateMonitor.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/timer.h"
#include "platform/gles/layer.h"
#include "platform/metal/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/window.h"
#include "renderer/behavior.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/ios/gl_layer_render_target.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/metal/shared_resources_test_util.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/analytics_timer.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>

namespace kvt_entity_renderer_view_test {

using platform::quartzcore::Vsync;
using platform::uikit::Application;
using platform::uikit::ApplicationState;

// At scale 1 a point is a pixel, so this one number is compared both with view sizes in points and
// with frame and image widths in pixels.
constexpr double kSide = 256;

// Counts every tick it is given. Its rate of 60 is twice the view's, so the tests can tell the
// ticks that happened from the ones the view drew on.
class Sixty final : public KVTDisplayLinkClient {
 public:
  void displayLinkFired(KVTDisplayLink&) override { ++calls; }
  uint32_t preferredFrameRate() const override { return 60; }
  int calls = 0;
};

// A headless window of 256 x 256 points at scale 1 on a virtual media clock, a display link on
// the main thread with a 60 fps client beside the view, and a view not yet in the window.
struct ScaleOne {
  ScaleOne() { platform::uikit::Screen::mainScreen().setScale(1); }
  ~ScaleOne() { platform::uikit::Screen::mainScreen().setScale(oldScale); }
  // This initializer runs before the constructor's body, so it records the scale that was set
  // before the body changes it to 1. The destructor then has the right value to restore.
  double oldScale = platform::uikit::Screen::mainScreen().scale();
};

// Asks for a frame every time, on either back end.
class Redraw final : public kvtcore::renderer::Behavior {
 public:
  Redraw() : Behavior("redraw", 0, 0) {}
  kvtcore::renderer::RenderUpdateFlags Commit(kvtcore::renderer::EntityRenderer*) override {
    return 1;
  }
  std::string StringValue() const override { return "redraw"; }
  bool SupportsMetal() const override { return true; }
};

enum class Backend { kGL, kMetal };
// Captured by the tests that loop over both back ends, so that a failed check says which pass it
// belongs to.
const char* Name(Backend backend) {
  return backend == Backend::kGL ? "GL" : "Metal";
}

// Active Metal resources on the executing device; none for GL.
std::shared_ptr<KVTMetalSharedResources> ResourcesFor(Backend backend) {
  // A view without Metal resources falls back to GL, so null is all it takes to choose that back
  // end.
  if (backend == Backend::kGL) return nullptr;
  auto resources = kvtcore::renderer::testing::CompletedSharedResources(
      platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  // Having resources is not enough: the view takes Metal only when they are also active. Without
  // this call the Metal passes would run on GL and fail their check of useMetalRendering().
  resources->setMetalActive(true);
  return resources;
}

// Builds the view but leaves it out of the window, so a test can still change the application
// state, or look at the view, before a renderer exists. Call settle() after adding an on-screen
// Metal view and before addCamera() or keepRedrawing(), because both require a renderer.
struct Fixture {
  explicit Fixture(Backend backend = Backend::kGL,
                   std::weak_ptr<KVTEntityRendererViewOffscreenSink> sink = {})
      : view(KVTEntityRendererView::initWithFrame({{0, 0}, {kSide, kSide}}, link, nullptr, sink,
                                                  ResourcesFor(backend))) {
    link->addToRunLoop();
    link->addClient(sixty);
    window->makeKeyAndVisible();
  }
  // An on-screen Metal view prepares its command buffer on a queue of its own and makes its
  // renderer back on the main queue: wait for both (no clock is involved).
  void settle() {
    // The 20 seconds only bound a hang; the loop ends as soon as the condition holds. For a GL
    // view, which has no Metal resources to prepare, it holds from the start.
    platform::foundation::RunLoop::main()->runUntil([&] { return !view->isCreatingRenderer(); },
                                                    std::chrono::steady_clock::now() +
                                                        std::chrono::seconds(20));
    // Running out of time does not fail by itself, so the condition is checked again here to stop
    // the test at the cause and not at a later null renderer.
    REQUIRE_FALSE(view->isCreatingRenderer());
  }
  // The body runs before any member is destroyed, so the view leaves the window, and with it the
  // display link, while the window and the link are both still alive.
  ~Fixture() {
    view->removeFromSuperview();
    link->removeClient(sixty.get());
  }
  // Gives the renderer a redraw on every frame, as the map's behaviours do while it moves.
  void keepRedrawing() {
    REQUIRE(view->entityRenderer() != nullptr);
    view->entityRenderer()->AddBehavior(kvtcore::renderer::testing::Make<Redraw>());
  }
  // The map view gives the renderer its cameras; one on the view's target is enough here.
  void addCamera() {
    REQUIRE(view->entityRenderer() != nullptr);
    view->entityRenderer()->AddCamera(kvtcore::renderer::testing::Make<kvtcore::renderer::Camera3D>(
        view->viewRenderTarget(), std::vector<kvtcore::renderer::KVTPassID>{1}, 1.0f, 100.0f,
        0.0f));
  }
  // A view with no renderer counts as zero frames. Since the count lives in the renderer, it
  // carries on after a pause and resume only if the same renderer is kept.
  int frames() const {
    return view->entityRenderer() == nullptr ? 0 : view->entityRenderer()->frame_count();
  }

  // The view asks for a network monitor when it is made; nothing here goes over the network.
  KVTScopedNetworkProvider network;
  // Members are built in the order they are declared, whatever the constructor's initializer list
  // shows. The scale and the virtual clock are therefore in place before the link, and the link
  // before the view that receives it. Moving the view above the link would pass it a pointer that
  // is not yet constructed.
  ScaleOne scale;
  platform::quartzcore::ScopedVirtualMediaClock clock;
  std::shared_ptr<KVTDisplayLinkImpl> link = KVTDisplayLinkImpl::initWithScreen(
      &platform::uikit::Screen::mainScreen(), platform::foundation::Thread::mainThread());
  std::shared_ptr<Sixty> sixty = std::make_shared<Sixty>();
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {kSide, kSide}});
  std::shared_ptr<KVTEntityRendererView> view;
};

// Reads the red, green and blue of a snapshot pixel: RGBA bytes from GL, BGRA from Metal.
std::array<int, 3> SnapshotRGB(const platform::uikit::Image& snapshot, int x, int y) {
  const auto& image = *snapshot.CGImage();
  // Rows may be padded, so the row offset uses bytesPerRow and not width * 4. With rows of 1024
  // bytes, pixel (100, 100) starts at byte 100 * 1024 + 100 * 4 = 102800.
  const uint8_t* p = image.data()->bytes() + y * image.bytesPerRow() + x * 4;
  const auto order = image.bitmapInfo() & platform::coregraphics::kBitmapByteOrderMask;
  // In 32-bit little-endian order blue comes first in memory, so bytes 2, 1, 0 give red, green,
  // blue. Alpha is left out in both orders.
  if (order == platform::coregraphics::kBitmapByteOrder32Little) return {p[2], p[1], p[0]};
  return {p[0], p[1], p[2]};
}

// Follows one frame count through the whole life cycle: 10 ticks give 5 frames, 10 ticks out of
// the window add none, 2 ticks after coming back make 6, 4 ticks in the background add none, and 2
// more after becoming active make 7.
TEST_CASE("a 30 fps view beside a 60 fps client draws 5 frames in 10 ticks, paused off screen") {
  for (Backend backend : {Backend::kGL, Backend::kMetal}) {
    const std::string backendName = Name(backend);
    CAPTURE(backendName);
    Fixture f(backend);
    CHECK(f.view->useMetalRendering() == (backend == Backend::kMetal));
    CHECK(f.view->entityRenderer() == nullptr);
    f.window->addSubview(f.view);
    f.settle();
    REQUIRE(f.view->isRendering());
    f.addCamera();
    f.keepRedrawing();
    Vsync::step(10);
    CHECK(f.sixty->calls == 10);
    CHECK(f.frames() == 5);

    // Kept only to compare addresses after the view returns to the window.
    auto* engine = f.view->entityRenderer();
    f.view->removeFromSuperview();
    CHECK(f.view->isPaused());
    Vsync::step(10);
    // Still 5 and not 0: pausing stops the drawing but keeps the renderer, and frames() would
    // return 0 if it had been dropped.
    CHECK(f.frames() == 5);
    f.window->addSubview(f.view);
    CHECK(f.view->entityRenderer() == engine);  // resumed, not made again
    Vsync::step(2);
    CHECK(f.frames() == 6);

    auto app = Application::sharedApplication();
    app->setApplicationState(ApplicationState::kBackground);
    CHECK(f.view->isPaused());
    Vsync::step(4);
    CHECK(f.frames() == 6);
    app->setApplicationState(ApplicationState::kActive);
    CHECK(f.view->isRendering());
    Vsync::step(2);
    CHECK(f.frames() == 7);
    if (backend == Backend::kMetal) {
      // Drawables reach the layer once the device has run the frame's commands.
      const auto& metalLayer = f.view->rendererLayer().metalLayer();
      CHECK(platform::foundation::RunLoop::main()->runUntil(
          [&] { return metalLayer->presentedFrameCount() >= 1; },
          std::chrono::steady_clock::now() + std::chrono::seconds(20)));
      CHECK(metalLayer->lastPresentedFrame().width == static_cast<int>(kSide));
    }
  }
}

TEST_CASE("making the renderer is timed once under its start-up counter; resuming is not") {
  for (Backend backend : {Backend::kGL, Backend::kMetal}) {
    const std::string backendName = Name(backend);
    CAPTURE(backendName);
    SRLScopedTestRegistry registry;
    auto analytics = std::make_shared<RecordingAnalyticsLogger>();
    // Bound before the fixture is built, so that the recorder is already in place when the view
    // makes its renderer and logs the time.
    registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API, analytics);
    Fixture f(backend);
    f.window->addSubview(f.view);
    f.settle();
    REQUIRE(f.view->isRendering());
    f.view->removeFromSuperview();
    f.window->addSubview(f.view);
    REQUIRE(f.view->isRendering());
    const auto entries = analytics->entries();
    // One entry after two appearances: the second one resumes the existing renderer and logs
    // nothing. Being a REQUIRE, it also guards the entries[0] reads below.
    REQUIRE(entries.size() == 1);
    CHECK(entries[0].counterName == "MapsStartupComponentInitializeRenderer");
    CHECK(entries[0].amount == 1);
    CHECK(entries[0].bucket >= 0);
  }
}

TEST_CASE("a view put on screen in the background makes its renderer on becoming active") {
  for (Backend backend : {Backend::kGL, Backend::kMetal}) {
    const std::string backendName = Name(backend);
    CAPTURE(backendName);
    Fixture f(backend);
    auto app = Application::sharedApplication();
    app->setApplicationState(ApplicationState::kBackground);
    f.window->addSubview(f.view);
    // Waits out any preparation that might be under way, so the null renderer checked next means
    // none was started, not that it was checked too early.
    f.settle();
    CHECK(f.view->entityRenderer() == nullptr);
    // Triggers the creation the test is about, and also leaves the shared application active for
    // the next pass and the tests that follow.
    app->setApplicationState(ApplicationState::kActive);
    f.settle();
    CHECK(f.view->entityRenderer() != nullptr);
    CHECK(f.view->isRendering());
  }
}

TEST_CASE("the default clear colour is the map's paper colour; a grey sets every channel") {
  for (Backend backend : {Backend::kGL, Backend::kMetal}) {
    const std::string backendName = Name(backend);
    CAPTURE(backendName);
    Fixture f(backend);
    // Outside a window there is no renderer yet, so there is nothing to read back.
    CHECK(f.view->imageFromSelfSnapshot() == nullptr);
    f.window->addSubview(f.view);
    f.settle();
    REQUIRE(f.view->entityRenderer() != nullptr);
    // The map view gives the renderer its cameras; one on the view's target is enough here.
    f.view->entityRenderer()->AddCamera(
        kvtcore::renderer::testing::Make<kvtcore::renderer::Camera3D>(
            f.view->viewRenderTarget(), std::vector<kvtcore::renderer::KVTPassID>{1}, 1.0f, 100.0f,
            0.0f));
    // Expected bytes are the colour parts times 255. White 0.5 gives 127.5, which may round either
    // way, hence the tolerance of 1 in the checks.
    struct Case {
      std::shared_ptr<const platform::uikit::Color> color;
      uint8_t r, g, b;
    } cases[] = {{nullptr, 237, 234, 226},
                 {platform::uikit::Color::colorWithWhite(0.5, 1), 128, 128, 128}};
    for (const Case& c : cases) {
      f.view->setClearColor(c.color);
      // The snapshot forces a frame of its own, so the new clear colour shows without stepping a
      // tick.
      auto snapshot = f.view->imageFromSelfSnapshot();
      REQUIRE(snapshot != nullptr);
      const auto& image = *snapshot->CGImage();
      REQUIRE(image.width() == static_cast<int>(kSide));
      const auto rgb = SnapshotRGB(*snapshot, 100, 100);
      CHECK(std::abs(rgb[0] - c.r) <= 1);
      CHECK(std::abs(rgb[1] - c.g) <= 1);
      CHECK(std::abs(rgb[2] - c.b) <= 1);
    }
  }
}

TEST_CASE("a GL snapshot shows the opaque surface's colours, whatever alpha the frame left") {
  Fixture f;
  f.window->addSubview(f.view);
  f.settle();
  REQUIRE(f.view->entityRenderer() != nullptr);
  f.addCamera();
  // Translucent drawing leaves the frame's alpha below one, as a clear to half alpha does.
  f.view->setClearColor(platform::uikit::Color::colorWithRed(0.2, 0.4, 0.6, 0.5));
  auto snapshot = f.view->imageFromSelfSnapshot();
  REQUIRE(snapshot != nullptr);
  // Drawn over white, as a screenshot draws it over whatever lies beneath: the surface's own
  // colour, not a brightened one.
  auto bitmap = platform::coregraphics::BitmapContext::create(
      nullptr, 4, 4, 8, 16, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(bitmap != nullptr);
  // White is what makes leftover alpha visible. If the snapshot kept its alpha of 0.5 as
  // premultiplied, red would come out near 51 + 0.5 * 255, about 179. Over black it would still be
  // 51 and the mistake would go unseen.
  bitmap->fillRect({{0, 0}, {4, 4}}, *platform::uikit::Color::colorWithWhite(1, 1)->CGColor());
  REQUIRE(bitmap->drawImage(*snapshot->CGImage()));
  // Pixel (2, 2) of the 4 x 4 bitmap. The expected values are 0.2, 0.4 and 0.6 times 255: 51, 102
  // and 153.
  const uint8_t* pixel = bitmap->data() + 2 * bitmap->bytesPerRow() + 2 * 4;
  CHECK(std::abs(pixel[0] - 51) <= 1);
  CHECK(std::abs(pixel[1] - 102) <= 1);
  CHECK(std::abs(pixel[2] - 153) <= 1);
  CHECK(pixel[3] == 255);
}

TEST_CASE("a GL frame of the view reaches its layer through the packed depth-stencil target") {
  Fixture f;
  f.window->addSubview(f.view);
  // No settle() is needed in between: a GL view makes its renderer as soon as it is in the window.
  REQUIRE(f.view->entityRenderer() != nullptr);
  kvtcore::renderer::testing::AddGLScene(*f.view->entityRenderer(), f.view->viewRenderTarget());
  // The view clears to its own colour: the scene's.
  f.view->setClearColor(platform::uikit::Color::colorWithRed(0.2, 0.4, 0.6, 1));
  Vsync::step(2);
  const auto& glLayer = f.view->rendererLayer().openGLLayer();
  REQUIRE(glLayer->presentedFrameCount() >= 1);
  const platform::gles::LayerFrame frame = glLayer->lastPresentedFrame();
  // Both size checks come before the memcpy, which takes its length from the destination and not
  // from the frame.
  REQUIRE(frame.width == static_cast<int>(kSide));
  REQUIRE(frame.height == static_cast<int>(kSide));
  kvtcore::renderer::testing::ScenePixels pixels;
  std::memcpy(pixels.rgba.data(), frame.rgba.data(), pixels.rgba.size());
  // Every channel within 2 of the back end's golden frame of the same scene.
  kvtcore::renderer::testing::MatchGolden(pixels, "scene");
  auto* target =
      static_cast<kvtcore::renderer::ios::GLLayerRenderTarget*>(f.view->viewRenderTarget().get());
  // Zero is GL's name for no renderbuffer, so any other value shows that the packed one was
  // created.
  CHECK(target->packed_depth_stencil_renderbuffer() != 0);
}

TEST_CASE("in synchronized presentation a Metal frame shows with the transaction presenting it") {
  using platform::quartzcore::Transaction;
  for (Backend backend : {Backend::kGL, Backend::kMetal}) {
    const std::string backendName = Name(backend);
    CAPTURE(backendName);
    Fixture f(backend);
    f.window->addSubview(f.view);
    f.settle();
    f.addCamera();
    f.keepRedrawing();
    f.view->setUseSynchronizedDisplayPresentation(true);
    CHECK(&f.view->layerForSynchronizedPresentation() == &f.view->rendererLayer());
    Vsync::step(2);
    REQUIRE(f.frames() == 1);
    if (backend == Backend::kGL) {
      // GL frames show as always, and there is nothing held back to present.
      const auto& glLayer = f.view->rendererLayer().openGLLayer();
      CHECK(glLayer->presentedFrameCount() == 1);
      f.view->presentSynchronized();
      CHECK(glLayer->presentedFrameCount() == 1);
      continue;
    }
    const auto& metalLayer = f.view->rendererLayer().metalLayer();
    CHECK(metalLayer->presentsWithTransaction());
    // Once the device has finished, a count of zero can only mean that the drawable is held back.
    // Without the wait it could equally mean that the frame is late.
    f.view->commandBuffer()->waitUntilCompleted();
    CHECK(metalLayer->presentedFrameCount() == 0);  // drawn, held back
    Transaction::begin();
    f.view->presentSynchronized();
    // Presenting inside an open transaction changes nothing on the layer yet; the count moves at
    // the commit below.
    CHECK(metalLayer->presentedFrameCount() == 0);
    Transaction::commit();
    CHECK(metalLayer->presentedFrameCount() == 1);
    f.view->presentSynchronized();  // nothing held any more
    // Commits whatever the call above might have put in an implicit transaction, so a second
    // presentation would show up in the count.
    Transaction::flush();
    CHECK(metalLayer->presentedFrameCount() == 1);

    // Switched off, frames reach the layer by themselves again.
    f.view->setUseSynchronizedDisplayPresentation(false);
    // The switch is read at each frame, so the layer's flag is checked only after a frame has been
    // drawn with the new setting.
    Vsync::step(2);
    CHECK_FALSE(metalLayer->presentsWithTransaction());
    CHECK(platform::foundation::RunLoop::main()->runUntil(
        [&] { return metalLayer->presentedFrameCount() == 2; },
        std::chrono::steady_clock::now() + std::chrono::seconds(20)));
  }
}

class CountingSink final : public KVTEntityRendererViewOffscreenSink {
 public:
  void entityRendererViewDrawPassDidUpdateRendering(KVTEntityRendererView&, bool drew,
                                                    uint32_t) override {
    // Counts each draw pass, including those that drew nothing, while drawn adds 1 only when the
    // flag is true. The two may therefore differ.
    ++passes;
    drawn += drew;
  }
  void entityRendererViewDidRenderToTarget(KVTEntityRendererView&,
                                           kvtcore::renderer::MetalRenderTarget&) override {
    ++metalFrames;
  }
  void entityRendererViewDidRenderToFBOTarget(KVTEntityRendererView&,
                                              kvtcore::renderer::FBORenderTarget& target) override {
    ++glFrames;
    width = target.width();
  }
  int passes = 0, drawn = 0, metalFrames = 0, glFrames = 0, width = 0;
};

TEST_CASE("an offscreen view draws on ticks and hands each finished frame to its sink") {
  for (Backend backend : {Backend::kGL, Backend::kMetal}) {
    const std::string backendName = Name(backend);
    CAPTURE(backendName);
    // The view holds its sink weakly, so this pointer must live as long as the test expects
    // messages.
    auto sink = std::make_shared<CountingSink>();
    Fixture f(backend, sink);
    CHECK(f.view->isOffscreen());
    f.window->addSubview(f.view);
    REQUIRE(f.view->isRendering());  // made at once, also for Metal
    f.addCamera();
    f.keepRedrawing();
    Vsync::step(4);
    CHECK(sink->passes == 2);
    // A Metal frame may be skipped while the previous one is still on the device.
    CHECK(sink->drawn >= 1);
    CHECK(sink->metalFrames == (backend == Backend::kMetal ? sink->drawn : 0));
    CHECK(sink->glFrames == (backend == Backend::kGL ? sink->drawn : 0));
    if (backend == Backend::kGL) CHECK(sink->width == static_cast<int>(kSide));
    CHECK(f.view->imageFromSelfSnapshot() == nullptr);
  }
}

TEST_CASE("a switch to dark mode draws one frame even while drawing is held back") {
  Fixture f;
  f.window->addSubview(f.view);
  // With a redraw asked for at every frame, a count that stands still is due to the pause and not
  // to an idle map.
  f.keepRedrawing();
  f.view->setPauseDraw(true);
  Vsync::step(4);  // joining the window's appearance may have drawn once
  const int before = f.frames();
  Vsync::step(4);
  CHECK(f.frames() == before);
  f.view->setOverrideUserInterfaceStyle(platform::uikit::UserInterfaceStyle::kDark);
  Vsync::step(4);
  // Four ticks leave room for two frames, so exactly one more shows that the change let a single
  // frame through and drawing was then held back again.
  CHECK(f.frames() == before + 1);
}

TEST_CASE("a new view draws at the performance rate; owners pick the other class rates") {
  Fixture f(Backend::kGL);
  CHECK(f.view->preferredFrameRate() == KVTEntityRendererView::performanceFrameRate());
  CHECK(f.view->adaptiveMinimumFrameRate() == KVTEntityRendererView::performanceFrameRate());
  const std::pair<uint32_t, uint32_t> rates[] = {
      {KVTEntityRendererView::performanceFrameRate(), 30},
      {KVTEntityRendererView::startupFrameRate(), 30},
      {KVTEntityRendererView::adaptiveMaximumFrameRate(), 30},
      {KVTEntityRendererView::adaptiveTopDownMinimumFrameRate(), 15},
      {KVTEntityRendererView::adaptiveObliqueMinimumFrameRate(), 10},
      {KVTEntityRendererView::powerSaveFrameRate(), 15}};
  for (const auto& [rate, expected] : rates) CHECK(rate == expected);
  // The high-end switch changes none of them.
  KVTEntityRendererView::enableHighEndPerformanceFrameRate(true);
  CHECK(KVTEntityRendererView::adaptiveMaximumFrameRate() == 30);
  CHECK(KVTEntityRendererView::powerSaveFrameRate() == 15);
}

TEST_CASE("the thermal state caps the frame rate by the kind of view") {
  // Each row is one kind of view and the rates it gets from a request of 60. An interactive view,
  // for example, drops to 30 when serious; when critical it gets 30 with reduced throttling and 20
  // without.
  struct Case {
    bool adaptive, interactive, reduce;
    uint32_t nominal, fair, serious, critical;  // for a request of 60
  } cases[] = {{true, false, false, 60, 60, 60, 10},
               {false, true, true, 60, 60, 30, 30},
               {false, true, false, 60, 60, 30, 20},
               {false, false, true, 60, 60, 15, 15},
               {false, false, false, 60, 15, 10, 10}};
  for (const Case& c : cases) {
    CAPTURE(c.adaptive);
    CAPTURE(c.interactive);
    CAPTURE(c.reduce);
    // Ordered so that the thermal state is the index: 0 nominal, 1 fair, 2 serious, 3 critical.
    const uint32_t expected[4] = {c.nominal, c.fair, c.serious, c.critical};
    for (int state = 0; state < 4; ++state) {
      CHECK(KVTEntityRendererView::limitFrameRate(60, state, c.interactive, c.adaptive, c.reduce) ==
            expected[state]);
    }
    // A request under the cap is kept.
    CHECK(KVTEntityRendererView::limitFrameRate(5, 3, c.interactive, c.adaptive, c.reduce) == 5);
  }
}

TEST_CASE("a screenshot of this view's screen is covered by the map's picture until it is taken") {
  Fixture f;
  // The cover goes beside the view in its superview, so a parent holding nothing else lets the
  // test check the exact number and order of subviews.
  auto parent = platform::uikit::View::initWithFrame({{0, 0}, {kSide, kSide}});
  f.window->addSubview(parent);
  parent->addSubview(f.view);
  f.addCamera();
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  const auto post = [&](const char* name, platform::uikit::Screen* screen) {
    // The empty deleter lends the screen to the notification without giving up ownership: one
    // screen is shared by the process and the other lives on the stack.
    center->postNotification(name, std::shared_ptr<void>(screen, [](void*) {}));
  };
  platform::uikit::Screen other({390, 844}, 3, platform::uikit::UserInterfaceIdiom::kPhone);
  post(kKVTWillTakeScreenshotNotification, &other);  // another screen: nothing
  CHECK(f.view->snapshotOverlay() == nullptr);

  post(kKVTWillTakeScreenshotNotification, &platform::uikit::Screen::mainScreen());
  const auto cover = f.view->snapshotOverlay();
  REQUIRE(cover != nullptr);
  REQUIRE(parent->subviews().size() == 2);
  CHECK(parent->subviews()[1] == cover);  // just above the map
  CHECK(cover->layer()->contents() != nullptr);
  post(kKVTWillTakeScreenshotNotification, &platform::uikit::Screen::mainScreen());
  CHECK(f.view->snapshotOverlay() == cover);  // one cover at a time
  post(kKVTDidTakeScreenshotNotification, &platform::uikit::Screen::mainScreen());
  CHECK(f.view->snapshotOverlay() == nullptr);
  CHECK(parent->subviews().size() == 1);

  // Without the did-take notification, the 0.5 s timer takes the cover down from the main run
  // loop, on the real clock.
  const auto putUp = platform::foundation::Clock::now();
  post(kKVTWillTakeScreenshotNotification, &platform::uikit::Screen::mainScreen());
  REQUIRE(f.view->snapshotOverlay() != nullptr);
  REQUIRE(f.view->snapshotTakedownTimer() != nullptr);
  // The 10 seconds only bound the wait. The check after it is the one that matters: it fails if
  // the cover came down before half a second had passed, and since putUp was read before the post,
  // the measured time covers the timer's whole run.
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return f.view->snapshotOverlay() == nullptr; }, putUp + std::chrono::seconds(10)));
  CHECK(platform::foundation::Clock::now() - putUp >= std::chrono::milliseconds(500));
  CHECK(f.view->snapshotTakedownTimer() == nullptr);
  CHECK(parent->subviews().size() == 1);
  parent->removeFromSuperview();
}

TEST_CASE("the frame timer hands each frame's time to the monitor and ends stopped") {
  Fixture f;
  f.window->addSubview(f.view);
  f.addCamera();
  f.keepRedrawing();
  double now = 0;
  // Every reading of this clock moves it on by 0.007 s, so one reading at the start and one at the
  // stop are 7 ms apart, the value expected below. An extra reading between them would give 14.
  auto timer = KVTAnalyticsTimer::initWithCounter(1, 1, [&now] { return now += 0.007; });
  f.view->setFrameTimer(timer);
  Vsync::step(2);
  REQUIRE(f.frames() == 1);
  CHECK(f.view->framerateMonitor()->lastRenderCPUDuration() == 7);
  CHECK(timer->currentState() == KVTAnalyticsTimer::kStopped);

  // A target of no size draws nothing and cancels the timer.
  f.view->viewRenderTarget()->SetSize(0, 0);
  Vsync::step(2);
  // The count stays at 1, so the tick did not reach a drawn frame, and the timer must still not be
  // left running.
  CHECK(f.frames() == 1);
  CHECK(timer->currentState() == KVTAnalyticsTimer::kStopped);
}

}  // namespace kvt_entity_renderer_view_test
