// What a host's main thread pays for on a shown map view:
// - the busy shapes (busy_shapes_test_util.h) and host tile overlays (busy_tiles_test_util.h)
//   on GL and on Metal, and the busy markers and lines again on Metal, with the no-op driver:
//   CPU a step (4 ms) panning, turning and pinching, a pinch's step against a pan's (1.5x),
//   draws at the driver (100), a pan's bytes (none), a shape's share of what
//   its scene holds resident over what the empty map of its back end holds and a further
//   shape's (16 KB each), and what stays once the shapes or layers are removed and the memory
//   warning has run (1.2x that empty map's peak);
//   docs/BENCHMARKS.md gives today's figures and what bounds them.

#include "sdk/api/mapview/bench/map_view_bench_util.h"

#include <doctest/doctest.h>

namespace kvt_map_view_bench {

// The busy scenes of shapes (busy_shapes_test_util.h) and of host tile overlays
// (busy_tiles_test_util.h), and the busy markers and lines again on Metal, with the no-op
// driver on both back ends, each row in a child process of its own as in the no-op table
// (map_view_bench_busy_scenes.cc). Draws are the driver's (driver_uploads.h): on Metal, the
// executing device's calls. A shape's bytes are what its scene holds resident, built and
// stepped, over what the empty map holds on the same back end, shared among the 1,500 shapes; a
// further shape's are that over what the scene with a tenth of the shapes holds, shared among
// the 1,350 between, which leaves out what a map pays once for drawing shapes at all (the
// driver's compiled run programs, the runs' own bookkeeping). Resident memory, not the peak: the
// peak of a small scene is the map's start-up (programs compiled, resources read) and says
// nothing of its shapes.
struct ShapeRow {
  const char* name;
  bool metal;
  int markers;
  int polylines;
  bool shapes;
  kvt_map_view_testing::BusyStep step;
  bool tile_layers = false;
  bool few_shapes = false;
};
const ShapeRow kShapeRows[] = {
    {"GL: empty map", false, 0, 0, false, BusyStep::kPan},
    {"Metal: empty map", true, 0, 0, false, BusyStep::kPan},
    {"GL: 1,000 polygons with holes and 500 circles", false, 0, 0, true, BusyStep::kPan},
    {"GL: 1,000 polygons with holes and 500 circles, turning and tilting", false, 0, 0, true,
     BusyStep::kTurn},
    {"Metal: 1,000 polygons with holes and 500 circles", true, 0, 0, true, BusyStep::kPan},
    {"Metal: 1,000 polygons with holes and 500 circles, turning and tilting", true, 0, 0, true,
     BusyStep::kTurn},
    {"Metal: 10,000 markers and 1,000 lines of five widths", true, kMarkers, kPolylines, false,
     BusyStep::kPan},
    {"GL: two host tile overlays", false, 0, 0, false, BusyStep::kPan, true},
    {"Metal: two host tile overlays", true, 0, 0, false, BusyStep::kPan, true},
    {"GL: 100 polygons with holes and 50 circles", false, 0, 0, true, BusyStep::kPan, false, true},
    {"Metal: 100 polygons with holes and 50 circles", true, 0, 0, true, BusyStep::kPan, false,
     true},
    {"GL: 1,000 polygons with holes and 500 circles, pinching", false, 0, 0, true,
     BusyStep::kPinch},
    {"Metal: 1,000 polygons with holes and 500 circles, pinching", true, 0, 0, true,
     BusyStep::kPinch},
};
constexpr size_t kShapeRowCount = sizeof(kShapeRows) / sizeof(kShapeRows[0]);

TEST_CASE("shapes and tile overlays with the no-op driver") {
  constexpr char kName[] = "shapes and tile overlays with the no-op driver";
  if (!NoOpDriverRequested()) {
    NoOpMeasure measures[kShapeRowCount];
    for (size_t row = 0; row < kShapeRowCount; ++row) {
      std::vector<std::string> variables = {"KVT_SHAPES_ROW=" + std::to_string(row)};
      if (kShapeRows[row].metal) variables.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
      const NoOpMeasure& m = measures[row] = MeasureInChild(kName, true, variables);
      std::printf("no-op driver: %s: %.3f ms of CPU a step, %u draws at the driver, %llu bytes "
                  "to the driver a step, peak %.1f MB, %.1f MB resident (%.1f MB of heap in use) "
                  "before the removal, %.1f MB resident (%.1f MB of heap in use) once every "
                  "overlay is removed\n",
                  kShapeRows[row].name, m.cpu_seconds * 1e3, m.draws,
                  static_cast<unsigned long long>(m.driver_bytes), m.peak_bytes / 1e6,
                  m.resident_before_removal / 1e6, m.heap_at_peak / 1e6,
                  m.resident_after_removal / 1e6, m.heap_after_removal / 1e6);
    }
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles, turning and tilting
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles, pinching
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles, turning and tilting
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles, pinching
    // bench-goals: {kShapeRows[row].name}=GL: two host tile overlays
    // bench-goals: {kShapeRows[row].name}=Metal: two host tile overlays
    // clang-format on
    for (const size_t row : {2, 3, 11, 4, 5, 12, 7, 8}) {
      kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: a camera step, ") +
                             kShapeRows[row].name + " (CPU)",
                         "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1),
                         measures[row].cpu_seconds, 0.004);
    }
    // Counts, not times: the rows' "times" are the counts, their baselines the goals'.
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles, turning and tilting
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles, pinching
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles, turning and tilting
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles, pinching
    // bench-goals: {kShapeRows[row].name}=GL: two host tile overlays
    // bench-goals: {kShapeRows[row].name}=Metal: two host tile overlays
    // clang-format on
    for (const size_t row : {2, 3, 11, 4, 5, 12, 7, 8}) {
      kvt::bench::Record(
          std::string("sdk_api_mapview: no-op driver: draws at the driver of a frame, ") +
              kShapeRows[row].name,
          "100 draws", kvt::bench::Goal::Within(1), measures[row].draws, 100);
    }
    // A pinch's step against a pan's, on the same back end: a zoom draws from the meshes there
    // are.
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles, pinching
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles, pinching
    // clang-format on
    for (const size_t row : {11, 12}) {
      kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: a pinch step against a pan "
                                     "step, ") +
                             kShapeRows[row].name + " (CPU)",
                         "a pan step of the same shapes", kvt::bench::Goal::Within(1.5),
                         measures[row].cpu_seconds, measures[row == 11 ? 2 : 4].cpu_seconds);
    }
    // A pan's bytes at the driver against one byte: a ratio of 0 is the goal met.
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=GL: two host tile overlays
    // bench-goals: {kShapeRows[row].name}=Metal: two host tile overlays
    // clang-format on
    for (const size_t row : {2, 4, 7, 8}) {
      kvt::bench::Record(
          std::string("sdk_api_mapview: no-op driver: bytes to the driver a pan step, ") +
              kShapeRows[row].name,
          "no byte", kvt::bench::Goal::Within(1), static_cast<double>(measures[row].driver_bytes),
          1);
    }
    // A shape's share of what its scene holds over what the empty map holds, on the same back end.
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles
    // clang-format on
    for (const size_t row : {2, 4}) {
      const NoOpMeasure& empty = measures[kShapeRows[row].metal ? 1 : 0];
      const double shapes =
          kvt_map_view_testing::kBusyPolygons + kvt_map_view_testing::kBusyCircles;
      kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: resident memory a shape, ") +
                             kShapeRows[row].name,
                         "16 KB a shape", kvt::bench::Goal::Within(1),
                         (static_cast<double>(measures[row].resident_before_removal) -
                          static_cast<double>(empty.resident_before_removal)) /
                             shapes,
                         16384);
    }
    // A further shape's share: what the scene with every busy shape holds over what the one
    // with a tenth of them holds (the next rows), over the shapes between.
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles
    // clang-format on
    for (const size_t row : {2, 4}) {
      const NoOpMeasure& few = measures[kShapeRows[row].metal ? 10 : 9];
      const double between =
          (kvt_map_view_testing::kBusyPolygons + kvt_map_view_testing::kBusyCircles) * 0.9;
      kvt::bench::Record(
          std::string("sdk_api_mapview: no-op driver: resident memory a further shape, ") +
              kShapeRows[row].name,
          "16 KB a shape", kvt::bench::Goal::Within(1),
          (static_cast<double>(measures[row].resident_before_removal) -
           static_cast<double>(few.resident_before_removal)) /
              between,
          16384);
    }
    // Of a further Metal shape, what the device's buffers hold: the geometry the GPU draws,
    // which on GL lies in the driver, where the no-op driver allocates it and never writes it.
    std::printf(
        "no-op driver: Metal: a further shape's bytes in the device's buffers: %.0f\n",
        (static_cast<double>(measures[4].device_buffer_bytes) -
         static_cast<double>(measures[10].device_buffer_bytes)) /
            ((kvt_map_view_testing::kBusyPolygons + kvt_map_view_testing::kBusyCircles) * 0.9));
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 10,000 markers and 1,000 lines of five widths
    // bench-goals: {kShapeRows[row].name}=GL: two host tile overlays
    // bench-goals: {kShapeRows[row].name}=Metal: two host tile overlays
    // clang-format on
    for (const size_t row : {2, 4, 6, 7, 8}) {
      const NoOpMeasure& empty = measures[kShapeRows[row].metal ? 1 : 0];
      kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: resident memory once removed "
                                     "and the memory warning has run, ") +
                             kShapeRows[row].name,
                         "the empty map's peak on the same back end", kvt::bench::Goal::Within(1.2),
                         static_cast<double>(measures[row].resident_after_removal),
                         static_cast<double>(empty.peak_bytes));
    }
    return;
  }
  const char* only = std::getenv("KVT_SHAPES_ROW");
  if (only == nullptr) return;
  const size_t index = static_cast<size_t>(std::atoi(only));
  REQUIRE(index < kShapeRowCount);
  const ShapeRow& row = kShapeRows[index];
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  NoOpMeasure m;
  {
    BusyMap busy(row.markers, row.polylines, BusyLines::kMixed, BusyView::kWhole, row.step,
                 {row.metal, row.shapes, row.few_shapes, row.tile_layers});
    if (!row.metal) REQUIRE_FALSE(busy.RasterisesPixels());
    m.cpu_seconds = CpuSecondsPerRun([&] { busy.step(); });
    // The executing Metal device draws a frame on its own thread, after the step that made it:
    // a step's draws and bytes are those of eight steps shared out.
    constexpr int kSteps = 8;
    const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
    for (int i = 0; i < kSteps; ++i) busy.step();
    const platform::gles::DriverUploads steps = platform::gles::DriverUploadsSoFar() - before;
    m.driver_bytes = steps.bytes / kSteps;
    m.draws = static_cast<uint32_t>(steps.draws / kSteps);
    MeasureRemoval(busy, &m);
  }
  WriteMeasure(m);
}

}  // namespace kvt_map_view_bench
