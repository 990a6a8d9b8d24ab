// One frame of the GL back end's benchmark scene (2,000 quads in three state sets: opaque red,
// blended blue, depth-tested green; 256 x 256, finished with glFinish, on the software
// rasteriser) drawn by an offscreen renderer view on a display-link tick, against the
// renderer's Draw called directly on the same scene. The view's share (the link's dispatch, the
// frame bookkeeping, the sink) must stay small next to the frame itself.
//
// The program pins itself to one core: the view's share is a few microseconds of one thread,
// while the rasteriser's worker threads, left free, finish each frame on whatever cores are idle,
// which moved the ratio more than the view does (0.92-1.10 unpinned on an idle machine, one run
// of a whole `make bench` missing the goal by 0.0002; 0.99-1.0 pinned).

#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTEntityRendererView.h"
#include "platform/foundation/thread.h"
#include "platform/gles/display.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/device.h"
#include "platform/uikit/window.h"
#include "renderer/behavior.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/bench/quad_scene.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_api.h"
#include "sdk/testing/network_stand_ins.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <vector>

namespace {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using namespace kvtcore::renderer;

constexpr double kSize = bench::kSize;

// Asks for a frame every time, as the map's behaviours do while it moves.
class Redraw final : public Behavior {
 public:
  Redraw() : Behavior("redraw", 0, 0) {}
  RenderUpdateFlags Commit(EntityRenderer*) override { return 1; }
  std::string StringValue() const override { return "redraw"; }
};

class Sink final : public KVTEntityRendererViewOffscreenSink {
 public:
  void entityRendererViewDidRenderToFBOTarget(KVTEntityRendererView&, FBORenderTarget&) override {
    ++frames;
  }
  int frames = 0;
};

// Draws every tick: the link ticks at 60 and the view asks for 60.
class EveryTick final : public KVTDisplayLinkClient {
 public:
  void displayLinkFired(KVTDisplayLink&) override {}
  uint32_t preferredFrameRate() const override { return 60; }
};

void AddScene(EntityRenderer& renderer, const reffed_ptr<RenderTarget>& target) {
  renderer.AddCamera(reffed_ptr<Camera3D>(
      new Camera3D(target, std::vector<KVTPassID>{1}, 1.0f, 100.0f, 0.0f), kAdoptReference));
  bench::AddQuadEntities(renderer);
  renderer.AddBehavior(reffed_ptr<Behavior>(new Redraw, kAdoptReference));
}

TEST_CASE("renderer view frame on a display-link tick") {
  // The network stand-in: the objects below ask for a network monitor when they are made, and
  // nothing here goes over the network.
  const KVTScopedNetworkProvider network;
  kvt::bench::PinToOneCore();
  platform::gles::UseSoftwareRendererForTesting();
  platform::uikit::Screen::mainScreen().setScale(1);
  platform::quartzcore::ScopedVirtualMediaClock clock;
  auto link = KVTDisplayLinkImpl::initWithScreen(&platform::uikit::Screen::mainScreen(),
                                                 platform::foundation::Thread::mainThread());
  link->addToRunLoop();
  auto everyTick = std::make_shared<EveryTick>();
  link->addClient(everyTick);
  auto sink = std::make_shared<Sink>();
  auto window = platform::uikit::Window::initWithFrame({{0, 0}, {kSize, kSize}});
  window->makeKeyAndVisible();
  auto view = KVTEntityRendererView::initWithFrame({{0, 0}, {kSize, kSize}}, link, nullptr, sink);
  view->setPreferredFrameRate(60);
  window->addSubview(view);
  REQUIRE(view->isRendering());
  EntityRenderer& renderer = *view->entityRenderer();
  AddScene(renderer, view->viewRenderTarget());

  auto viewFrame = [&] { platform::quartzcore::Vsync::step(1); };
  auto directFrame = [&] {
    renderer.Draw(false, false);
    kvtcore::renderer::gl::Api().Finish();
  };
  viewFrame();
  const int before = sink->frames;
  viewFrame();
  REQUIRE(sink->frames == before + 1);  // every tick draws one frame

  kvt::bench::Compare(
      "Renderer view frame on a display-link tick: 2,000 quads, 256 x 256 offscreen, glFinish",
      "the renderer's Draw called directly", kvt::bench::Goal::Within(1.1), viewFrame, directFrame);

  view->removeFromSuperview();
  link->removeClient(everyTick.get());
}

}  // namespace
