#include "tools/demo/bench/map_bench_util.h"

#include "mapview/KVTEntityRendererView.h"
#include "platform/foundation/run_loop.h"

#include <chrono>

namespace kvt_demo_bench {

std::shared_ptr<KVTEntityRendererView>
FindRendererView(const std::shared_ptr<platform::uikit::View>& view) {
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
    loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(5)));
  }
}

}  // namespace kvt_demo_bench
