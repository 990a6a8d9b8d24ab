// What a host's main thread pays for on a shown map view over the base map, as a host's map
// shows it (the local map-data service's tiles and labels, the demo's base map), with the busy
// scenes of the map view's benchmark on top (sdk/api/mapview/bench/: there the scenes draw no
// base map). The scenes and their steps are the kit's loopback test's
// (busy_base_map_test_util.h), which asserts the draws and bytes measured here. On GL and on the
// executing Metal device, with Mesa's no-op driver (every call taken and checked, nothing
// rasterised; a GL row proves a cleared pixel does not read back), each row in a fresh run of this
// program of its own (kit_loopback_test_util.h's RunOnEachBackEnd: a fresh home, the kit's
// providers, that back end), so that its peak memory is its own. The rows, each back end:
// - the base map alone;
// - the base map and 10,000 markers and 1,000 lines of five widths (busy_scene_test_util.h);
// - the base map and 1,000 polygons with holes and 500 circles (busy_shapes_test_util.h);
// - the base map and two host tile overlays (busy_tiles_test_util.h). The kit's own set of tile
//   services serves a host's tile layer beside the base map's (a layer gets a service of its
//   own from the set), so the overlays need none of the stand-in services' replacing;
// - a host's map at zoom 7: the markers (in 200 icons) and lines, or the shapes, or 20,000
//   markers in 50 icons alone, spread over a region four times the view's width and height,
//   crossing its edges at every step; or a host's tracks, or its shapes in many styles, most
//   of them in the view.
// Each scene steps four ways: a pan of 0.001° and a pinch (the zoom a fraction out and back) of
// the whole scene, a pan of 0.05° (a flick's step) in the view that cuts it, and a step that
// pans, turns and tilts. The map runs frame by frame on a media clock of its own, each frame once
// the work the last started has ended (busy_base_map_test_util.h). Before the overlays come the
// map is shown until it is idle (no tile, label or render work pending). Every way's draws and
// bytes are counted first, in the test's order and as the test counts them, so that they are
// the test's in every run; then every way is timed. Before each, the map is made idle at each
// camera of the steps to come (BusyBaseMap::Settle). The map offers no elements to assistive
// technology, as a host's does unless it asks. A step sets the camera, draws
// the frame and waits for the driver to have run it (GL finished, the Metal command buffer
// completed), then runs what the main run loop has due, as a host's main thread does between
// frames; a counted step waits instead for the work it started to end, as the test's do. A row
// reports the CPU of the whole process a step (goal 4 ms; a pinch step at most 1.5x the pan of
// 0.001°), the driver's draws of a step's frame (CountAtDriver, the most of the four ways; goal
// 100), the bytes a pan of 0.05° hands the driver (goal 64 KB) and a steady frame (goal none), the
// process's peak memory, a shape's share of what the shapes' scene holds resident over what the
// base map's holds, both once stepped (goal 16 KB), and what stays resident once every overlay is
// removed and the memory warning has run, a second at the display's pace after each (goal 1.2x the
// base map's peak on the same back end). docs/BENCHMARKS.md gives today's figures.

#include "kit/busy_base_map_test_util.h"
#include "platform/foundation/run_loop.h"
#include "sdk/api/mapview/bench/map_view_bench_measure.h"
#include "testing/bench_report.h"
#include "testing/fresh_process.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kvt_kit_base_map_bench {

using kvt_kit_testing::BusyBaseMap;
using kvt_kit_testing::BusyBaseMapStep;
namespace busy = kvt_map_view_testing;
using kvt_map_view_bench::NoOpMeasure;

constexpr auto& kScenes = kvt_kit_testing::kBusyBaseMapScenes;
constexpr size_t kSceneCount = kvt_kit_testing::kBusyBaseMapSceneCount;
constexpr size_t kShapesScene = 2;
constexpr auto& kSteps = kvt_kit_testing::kBusyBaseMapSteps;
constexpr size_t kStepCount = kvt_kit_testing::kBusyBaseMapStepCount;
constexpr size_t kPan = 0, kWidePan = 1, kPinch = 2;
// The row's measure of its steady frame, after those of its steps.
constexpr size_t kSteady = kStepCount;

