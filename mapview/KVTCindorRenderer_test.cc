/*
 * Checks the life cycle and frame reporting of KVTCindorRenderer on the main thread, with a fake
 * command buffer, render target and clock. The fakes and the delegate are handed one shared log,
 * so the order of its entries shows how the delegate's calls nest around the engine's work. A
 * Fixture holds the fakes and makes renderers wired to them. The engine behind renderer() exists
 * only between setUp and tearDown, so the cases call setUp before they use it.
 */
#include "mapview/KVTCindorRenderer.h"
#include "platform/foundation/thread.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/sorted_render_bin.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace kvt_cindor_renderer_test {

using kvtcore::renderer::testing::FakeCommandBuffer;
using kvtcore::renderer::testing::FakeRenderTarget;
using kvtcore::renderer::testing::FakeTime;
using kvtcore::renderer::testing::Log;
using kvtcore::renderer::testing::Make;

// Writes both callbacks to the log and then runs onEnd, if set, while the renderer is still
// reporting the end of the frame. The log is not owned and must outlive the delegate.
struct Delegate final : KVTRendererDelegate {
  explicit Delegate(Log* log) : log(log) {}
  void rendererWillBeginFrame(KVTCindorRenderer&) override { log->push_back("begin"); }
  void rendererDidEndFrame(KVTCindorRenderer& renderer) override {
    log->push_back("end");
    if (onEnd) onEnd(renderer);
  }
  Log* log;
  std::function<void(KVTCindorRenderer&)> onEnd;
};

// Supplies a single bin for pass 7, a pass the engine's defaults do not cover, so a lookup tells
// which set of bins is in use.
struct BinSource final : KVTCindorRenderBinSource {
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>>
  createRenderBinsForRenderer(KVTCindorRenderer&) override {
    std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
    bins.push_back(std::make_unique<kvtcore::renderer::SortedRenderBin>(7));
    return bins;
  }
};

// The log is declared before the target because the target's initialiser takes its address.
// Renderers receive raw pointers to the clock and the log, so a test declares its Fixture first
// and lets it be destroyed last.
struct Fixture {
  Log log;
  FakeTime time;
  kvtcore::KVTx_base::reffed_ptr<FakeRenderTarget> target =
      Make<FakeRenderTarget>("target", 8, 8, &log);
  std::shared_ptr<KVTCindorRenderer> make(std::weak_ptr<KVTCindorRenderBinSource> source = {}) {
    return KVTCindorRenderer::initWithRenderingThread(platform::foundation::Thread::mainThread(),
                                                      std::make_shared<FakeCommandBuffer>(&log),
                                                      nullptr, target, std::move(source), &time);
  }
};

TEST_CASE("a frame is bracketed by the delegate's begin and end around the engine's draw") {
  Fixture f;
  auto renderer = f.make();
  auto delegate = std::make_shared<Delegate>(&f.log);
  renderer->setDelegate(delegate);
  CHECK_FALSE(renderer->drawForced(true, false));  // nothing before setUp
  CHECK(f.log.empty());

  renderer->setUp();
  auto* engine = renderer->renderer();
  REQUIRE(engine != nullptr);
  renderer->setUp();
  CHECK(renderer->renderer() == engine);
  // Two setUp calls take a single use of the target, which is why one tearDown below brings the
  // count to 0.
  CHECK(f.target->use_count() == 1);

  renderer->drawForced(true, false);
  // Required rather than checked, since front() and back() need a log that is not empty.
  REQUIRE(f.log.size() >= 2);
  CHECK(f.log.front() == "begin");
  CHECK(f.log.back() == "end");
  CHECK(std::find(f.log.begin(), f.log.end(), "metal frameStart") != f.log.end());

  renderer->tearDown();
  CHECK(renderer->renderer() == nullptr);
  CHECK(f.target->use_count() == 0);
  f.log.clear();
  CHECK_FALSE(renderer->drawForced(true, false));
  CHECK(f.log.empty());
  renderer->tearDown();  // a second tear-down does nothing
}

TEST_CASE("a frame its target could not start is reported as ended, and as dropped") {
  Fixture f;
  auto renderer = f.make();
  auto delegate = std::make_shared<Delegate>(&f.log);
  renderer->setDelegate(delegate);
  renderer->setUp();
  renderer->renderer()->AddCamera(Make<kvtcore::renderer::Camera3D>(
      f.target, std::vector<kvtcore::renderer::KVTPassID>{1}, 0.1f, 10.0f, 1.0f));
  // What the delegate can tell of each frame that ended.
  std::vector<bool> dropped;
  // Reads the flag from inside the end callback, so it proves that the result is already settled
  // when the delegate hears of it.
  delegate->onEnd = [&](KVTCindorRenderer& r) { dropped.push_back(r.renderer()->last_frame_dropped()); };

  f.target->start_result = false;
  renderer->drawForced(true, false);
  CHECK(dropped == std::vector<bool>{true});

  // Nothing changed, yet the dropped frame is drawn again and ends as shown.
  f.target->start_result = true;
  renderer->drawForced(false, false);
  CHECK(dropped == std::vector<bool>{true, false});
}

TEST_CASE("the engine takes the source's bins, or its own defaults without a source") {
  Fixture f;
  auto bare = f.make();
  bare->setUp();
  CHECK(bare->renderer()->RenderBinForPass(1) != nullptr);
  CHECK(bare->renderer()->RenderBinForPass(7) == nullptr);

  auto source = std::make_shared<BinSource>();
  auto sourced = f.make(source);
  sourced->setUp();
  // Pass 1 is gone here though the bare renderer has it: a source's bins replace the defaults and
  // are not added to them.
  CHECK(sourced->renderer()->RenderBinForPass(1) == nullptr);
  CHECK(sourced->renderer()->RenderBinForPass(7) != nullptr);
}

// Construction also accepts a null command buffer and target, as setUp is not called here. Both
// counters read 0 before the first frame.
TEST_CASE("a renderer without a clock owns one") {
  auto renderer = KVTCindorRenderer::initWithRenderingThread(
      platform::foundation::Thread::mainThread(), nullptr, nullptr, nullptr, {}, nullptr);
  CHECK(renderer->time() != nullptr);
  CHECK(renderer->framesPerSecond() == 0);
  CHECK(renderer->lastRenderUpdateFlags() == 0);
}

}  // namespace kvt_cindor_renderer_test
