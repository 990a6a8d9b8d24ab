// Camera steps over the base map, as a host's map shows it (the local map-data service's tiles
// and labels), with the busy scenes of the kit's benchmark over it (busy_base_map_test_util.h),
// among them a host's map at zoom 7 with markers in 200 icons, lines and shapes spread wider
// than the view, a host's tracks and shapes of many styles mostly in it, and 20,000 markers in 50
// icons whose runs the view's edges and the zoom change at every step, on each back end with
// Mesa's no-op driver, each scene and back end in a fresh run of its own. Draws and bytes are
// counted at the driver (CountAtDriver: on Metal the device's storage and argument bytes
// together). The map runs frame by frame, each frame once the work the last started has ended
// and a display refresh after it on the map's media clock, and each way of stepping is settled
// first, the map idle at each of its cameras, so that the counts do not follow the machine's load
// (docs/BENCHMARKS.md says how far that holds). Every step's frame
// draws at most 100 times; a pan, a pinch and a turn send at most 64 KB each (a pan of 0.001° of
// the base map alone at most 8 KB); a frame with nothing moved, once the map is idle, draws and
// sends nothing.
//
// On Metal a pinch step also sends the records of the labels the placement drops and places
// again as the zoom moves (their glyphs stay in the runs' streams, as GL's stay in their
// buffers), and over the markers at zoom 7 the places in the draw order of the markers the zoom
// brings in and takes out.
//
// KVT_BUSY_BASE_MAP_COUNTS=<file> appends every counted step's draws and bytes to the file, a
// line each (back end, scene, way of stepping, step, draws, bytes), and the steady frame's: two
// runs, a quiet one and one beside other work, compare with diff.

#include "kit/busy_base_map_test_util.h"
#include "testing/fresh_process.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kvt_map_view_busy_base_map_test {

using namespace kvt_kit_testing;

// The most a step of `step` may send over `scene`.
uint64_t MostBytes(const BusyBaseMapScene& scene, const BusyBaseMapStep& step) {
  const bool alone =
      !scene.markers_and_lines && !scene.walks && !scene.shapes && !scene.tile_layers;
  switch (step.step) {
  case busy::BusyStep::kPan:
    return alone ? 8 * 1024 : kMostStepBytes;
  case busy::BusyStep::kWidePan:
    return kMostStepBytes;
  case busy::BusyStep::kTurn:
  case busy::BusyStep::kPinch:
    return kMostStepBytes;
  }
  return UINT64_MAX;
}

// Appends a counted frame to the file KVT_BUSY_BASE_MAP_COUNTS names, when it names one.
void Record(bool metal, const BusyBaseMapScene& scene, const char* way, const std::string& step,
            const busy::DriverCount& sent) {
  const char* path = std::getenv("KVT_BUSY_BASE_MAP_COUNTS");
  if (path == nullptr) return;
  FILE* file = std::fopen(path, "a");
  REQUIRE(file != nullptr);
  std::fprintf(file, "%s | %s | %s | %s | %llu draws | %llu bytes\n", metal ? "Metal" : "GL",
               scene.name, way, step.c_str(), static_cast<unsigned long long>(sent.draws),
               static_cast<unsigned long long>(sent.bytes));
  std::fclose(file);
}

void StepScene(const BusyBaseMapScene& scene, bool metal) {
  CAPTURE(std::string(scene.name));
  BusyBaseMap map(scene, metal);
  for (const BusyBaseMapStep& step : kBusyBaseMapSteps) {
    CAPTURE(std::string(step.name));
    const std::vector<busy::DriverCount> counts = map.CountSwings(step);
    for (size_t k = 0; k < counts.size(); ++k) {
      CAPTURE(k);
      const busy::DriverCount& sent = counts[k];
      CAPTURE(sent.draws);
      CAPTURE(sent.bytes);
      Record(metal, scene, step.name, std::to_string(k), sent);
      CHECK(sent.draws > 0);
      CHECK(sent.draws <= kMostDraws);
      CHECK(sent.bytes <= MostBytes(scene, step));
    }
  }
  if (scene.walks) {
    // Past the whole zoom most tracks simplify otherwise: rebuilt a frame's budget at a time,
    // each frame until they are all within the goals.
    const char* way = "a pinch in across a whole zoom";
    CAPTURE(std::string(way));
    const std::vector<busy::DriverCount> counts = map.CountPinchIn();
    for (size_t k = 0; k < counts.size(); ++k) {
      CAPTURE(k);
      const busy::DriverCount& sent = counts[k];
      CAPTURE(sent.draws);
      CAPTURE(sent.bytes);
      Record(metal, scene, way, std::to_string(k), sent);
      CHECK(sent.draws <= kMostDraws);
      CHECK(sent.bytes <= kMostStepBytes);
    }
  }
  const busy::DriverCount steady = map.Steady();
  Record(metal, scene, "a steady frame", "-", steady);
  CHECK(steady.draws == 0);
  CHECK(steady.bytes == 0);
}

constexpr char kBusyBaseMapTest[] =
    "camera steps over the base map draw at most 100 times and send the driver only what enters "
    "the view or changes, on each back end";
TEST_CASE(kBusyBaseMapTest) {
  // A scene's fresh run steps that scene alone.
  if (kvt_testing::KVTInFreshProcess()) {
    const char* only = std::getenv("KVT_BUSY_BASE_MAP_SCENE");
    REQUIRE(only != nullptr);
    const auto index = static_cast<size_t>(std::atoi(only));
    REQUIRE(index < kBusyBaseMapSceneCount);
    RunOnEachBackEnd(
        kBusyBaseMapTest, [&](bool metal) { StepScene(kBusyBaseMapScenes[index], metal); }, {},
        Rasteriser::kNoOp);
    return;
  }
  // A run may step a part of the scenes, so that CTest runs them side by side, each within its
  // own time limit (a sanitizer build takes most of an hour for its largest scene on both back
  // ends): the scenes' runs, each scene on GL and then on Metal, are counted in that order, and
  // KVT_BUSY_BASE_MAP_PART=k/n steps the runs whose count leaves k over n; "none" steps none (the
  // test that holds this case beside others, whose parts are tests of their own). Unset, every
  // run.
  size_t part = 0;
  size_t parts = 1;
  if (const char* named = std::getenv("KVT_BUSY_BASE_MAP_PART")) {
    if (std::string(named) == "none") return;
    unsigned k = 0;
    unsigned n = 0;
    char end = 0;
    REQUIRE_MESSAGE((std::sscanf(named, "%u/%u%c", &k, &n, &end) == 2 && k < n),
                    "KVT_BUSY_BASE_MAP_PART is k/n with k below n, or none: ", named);
    part = k;
    parts = n;
  }
  // The parent runs no body: each back end's fresh run of a scene reaches the call above.
  for (size_t run = part; run < 2 * kBusyBaseMapSceneCount; run += parts) {
    RunOnEachBackEnd(kBusyBaseMapTest, [](bool) {}, {}, Rasteriser::kNoOp,
                     {"KVT_BUSY_BASE_MAP_SCENE=" + std::to_string(run / 2)},
                     run % 2 == 0 ? BackEnds::kGL : BackEnds::kMetal);
  }
}

}  // namespace kvt_map_view_busy_base_map_test