// The driver's draws (the most of the test's two swings) and bytes a step (over those swings),
// counted as the test counts them.
void Count(BusyBaseMap& map, const BusyBaseMapStep& step, NoOpMeasure& m) {
  const std::vector<busy::DriverCount> counts = map.CountSwings(step);
  busy::DriverCount sent;
  for (const busy::DriverCount& one : counts) {
    sent.draws = std::max(sent.draws, one.draws);
    sent.bytes += one.bytes;
  }
  m.draws = static_cast<uint32_t>(sent.draws);
  m.driver_bytes = sent.bytes / counts.size();
}

// CPU a step as a host's main thread spends it: the step's frame, then what its run loop has
// due meanwhile (the kit's queues hand their results to the main thread).
void Time(BusyBaseMap& map, const BusyBaseMapStep& step, NoOpMeasure& m) {
  int i = map.Settle(step);
  m.cpu_seconds = kvt_map_view_bench::CpuSecondsPerRun([&] {
    map.Frame(step, i++);
    platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now());
  });
}

// A frame with nothing moved, once the fades of the last step have run out.
NoOpMeasure Steady(BusyBaseMap& map) {
  const busy::DriverCount sent = map.Steady();
  NoOpMeasure m;
  m.draws = static_cast<uint32_t>(sent.draws);
  m.driver_bytes = sent.bytes;
  return m;
}

std::string MeasureFile(const std::string& row_file, bool metal, size_t what) {
  return row_file + (metal ? "-metal-" : "-gl-") + std::to_string(what);
}

// In a row's fresh run: steps the scene every way and writes the measures, each with the row's
// memory.
void MeasureScene(const kvt_kit_testing::BusyBaseMapScene& scene, bool metal) {
  const char* row_file = std::getenv("KVT_BUSY_ROW_FILE");
  REQUIRE(row_file != nullptr);
  NoOpMeasure measures[kStepCount + 1];
  {
    BusyBaseMap map(scene, metal);
    if (!metal) REQUIRE_FALSE(kvt_map_view_bench::DriverRasterisesPixels());
    // Counted first, in the test's order: the timed frames take labels and tiles as the
    // machine's threads deliver them, and what a count sends depends on what came before it
    // (the places a run keeps empty, the labels placed), so counts taken after them would
    // differ from run to run.
    for (size_t k = 0; k < kStepCount; ++k) Count(map, kSteps[k], measures[k]);
    measures[kSteady] = Steady(map);
    for (size_t k = 0; k < kStepCount; ++k) Time(map, kSteps[k], measures[k]);
    NoOpMeasure memory;
    memory.peak_bytes = kvt_map_view_bench::PeakResidentBytes();
    memory.resident_before_removal = kvt_map_view_bench::ResidentBytes();
    memory.heap_at_peak = kvt_map_view_bench::HeapInUseBytes();
    map.RemoveOverlays();
    memory.resident_after_removal = kvt_map_view_bench::ResidentBytes();
    memory.heap_after_removal = kvt_map_view_bench::HeapInUseBytes();
    for (NoOpMeasure& m : measures) {
      m.peak_bytes = memory.peak_bytes, m.heap_at_peak = memory.heap_at_peak;
      m.resident_before_removal = memory.resident_before_removal;
      m.resident_after_removal = memory.resident_after_removal;
      m.heap_after_removal = memory.heap_after_removal;
    }
  }
  for (size_t k = 0; k <= kStepCount; ++k) {
    kvt_map_view_bench::WriteMeasure(measures[k], MeasureFile(row_file, metal, k));
  }
}

