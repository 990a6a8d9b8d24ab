#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTEntityRendererView.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/foundation/thread.h"
#include "platform/gles/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/window.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/ios/gl_layer_render_target.h"
#include "renderer/ios/scene_golden_test_util.h"

#include <doctest/doctest.h>

#include <cstring>

namespace kvt_entity_renderer_view_test {

using platform::quartzcore::Vsync;
using platform::uikit::Application;
using platform::uikit::ApplicationState;

constexpr double kSide = 256;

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
  double oldScale = platform::uikit::Screen::mainScreen().scale();
};

struct Fixture {
  Fixture() {
    link->addToRunLoop();
    link->addClient(sixty);
    window->makeKeyAndVisible();
  }
  ~Fixture() {
    view->removeFromSuperview();
    link->removeClient(sixty.get());
  }
  // Gives the renderer a redraw on every frame, as the map's behaviours do while it moves.
  void keepRedrawing() {
    REQUIRE(view->entityRenderer() != nullptr);
    view->entityRenderer()->AddBehavior(
        kvtcore::renderer::testing::Make<kvtcore::renderer::testing::FakeBehavior>("redraw", 0, 0u,
                                                                                   &log, 1u));
  }
  int frames() const {
    return view->entityRenderer() == nullptr ? 0 : view->entityRenderer()->frame_count();
  }

  ScaleOne scale;
  platform::quartzcore::ScopedVirtualMediaClock clock;
  kvtcore::renderer::testing::Log log;
  std::shared_ptr<KVTDisplayLinkImpl> link = KVTDisplayLinkImpl::initWithScreen(
      &platform::uikit::Screen::mainScreen(), platform::foundation::Thread::mainThread());
  std::shared_ptr<Sixty> sixty = std::make_shared<Sixty>();
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {kSide, kSide}});
  std::shared_ptr<KVTEntityRendererView> view =
      KVTEntityRendererView::initWithFrame({{0, 0}, {kSide, kSide}}, link);
};

TEST_CASE("a 30 fps view beside a 60 fps client draws 5 frames in 10 ticks, paused off screen") {
  Fixture f;
  CHECK(f.view->entityRenderer() == nullptr);
  f.window->addSubview(f.view);
  REQUIRE(f.view->isRendering());
  f.keepRedrawing();
  Vsync::step(10);
  CHECK(f.sixty->calls == 10);
  CHECK(f.frames() == 5);

  auto* engine = f.view->entityRenderer();
  f.view->removeFromSuperview();
  CHECK(f.view->isPaused());
  Vsync::step(10);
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
}

TEST_CASE("a view put on screen in the background makes its renderer on becoming active") {
  Fixture f;
  auto app = Application::sharedApplication();
  app->setApplicationState(ApplicationState::kBackground);
  f.window->addSubview(f.view);
  CHECK(f.view->entityRenderer() == nullptr);
  app->setApplicationState(ApplicationState::kActive);
  CHECK(f.view->entityRenderer() != nullptr);
  CHECK(f.view->isRendering());
}

TEST_CASE("the default clear colour is the map's paper colour; a grey sets every channel") {
  Fixture f;
  CHECK(f.view->imageFromSelfSnapshot() == nullptr);
  f.window->addSubview(f.view);
  REQUIRE(f.view->entityRenderer() != nullptr);
  // The map view gives the renderer its cameras; one on the view's target is enough here.
  f.view->entityRenderer()->AddCamera(kvtcore::renderer::testing::Make<kvtcore::renderer::Camera3D>(
      f.view->viewRenderTarget(), std::vector<kvtcore::renderer::KVTPassID>{1}, 1.0f, 100.0f,
      0.0f));
  struct Case {
    std::shared_ptr<const platform::uikit::Color> color;
    uint8_t r, g, b;
  } cases[] = {{nullptr, 237, 234, 226},
               {platform::uikit::Color::colorWithWhite(0.5, 1), 128, 128, 128}};
  for (const Case& c : cases) {
    f.view->setClearColor(c.color);
    auto snapshot = f.view->imageFromSelfSnapshot();
    REQUIRE(snapshot != nullptr);
    const auto& image = *snapshot->CGImage();
    REQUIRE(image.width() == static_cast<int>(kSide));
    const uint8_t* p = image.data()->bytes() + 100 * image.bytesPerRow() + 100 * 4;
    CHECK(std::abs(p[0] - c.r) <= 1);
    CHECK(std::abs(p[1] - c.g) <= 1);
    CHECK(std::abs(p[2] - c.b) <= 1);
  }
}

TEST_CASE("a GL frame of the view reaches its layer through the packed depth-stencil target") {
  Fixture f;
  f.window->addSubview(f.view);
  REQUIRE(f.view->entityRenderer() != nullptr);
  kvtcore::renderer::testing::AddGLScene(*f.view->entityRenderer(), f.view->viewRenderTarget());
  // The view clears to its own colour: the scene's.
  f.view->setClearColor(platform::uikit::Color::colorWithRed(0.2, 0.4, 0.6, 1));
  Vsync::step(2);
  const auto& glLayer = f.view->rendererLayer().openGLLayer();
  REQUIRE(glLayer->presentedFrameCount() >= 1);
  const platform::gles::LayerFrame frame = glLayer->lastPresentedFrame();
  REQUIRE(frame.width == static_cast<int>(kSide));
  REQUIRE(frame.height == static_cast<int>(kSide));
  kvtcore::renderer::testing::ScenePixels pixels;
  std::memcpy(pixels.rgba.data(), frame.rgba.data(), pixels.rgba.size());
  // Every channel within 2 of the back end's golden frame of the same scene.
  kvtcore::renderer::testing::MatchGolden(pixels, "scene");
  auto* target =
      static_cast<kvtcore::renderer::ios::GLLayerRenderTarget*>(f.view->viewRenderTarget().get());
  CHECK(target->packed_depth_stencil_renderbuffer() != 0);
}

}  // namespace kvt_entity_renderer_view_test
