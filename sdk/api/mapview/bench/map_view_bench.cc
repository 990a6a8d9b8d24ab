// What a host's main thread pays for on a shown map view (GL, software rasteriser, 400 x 400):
// - adding 10,000 markers with titles against building the same 10,000 marker values with no
//   map;
// - a camera step with 10,000 markers in view, and one with 10,000 markers and 1,000 polylines
//   in view, each against the same camera step on the empty map (goal: at most 2x). A step
//   moves the camera, draws the frame and waits for GL to finish it, so the rasteriser's time
//   is in both; the empty map's step is the floor no busy map can go under. Each row also
//   prints the busy frame's statistics (draws, state changes, vertices and bytes uploaded), as
//   the renderer counts them: markers of one image draw as runs of up to 8,192 with one call
//   each, and the polylines (50 points each, one width) as runs of up to 128 lines a call.
// The busy scenes with Mesa's no-op driver and the memory rows are in
// map_view_bench_busy_scenes.cc, the replayed frame in map_view_bench_replay.cc, the busy
// shapes and tile overlays in map_view_bench_shapes.cc, and huge shapes that change in
// map_view_bench_huge_shapes.cc.

#include "sdk/api/mapview/bench/map_view_bench_util.h"

#include <doctest/doctest.h>

namespace kvt_map_view_bench {

TEST_CASE("adding 10,000 markers with titles to a shown map view") {
  if (NoOpDriverRequested()) return;
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(KitResourceCache());
  auto view = f.shownView();
  view->setCamera(kvt_map_view_testing::BusyCamera());
  f.frames(2);

  using Clock = std::chrono::steady_clock;
  double best_add = 1e300, best_build = 1e300;
  for (int round = 0; round < 3; ++round) {
    WallClockFollower clock;
    auto start = Clock::now();
    auto built = BuildBusyMarkers(clock);
    best_build = std::min(best_build, std::chrono::duration<double>(Clock::now() - start).count());
    kvt::bench::DoNotOptimize(built.data());
    built.clear();

    start = Clock::now();
    auto markers = BuildBusyMarkers(clock);
    for (const auto& marker : markers) {
      marker->setMap(view);
      clock.Tick();
    }
    best_add = std::min(best_add, std::chrono::duration<double>(Clock::now() - start).count());
    f.frames(2);
    for (const auto& marker : markers) marker->setMap(nullptr);
    f.frames(2);
  }
  kvt::bench::Record("sdk_api_mapview: adding 10,000 markers with titles to a shown map view",
                     "building the same 10,000 marker values with no map",
                     kvt::bench::Goal::Within(3), best_add, best_build);
}


struct BusyRow {
  const char* name;
  int markers;
  int polylines;
};

TEST_CASE("camera steps with 10,000 markers, and with 1,000 polylines too, against the empty map") {
  // A run with the no-op driver measures the no-op rows alone: these would time no pixels.
  if (NoOpDriverRequested()) return;
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  // One map view at a time: each has its own services.
  double empty_step = 0;
  {
    BusyMap empty(0, 0);
    empty_step = kvt::bench::SecondsPerRun([&] { empty.step(); }, 0.5);
    empty.PrintFrame("empty map, camera step");
  }
  const BusyRow rows[] = {
      {"sdk_api_mapview: a camera step with 10,000 markers in view", kMarkers, 0},
      {"sdk_api_mapview: a camera step with 10,000 markers and 1,000 polylines in view", kMarkers,
       kPolylines},
  };
  // The rows' names for docs/BENCHMARKS.md, one a line (tools/bench_goals.py).
  // clang-format off
  // bench-goals: {row.name}=sdk_api_mapview: a camera step with 10,000 markers in view
  // bench-goals: {row.name}=sdk_api_mapview: a camera step with 10,000 markers and 1,000 polylines in view
  // clang-format on
  for (const BusyRow& row : rows) {
    BusyMap busy(row.markers, row.polylines);
    const double busy_step = kvt::bench::SecondsPerRun([&] { busy.step(); }, 0.5);
    busy.PrintFrame(row.name);
    kvt::bench::Record(row.name, "the same camera step on the empty map",
                       kvt::bench::Goal::Within(2), busy_step, empty_step);
  }
}

}  // namespace kvt_map_view_bench