constexpr char kBaseMapBench[] = "busy scenes over the base map with the no-op driver";
TEST_CASE(kBaseMapBench) {
  // A row's fresh run measures its row alone.
  if (kvt_testing::KVTInFreshProcess()) {
    const char* only = std::getenv("KVT_BASE_MAP_ROW");
    REQUIRE(only != nullptr);
    const size_t index = static_cast<size_t>(std::atoi(only));
    REQUIRE(index < kSceneCount);
    kvt_kit_testing::RunOnEachBackEnd(
        kBaseMapBench, [&](bool metal) { MeasureScene(kScenes[index], metal); }, {},
        kvt_kit_testing::Rasteriser::kNoOp);
    return;
  }
  // measures[metal][scene][step, then the steady frame]
  NoOpMeasure measures[2][kSceneCount][kStepCount + 1];
  const std::string row_file =
      (std::filesystem::temp_directory_path() / ("kvt_kit_bench_" + std::to_string(getpid())))
          .string();
  // The parent runs no body: each back end's fresh run of a scene reaches the call above.
  for (size_t s = 0; s < kSceneCount; ++s) {
    kvt_kit_testing::RunOnEachBackEnd(
        kBaseMapBench, [](bool) {}, {}, kvt_kit_testing::Rasteriser::kNoOp,
        {"KVT_BASE_MAP_ROW=" + std::to_string(s), "KVT_BUSY_ROW_FILE=" + row_file});
    for (const bool metal : {false, true}) {
      for (size_t k = 0; k <= kStepCount; ++k) {
        measures[metal][s][k] = kvt_map_view_bench::ReadMeasure(MeasureFile(row_file, metal, k));
      }
      const NoOpMeasure* m = measures[metal][s];
      for (size_t k = 0; k < kStepCount; ++k) {
        std::printf("no-op driver: %s: %s, %s: %.3f ms of CPU a step, %u draws at the driver, "
                    "%llu bytes to the driver a step\n",
                    metal ? "Metal" : "GL", kScenes[s].name, kSteps[k].name, m[k].cpu_seconds * 1e3,
                    m[k].draws, static_cast<unsigned long long>(m[k].driver_bytes));
      }
      std::printf("no-op driver: %s: %s: a steady frame: %u draws, %llu bytes to the driver; "
                  "peak %.1f MB (%.1f MB of heap in use), %.1f MB resident (%.1f MB of heap in "
                  "use) once every overlay is removed\n",
                  metal ? "Metal" : "GL", kScenes[s].name, m[kSteady].draws,
                  static_cast<unsigned long long>(m[kSteady].driver_bytes), m[0].peak_bytes / 1e6,
                  m[0].heap_at_peak / 1e6, m[0].resident_after_removal / 1e6,
                  m[0].heap_after_removal / 1e6);
    }
  }
  const auto scene_name = [](bool metal, size_t s) {
    return std::string(metal ? "Metal: " : "GL: ") + kScenes[s].name;
  };

  // clang-format off
  // bench-goals: {name}=GL: the base map alone, a pan of 0.001°
  // bench-goals: {name}=GL: the base map alone, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=GL: the base map alone, a pinch
  // bench-goals: {name}=GL: the base map alone, a step that pans, turns and tilts
  // bench-goals: {name}=GL: the base map, 10,000 markers and 1,000 lines of five widths, a pan of 0.001°
  // bench-goals: {name}=GL: the base map, 10,000 markers and 1,000 lines of five widths, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=GL: the base map, 10,000 markers and 1,000 lines of five widths, a pinch
  // bench-goals: {name}=GL: the base map, 10,000 markers and 1,000 lines of five widths, a step that pans, turns and tilts
  // bench-goals: {name}=GL: the base map, 1,000 polygons with holes and 500 circles, a pan of 0.001°
  // bench-goals: {name}=GL: the base map, 1,000 polygons with holes and 500 circles, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=GL: the base map, 1,000 polygons with holes and 500 circles, a pinch
  // bench-goals: {name}=GL: the base map, 1,000 polygons with holes and 500 circles, a step that pans, turns and tilts
  // bench-goals: {name}=GL: the base map and two host tile overlays, a pan of 0.001°
  // bench-goals: {name}=GL: the base map and two host tile overlays, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=GL: the base map and two host tile overlays, a pinch
  // bench-goals: {name}=GL: the base map and two host tile overlays, a step that pans, turns and tilts
  // bench-goals: {name}=GL: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view, a pan of 0.001°
  // bench-goals: {name}=GL: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=GL: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view, a pinch
  // bench-goals: {name}=GL: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view, a step that pans, turns and tilts
  // bench-goals: {name}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view, a pan of 0.001°
  // bench-goals: {name}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view, a pinch
  // bench-goals: {name}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view, a step that pans, turns and tilts
  // bench-goals: {name}=GL: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view, a pan of 0.001°
  // bench-goals: {name}=GL: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=GL: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view, a pinch
  // bench-goals: {name}=GL: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view, a step that pans, turns and tilts
  // bench-goals: {name}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view, a pan of 0.001°
  // bench-goals: {name}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view, a pinch
  // bench-goals: {name}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view, a step that pans, turns and tilts
  // bench-goals: {name}=GL: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view, a pan of 0.001°
  // bench-goals: {name}=GL: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=GL: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view, a pinch
  // bench-goals: {name}=GL: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view, a step that pans, turns and tilts
  // bench-goals: {name}=Metal: the base map alone, a pan of 0.001°
  // bench-goals: {name}=Metal: the base map alone, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=Metal: the base map alone, a pinch
  // bench-goals: {name}=Metal: the base map alone, a step that pans, turns and tilts
  // bench-goals: {name}=Metal: the base map, 10,000 markers and 1,000 lines of five widths, a pan of 0.001°
  // bench-goals: {name}=Metal: the base map, 10,000 markers and 1,000 lines of five widths, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=Metal: the base map, 10,000 markers and 1,000 lines of five widths, a pinch
  // bench-goals: {name}=Metal: the base map, 10,000 markers and 1,000 lines of five widths, a step that pans, turns and tilts
  // bench-goals: {name}=Metal: the base map, 1,000 polygons with holes and 500 circles, a pan of 0.001°
  // bench-goals: {name}=Metal: the base map, 1,000 polygons with holes and 500 circles, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=Metal: the base map, 1,000 polygons with holes and 500 circles, a pinch
  // bench-goals: {name}=Metal: the base map, 1,000 polygons with holes and 500 circles, a step that pans, turns and tilts
  // bench-goals: {name}=Metal: the base map and two host tile overlays, a pan of 0.001°
  // bench-goals: {name}=Metal: the base map and two host tile overlays, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=Metal: the base map and two host tile overlays, a pinch
  // bench-goals: {name}=Metal: the base map and two host tile overlays, a step that pans, turns and tilts
  // bench-goals: {name}=Metal: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view, a pan of 0.001°
  // bench-goals: {name}=Metal: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=Metal: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view, a pinch
  // bench-goals: {name}=Metal: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view, a step that pans, turns and tilts
  // bench-goals: {name}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view, a pan of 0.001°
  // bench-goals: {name}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view, a pinch
  // bench-goals: {name}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view, a step that pans, turns and tilts
  // bench-goals: {name}=Metal: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view, a pan of 0.001°
  // bench-goals: {name}=Metal: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=Metal: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view, a pinch
  // bench-goals: {name}=Metal: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view, a step that pans, turns and tilts
  // bench-goals: {name}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view, a pan of 0.001°
  // bench-goals: {name}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view, a pinch
  // bench-goals: {name}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view, a step that pans, turns and tilts
  // bench-goals: {name}=Metal: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view, a pan of 0.001°
  // bench-goals: {name}=Metal: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view, a pan of 0.05° in the view that cuts the scene
  // bench-goals: {name}=Metal: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view, a pinch
  // bench-goals: {name}=Metal: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view, a step that pans, turns and tilts
  // clang-format on
  for (const bool metal : {false, true}) {
    for (size_t s = 0; s < kSceneCount; ++s) {
      for (size_t k = 0; k < kStepCount; ++k) {
        const std::string name = scene_name(metal, s) + ", " + kSteps[k].name;
        kvt::bench::Record("kit: no-op driver: a camera step, " + name + " (CPU)",
                           "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1),
                           measures[metal][s][k].cpu_seconds, 0.004);
      }
    }
  }
  // clang-format off
  // bench-goals: {scene}=GL: the base map alone
  // bench-goals: {scene}=GL: the base map, 10,000 markers and 1,000 lines of five widths
  // bench-goals: {scene}=GL: the base map, 1,000 polygons with holes and 500 circles
  // bench-goals: {scene}=GL: the base map and two host tile overlays
  // bench-goals: {scene}=GL: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view
  // bench-goals: {scene}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view
  // bench-goals: {scene}=GL: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view
  // bench-goals: {scene}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view
  // bench-goals: {scene}=GL: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view
  // bench-goals: {scene}=Metal: the base map alone
  // bench-goals: {scene}=Metal: the base map, 10,000 markers and 1,000 lines of five widths
  // bench-goals: {scene}=Metal: the base map, 1,000 polygons with holes and 500 circles
  // bench-goals: {scene}=Metal: the base map and two host tile overlays
  // bench-goals: {scene}=Metal: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view
  // bench-goals: {scene}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view
  // bench-goals: {scene}=Metal: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view
  // bench-goals: {scene}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view
  // bench-goals: {scene}=Metal: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view
  // clang-format on
  for (const bool metal : {false, true}) {
    for (size_t s = 0; s < kSceneCount; ++s) {
      const std::string scene = scene_name(metal, s);
      const NoOpMeasure* m = measures[metal][s];
      kvt::bench::Record("kit: no-op driver: a pinch step against a pan of 0.001°, " + scene +
                             " (CPU)",
                         "the same scene's pan step", kvt::bench::Goal::Within(1.5),
                         m[kPinch].cpu_seconds, m[kPan].cpu_seconds);
      // Counts, not times: the rows' "times" are the counts, their baselines the goals'.
      uint32_t draws = 0;
      for (size_t k = 0; k < kStepCount; ++k) draws = std::max(draws, m[k].draws);
      kvt::bench::Record("kit: no-op driver: draws at the driver of a frame, the most of the "
                         "steps, " +
                             scene,
                         "100 draws", kvt::bench::Goal::Within(1), draws, 100);
      kvt::bench::Record("kit: no-op driver: bytes to the driver a pan step of 0.05°, " + scene,
                         "64 KB", kvt::bench::Goal::Within(1),
                         static_cast<double>(m[kWidePan].driver_bytes), 64 * 1024);
      // A steady frame's bytes against one byte: a ratio of 0 is the goal met.
      kvt::bench::Record("kit: no-op driver: bytes to the driver of a steady frame, " + scene,
                         "no byte", kvt::bench::Goal::Within(1),
                         static_cast<double>(m[kSteady].driver_bytes), 1);
    }
  }
  // A shape's share of what the shapes' scene holds over what the base map alone holds, on the
  // same back end (map_view_bench_shapes.cc says why not the peak).
  // clang-format off
  // bench-goals: {back_end}=GL
  // bench-goals: {back_end}=Metal
  // clang-format on
  for (const bool metal : {false, true}) {
    const std::string back_end = metal ? "Metal" : "GL";
    const double shapes = busy::kBusyPolygons + busy::kBusyCircles;
    kvt::bench::Record(
        "kit: no-op driver: resident memory a shape over the base map, " + back_end,
        "16 KB a shape", kvt::bench::Goal::Within(1),
        (static_cast<double>(measures[metal][kShapesScene][0].resident_before_removal) -
         static_cast<double>(measures[metal][0][0].resident_before_removal)) /
            shapes,
        16384);
  }
  // clang-format off
  // bench-goals: {scene}=GL: the base map, 10,000 markers and 1,000 lines of five widths
  // bench-goals: {scene}=GL: the base map, 1,000 polygons with holes and 500 circles
  // bench-goals: {scene}=GL: the base map and two host tile overlays
  // bench-goals: {scene}=GL: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view
  // bench-goals: {scene}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view
  // bench-goals: {scene}=GL: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view
  // bench-goals: {scene}=GL: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view
  // bench-goals: {scene}=GL: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view
  // bench-goals: {scene}=Metal: the base map, 10,000 markers and 1,000 lines of five widths
  // bench-goals: {scene}=Metal: the base map, 1,000 polygons with holes and 500 circles
  // bench-goals: {scene}=Metal: the base map and two host tile overlays
  // bench-goals: {scene}=Metal: the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread wider than the view
  // bench-goals: {scene}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the view
  // bench-goals: {scene}=Metal: the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view
  // bench-goals: {scene}=Metal: the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of styles mostly in the view
  // bench-goals: {scene}=Metal: the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view
  // clang-format on
  for (const bool metal : {false, true}) {
    for (size_t s = 1; s < kSceneCount; ++s) {
      const std::string scene = scene_name(metal, s);
      kvt::bench::Record("kit: no-op driver: resident memory once removed and the memory warning "
                         "has run, " +
                             scene,
                         "the base map alone's peak on the same back end",
                         kvt::bench::Goal::Within(1.2),
                         static_cast<double>(measures[metal][s][0].resident_after_removal),
                         static_cast<double>(measures[metal][0][0].peak_bytes));
    }
  }
}

}  // namespace kvt_kit_base_map_bench
