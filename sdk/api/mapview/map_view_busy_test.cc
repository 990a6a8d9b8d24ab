// The busy scene (busy_scene_test_util.h) on a map view, as a host makes it through the public
// face, on each back end in a fresh run of the binary: a camera step's frame, read from the
// renderer's frame statistics, makes at most 100 draws and uploads no vertex: the markers' run
// vertices hold what no camera changes (the camera reaches them as uniforms), and the
// polylines keep theirs.
//
// The runs draw with Mesa's no-op driver (every call taken and checked, nothing rasterised):
// the draws and uploads counted are the kit's own, and a software rasteriser's pixels would
// cost the test minutes. The plain software rasteriser shades this frame in about 8 s on GL
// (10,000 markers 4 s, 1,000 polylines 2 s) and about 25 s on the executing Metal device (the
// markers 5 s; the polylines 14-20 s, 5 s even in a 100 x 100 view: the markup line run's
// vertex function reads some 60 storage-buffer words a vertex, 244,000 vertices, interpreted),
// while the map's main thread waits a second for a free drawable and drops each frame that
// finds none: a drawn frame there comes every 20 steps or so.

#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/frame_stats.h"
#include "sdk/api/mapview/busy_scene_test_util.h"
#include "sdk/api/mapview/map_view_test_util.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvt_map_view_busy_test {

using kvt_map_view_testing::InFreshProcess;

std::filesystem::path CoreResources() {
  return std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle";
}

void StepThroughBusyScene(bool metal) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(
      KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal));
  auto view = f.viewInWindow();
  REQUIRE(view->isMetalActive() == metal);
  view->setCamera(kvt_map_view_testing::BusyCamera());
  f.frames(2);
  kvt_map_view_testing::WallClockFollower clock;
  auto markers = kvt_map_view_testing::BuildBusyMarkers(clock);
  for (const auto& marker : markers) {
    marker->setMap(view);
    clock.Tick();
  }
  const auto lines = kvt_map_view_testing::AddBusyPolylines(view);
  f.frames(20);

  // A Metal run keeps three copies of its streams, each brought up to date in its turn: the
  // steady frame comes after three steps.
  for (int step = 1; step <= 6; ++step) {
    CAPTURE(step);
    view->setCamera(kvt_map_view_testing::BusyCamera((step % 2) * 0.001));
    f.frames(1);
    const kvtcore::renderer::FrameStats& stats = view->map()->entityRenderer()->last_frame_stats();
    CAPTURE(stats.draws);
    CAPTURE(stats.vertices_uploaded);
    CHECK(stats.draws > 0);
    if (step <= 3) continue;
    CHECK(stats.draws <= 100);
    CHECK(stats.vertices_uploaded == 0);
  }
}

constexpr char kBusyTest[] =
    "10,000 markers and 1,000 polylines in view draw a camera step in at most 100 draws on each "
    "back end";
TEST_CASE(kBusyTest) {
  // Over the plain software rasteriser the no-op driver crashes; over the default one it
  // compiles no shader, so its JIT has nothing to complain about. The threaded context is off
  // as in the benchmark's no-op rows.
  const std::vector<std::string> noOp = {"GALLIUM_NOOP=1", "GALLIUM_THREAD=0",
                                         "GALLIUM_DRIVER=llvmpipe"};
  InFreshProcess(kBusyTest, 1, [] { StepThroughBusyScene(false); }, noOp);
  std::vector<std::string> metal = noOp;
  metal.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
  InFreshProcess(kBusyTest, 2, [] { StepThroughBusyScene(true); }, metal);
}

}  // namespace kvt_map_view_busy_test
