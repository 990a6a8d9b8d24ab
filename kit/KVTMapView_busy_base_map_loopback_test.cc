// Camera steps over the base map, as a host's map shows it (the local map-data service's tiles
// and labels), on each back end with Mesa's no-op driver: what a step hands the driver is what
// enters the view or changes, counted where the calls reach it (busy_scene_test_util.h's
// CountAtDriver: on Metal the device's storage and argument bytes together). A pan of 0.001° of
// the map with no overlay sends at most 8 KB a step, a pan of 0.05° (a flick's step) at most
// 64 KB; a frame with nothing moved sends nothing. (The same flick under 10,000 markers and
// 1,000 lines with no base map is the busy test's, sdk/api/mapview/map_view_busy_test.cc.)
//
// Each pan swings between two cameras: once both draw what they drew the swing before (a Metal
// run keeps three copies of its streams, each brought up to date in its turn, and labels fade
// in over their first frames), what a step sends is what the move changes.

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"
#include "mapview/KVTEntityRendererView.h"
#include "sdk/api/mapview/busy_scene_test_util.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kvt_map_view_busy_base_map_test {

namespace busy = kvt_map_view_testing;

// Wall time at the display's pace, for the map's tiles, labels and fades to come and settle.
void Pump(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  kvt_kit_testing::PumpMainLoopUntil([&] { return std::chrono::steady_clock::now() >= until; },
                                     std::chrono::seconds(60));
}

struct Pan {
  const char* name;
  busy::BusyView view;
  busy::BusyStep step;
  uint64_t bytes_a_step;  // the most a step may send
};

// Swings `pan` until it holds still, then checks its steps and a steady frame.
void CheckPan(const kvt_kit_testing::ReadyMapView& shown, KVTEntityRendererView& renderer_view,
              const Pan& pan) {
  CAPTURE(std::string(pan.name));
  // Swings until both cameras' frames draw what they drew the swing before (tiles and labels
  // that come on a loaded machine keep coming for a while), at most a minute.
  uint64_t last[2] = {0, 0};
  int held = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int step = 0; held < 4 && std::chrono::steady_clock::now() < until; ++step) {
    const busy::DriverCount sent = busy::CountAtDriver(renderer_view, [&] {
      shown.view->setCamera(busy::BusyCameraAt(pan.view, pan.step, step));
      renderer_view.draw();
    });
    held = sent.draws == last[step % 2] ? held + 1 : 0;
    last[step % 2] = sent.draws;
    Pump(0.3);
  }
  Pump(1);
  for (int step = 1; step <= 12; ++step) {
    CAPTURE(step);
    const busy::DriverCount sent = busy::CountAtDriver(renderer_view, [&] {
      shown.view->setCamera(busy::BusyCameraAt(pan.view, pan.step, step));
      renderer_view.draw();
    });
    CAPTURE(sent.bytes);
    CHECK(sent.draws > 0);
    CHECK(sent.draws <= 100);
    CHECK(sent.bytes <= pan.bytes_a_step);
  }
  Pump(1.5);
  const busy::DriverCount steady = busy::CountAtDriver(renderer_view, [&] { renderer_view.draw(); });
  CHECK(steady.bytes == 0);
}

void StepOverTheBaseMap(bool metal) {
  const auto shown = kvt_kit_testing::ShowMapViewUntilReady(
      400, busy::BusyCameraAt(busy::BusyView::kCut, busy::BusyStep::kPan, 0), metal);
  auto renderer_view = std::dynamic_pointer_cast<KVTEntityRendererView>(shown.view->map());
  REQUIRE(renderer_view != nullptr);
  Pump(2);
  const Pan alone[] = {
      {"the base map, a pan of 0.001°", busy::BusyView::kCut, busy::BusyStep::kPan, 8 * 1024},
      {"the base map, a pan of 0.05°", busy::BusyView::kCut, busy::BusyStep::kWidePan, 64 * 1024},
  };
  for (const Pan& pan : alone) CheckPan(shown, *renderer_view, pan);
  shown.view->removeFromSuperview();
}

constexpr char kBusyBaseMapTest[] =
    "camera steps over the base map send the driver only what enters the view or changes, on "
    "each back end";
TEST_CASE(kBusyBaseMapTest) {
  kvt_kit_testing::RunOnEachBackEnd(kBusyBaseMapTest, StepOverTheBaseMap, {},
                                    kvt_kit_testing::Rasteriser::kNoOp);
}

}  // namespace kvt_map_view_busy_base_map_test
