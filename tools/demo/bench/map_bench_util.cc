/*
 * Walks the view tree for the renderer, steps the camera to and fro while pumping the main run
 * loop, and draws single frames that have finished by the time the call returns.
 */
#include "tools/demo/bench/map_bench_util.h"

#include "mapview/KVTEntityRendererView.h"
#include "platform/foundation/run_loop.h"
#include "platform/metal/command_buffer.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/gl_api.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/values/KVTCameraUpdate.h"

#include <chrono>

namespace kvt_demo_bench {

std::shared_ptr<KVTEntityRendererView>
FindRendererView(const std::shared_ptr<platform::uikit::View>& view) {
  // The root itself can match; it must not be null, as its subviews are read next.
  if (auto renderer = std::dynamic_pointer_cast<KVTEntityRendererView>(view)) return renderer;
  for (const auto& child : view->subviews()) {
    if (auto renderer = FindRendererView(child)) return renderer;
  }
  return nullptr;
}

void Pump(double seconds) {
  auto loop = platform::foundation::RunLoop::main();
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // The short deadline lets the loop recheck the clock even when idle.
    loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(5)));
  }
}

void Panner::Step() {
  // Steps 0 to 7 divide to 0 (even, +64), steps 8 to 15 to 1 (odd, -64).
  const double dx = (step_++ / kPanSteps) % 2 == 0 ? kPanPoints : -kPanPoints;
  map_.moveCamera(KVTCameraUpdate::scrollByX(dx, 0));
}

void Panner::WarmUp() {
  // 32 steps are two cycles of 16, summing to zero from any starting step.
  for (int i = 0; i < 4 * kPanSteps; ++i) {
    Step();
    Pump(0.25);
  }
  Pump(1);
}

void DrawFinishedFrame(KVTEntityRendererView& view, bool metal) {
  view.entityRenderer()->Draw(/*force=*/true, /*defer_frame_end=*/false);
  if (metal) {
    if (const auto& buffer = view.commandBuffer()) buffer->waitUntilCompleted();
  } else {
    kvtcore::renderer::gl::Api().Finish();
  }
}

}  // namespace kvt_demo_bench
