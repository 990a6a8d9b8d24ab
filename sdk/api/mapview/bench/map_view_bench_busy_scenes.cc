// What a host's main thread pays for on a shown map view:
// - the busy scenes a host meets (busy_scene_test_util.h) with Mesa's no-op driver
//   (GALLIUM_NOOP=1: every GL call is accepted and checked, nothing is rasterised), each in a
//   child process of its own started with it set (Mesa reads it once; GALLIUM_THREAD=0, see
//   RunWithNoOpDriver), which first proves that its driver draws nothing. A row reports the CPU
//   of the whole process per step (against 4 ms, a turning step against the same scene's pan,
//   and a step with 100,000 markers against 12x the same step with 10,000), the draws of a step's
//   frame (at most 100), the bytes the step handed the driver as the back end's upload calls count
//   them (platform/gles/driver_uploads.h; a steady step hands none), the process's peak memory and
//   what stays resident once every overlay is removed and the memory warning has run, with the
//   heap's bytes in use beside each. The empty map's step is the floor: what is left is the kit's
//   own work and the driver's handling of its calls. Frames come at the display's 60 a second with
//   the session's task scheduler moving with the media clock, as a host's one clock would, so the
//   telemetry's windows close, and steps are timed once the log writer has written the additions'
//   telemetry, which it takes at its own pace; after the removal and again after the memory
//   warning a second of wall time passes at the display's pace before memory is read, and the
//   row checks that no telemetry was left unwritten. Memory floors (heaptrack): a marker holds its
//   host value and layer, its sticker and sprite (a GL sprite only once it draws alone), its bin
//   slot and walk entry, the pending telemetry of its addition and its record in the sprite run
//   (docs/BENCHMARKS.md gives the layout); after a removal, Mesa 22.3's no-op
//   driver keeps the storage of every buffer a draw read (about 10 MB for the mixed scene)
//   and the state its compiler made for the first shaders (about 7 MB), though the kit
//   deleted them.
// - the same memory row on the plain software rasteriser (no worker threads), which frees a
//   deleted buffer's storage, against the empty map on that driver. It too keeps some of what
//   the kit deleted (the sprite run's and the last lines' buffers and the marker atlas's
//   texture, about 6 MB) and its compiler's state.

#include "sdk/api/mapview/bench/map_view_bench_util.h"

#include <doctest/doctest.h>

namespace kvt_map_view_bench {

// One row of the no-op driver's table: a busy map, how its camera steps, and the row's goal
// against its baseline (the empty map's CPU, a budget, or another row of the table).
struct NoOpRow {
  const char* name;
  int markers;
  int polylines;
  kvt_map_view_testing::BusyLines lines;
  kvt_map_view_testing::BusyView view;
  kvt_map_view_testing::BusyStep step;
};
const NoOpRow kNoOpRows[] = {
    {"empty map", 0, 0, BusyLines::kOneWidth, BusyView::kWhole, BusyStep::kPan},
    {"10,000 markers", kMarkers, 0, BusyLines::kOneWidth, BusyView::kWhole, BusyStep::kPan},
    {"10,000 markers and 1,000 polylines", kMarkers, kPolylines, BusyLines::kOneWidth,
     BusyView::kWhole, BusyStep::kPan},
    {"10,000 markers and 1,000 lines of five widths", kMarkers, kPolylines, BusyLines::kMixed,
     BusyView::kWhole, BusyStep::kPan},
    {"10,000 markers and 1,000 lines of five widths, turning and tilting", kMarkers, kPolylines,
     BusyLines::kMixed, BusyView::kWhole, BusyStep::kTurn},
    {"10,000 markers and 1,000 lines of five widths, a view that cuts them", kMarkers, kPolylines,
     BusyLines::kMixed, BusyView::kCut, BusyStep::kPan},
    {"100,000 markers", 10 * kMarkers, 0, BusyLines::kOneWidth, BusyView::kWhole, BusyStep::kPan},
    {"100,000 markers, turning and tilting", 10 * kMarkers, 0, BusyLines::kOneWidth,
     BusyView::kWhole, BusyStep::kTurn},
    {"10,000 markers, turning and tilting", kMarkers, 0, BusyLines::kOneWidth, BusyView::kWhole,
     BusyStep::kTurn},
};
constexpr size_t kNoOpRowCount = sizeof(kNoOpRows) / sizeof(kNoOpRows[0]);

TEST_CASE("camera steps with the no-op driver") {
  const char* only = std::getenv("KVT_BUSY_ROW");
  if (!NoOpDriverRequested()) {
    // Each row in its own process, so that its peak memory is its own.
    NoOpMeasure measures[kNoOpRowCount];
    for (size_t row = 0; row < kNoOpRowCount; ++row) {
      const NoOpMeasure& m = measures[row] = MeasureInChild(
          "camera steps with the no-op driver", true, {"KVT_BUSY_ROW=" + std::to_string(row)});
      std::printf("no-op driver: %s: %.3f ms of CPU a step, %u draws, %llu bytes to the driver a "
                  "step, peak %.1f MB (%.1f MB of heap in use), %.1f MB resident (%.1f MB of heap "
                  "in use) once every overlay is removed\n",
                  kNoOpRows[row].name, m.cpu_seconds * 1e3, m.draws,
                  static_cast<unsigned long long>(m.driver_bytes), m.peak_bytes / 1e6,
                  m.heap_at_peak / 1e6, m.resident_after_removal / 1e6, m.heap_after_removal / 1e6);
    }
    const NoOpMeasure& empty = measures[0];
    const NoOpMeasure& markers = measures[1];
    const NoOpMeasure& lines = measures[2];
    const NoOpMeasure& mixed = measures[3];
    const NoOpMeasure& turning = measures[4];
    const NoOpMeasure& cut = measures[5];
    const NoOpMeasure& many = measures[6];
    const NoOpMeasure& many_turning = measures[7];
    const NoOpMeasure& few_turning = measures[8];
    kvt::bench::Record("sdk_api_mapview: no-op driver: a camera step on the empty map (CPU)",
                       "a budget of 4 ms of CPU", kvt::bench::Goal::Information(),
                       empty.cpu_seconds, 0.004);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a camera step with 10,000 markers in view "
                       "(CPU)",
                       "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1), markers.cpu_seconds,
                       0.004);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a camera step with 10,000 markers and "
                       "1,000 polylines in view (CPU)",
                       "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1), lines.cpu_seconds,
                       0.004);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a pan step with 10,000 markers and 1,000 "
                       "lines of five widths (CPU)",
                       "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1), mixed.cpu_seconds,
                       0.004);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a step that pans, turns and tilts, 10,000 "
                       "markers and 1,000 lines of five widths (CPU)",
                       "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1), turning.cpu_seconds,
                       0.004);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a step that pans, turns and tilts (CPU)",
                       "the same scene's pan step", kvt::bench::Goal::Within(1.5),
                       turning.cpu_seconds, mixed.cpu_seconds);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a camera step with 100,000 markers in view "
                       "(CPU)",
                       "12x the step with 10,000", kvt::bench::Goal::Within(1), many.cpu_seconds,
                       12 * markers.cpu_seconds);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a step that pans, turns and tilts with "
                       "100,000 markers (CPU)",
                       "12x the same step with 10,000", kvt::bench::Goal::Within(1),
                       many_turning.cpu_seconds, 12 * few_turning.cpu_seconds);
    // A turning step re-sorts every marker, which a pan never does: against the pan with
    // 10,000 markers it shows what turning adds on top of the count, for information.
    kvt::bench::Record("sdk_api_mapview: no-op driver: a step that pans, turns and tilts with "
                       "100,000 markers, against the pan with 10,000 (CPU)",
                       "12x the pan step with 10,000", kvt::bench::Goal::Information(),
                       many_turning.cpu_seconds, 12 * markers.cpu_seconds);
    // Counts, not times: the rows' "times" are the counts, their baselines the goals'.
    kvt::bench::Record("sdk_api_mapview: no-op driver: draws of a frame, 10,000 markers and "
                       "1,000 lines of five widths",
                       "100 draws", kvt::bench::Goal::Within(1), mixed.draws, 100);
    kvt::bench::Record("sdk_api_mapview: no-op driver: draws of a frame, 1,000 lines of five "
                       "widths turning and tilting",
                       "100 draws", kvt::bench::Goal::Within(1), turning.draws, 100);
    kvt::bench::Record("sdk_api_mapview: no-op driver: draws of a frame, a view that cuts 1,000 "
                       "lines of five widths",
                       "100 draws", kvt::bench::Goal::Within(1), cut.draws, 100);
    // A pan's bytes at the driver against one byte: a ratio of 0 is the goal met. Two steps
    // change what draws, shown for information: a step that turns the map re-sorts the
    // markers, whose draw order follows the bearing, and a pan of a view that cuts the scene
    // moves markers across its edges; either sends the markers' draw order again.
    // clang-format off
    // bench-goals: {kNoOpRows[row].name}=10,000 markers and 1,000 lines of five widths
    // bench-goals: {kNoOpRows[row].name}=100,000 markers
    // clang-format on
    for (const size_t row : {size_t{3}, size_t{6}}) {
      kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: bytes to the driver a pan "
                                     "step, ") +
                             kNoOpRows[row].name,
                         "no byte", kvt::bench::Goal::Within(1),
                         static_cast<double>(measures[row].driver_bytes), 1);
    }
    // clang-format off
    // bench-goals: {kNoOpRows[row].name}=10,000 markers and 1,000 lines of five widths, turning and tilting
    // bench-goals: {kNoOpRows[row].name}=10,000 markers and 1,000 lines of five widths, a view that cuts them
    // bench-goals: {kNoOpRows[row].name}=100,000 markers, turning and tilting
    // clang-format on
    for (const size_t row : {size_t{4}, size_t{5}, size_t{7}}) {
      kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: bytes to the driver a "
                                     "step, ") +
                             kNoOpRows[row].name,
                         "one byte", kvt::bench::Goal::Information(),
                         static_cast<double>(measures[row].driver_bytes), 1);
    }
    // Peak memory over the one-width scene's, and what a removal hands back.
    kvt::bench::Record("sdk_api_mapview: peak memory of 100,000 markers, 1 KB a marker over the "
                       "empty map",
                       "the empty map's peak and 100 MB", kvt::bench::Goal::Within(1),
                       static_cast<double>(many.peak_bytes),
                       static_cast<double>(empty.peak_bytes) + 1e8);
    // What each marker past the first 10,000 adds, without the fixed cost of drawing the first
    // (the driver's compiled programs, the atlas, the frame's buffers), for information.
    kvt::bench::Record("sdk_api_mapview: peak memory from 10,000 to 100,000 markers, 1 KB a "
                       "marker",
                       "90 MB over the peak of 10,000", kvt::bench::Goal::Information(),
                       static_cast<double>(many.peak_bytes),
                       static_cast<double>(markers.peak_bytes) + 9e7);
    kvt::bench::Record("sdk_api_mapview: resident memory once 10,000 markers and 1,000 lines are "
                       "removed and the memory warning has run",
                       "the empty map's peak", kvt::bench::Goal::Within(1.2),
                       static_cast<double>(mixed.resident_after_removal),
                       static_cast<double>(empty.peak_bytes));
    kvt::bench::Record("sdk_api_mapview: no-op driver: heap in use once 10,000 markers and 1,000 "
                       "lines are removed and the memory warning has run",
                       "the empty map's heap in use at its peak", kvt::bench::Goal::Information(),
                       static_cast<double>(mixed.heap_after_removal),
                       static_cast<double>(empty.heap_at_peak));
    return;
  }
  if (only == nullptr) return;
  const size_t index = static_cast<size_t>(std::atoi(only));
  REQUIRE(index < kNoOpRowCount);
  const NoOpRow& row = kNoOpRows[index];
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  NoOpMeasure m;
  {
    BusyMap busy(row.markers, row.polylines, row.lines, row.view, row.step);
    // Rows that claim the no-op driver must not be timing a rasteriser.
    REQUIRE_FALSE(busy.RasterisesPixels());
    m.cpu_seconds = CpuSecondsPerRun([&] { busy.step(); });
    const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
    busy.step();
    m.driver_bytes = (platform::gles::DriverUploadsSoFar() - before).bytes;
    m.draws = busy.last_frame_stats().draws;
    MeasureRemoval(busy, &m);
  }
  WriteMeasure(m);
}

// What stays resident after the removal, measured on the plain software rasteriser (no worker
// threads), which frees a deleted buffer's storage where the no-op driver keeps it: the same
// two scenes as the no-op driver's memory row, each in a child process of its own.
TEST_CASE("memory given back after a removal on the software rasteriser") {
  if (NoOpDriverRequested()) return;
  const char* only = std::getenv("KVT_MEMORY_ROW");
  if (only == nullptr) {
    const NoOpMeasure empty =
        MeasureInChild("memory given back after a removal on the software rasteriser", false,
                       {"GALLIUM_DRIVER=softpipe", "GALLIUM_THREAD=0", "KVT_MEMORY_ROW=0"});
    const NoOpMeasure mixed =
        MeasureInChild("memory given back after a removal on the software rasteriser", false,
                       {"GALLIUM_DRIVER=softpipe", "GALLIUM_THREAD=0", "KVT_MEMORY_ROW=3"});
    for (const auto& [name, m] :
         {std::pair{kNoOpRows[0].name, &empty}, std::pair{kNoOpRows[3].name, &mixed}}) {
      std::printf("software rasteriser: %s: peak %.1f MB (%.1f MB of heap in use), %.1f MB "
                  "resident (%.1f MB of heap in use) once every overlay is removed\n",
                  name, m->peak_bytes / 1e6, m->heap_at_peak / 1e6, m->resident_after_removal / 1e6,
                  m->heap_after_removal / 1e6);
    }
    kvt::bench::Record("sdk_api_mapview: software rasteriser: resident memory once 10,000 "
                       "markers and 1,000 lines are removed and the memory warning has run",
                       "the empty map's peak", kvt::bench::Goal::Within(1.2),
                       static_cast<double>(mixed.resident_after_removal),
                       static_cast<double>(empty.peak_bytes));
    kvt::bench::Record("sdk_api_mapview: software rasteriser: heap in use once 10,000 markers "
                       "and 1,000 lines are removed and the memory warning has run",
                       "the empty map's heap in use at its peak", kvt::bench::Goal::Information(),
                       static_cast<double>(mixed.heap_after_removal),
                       static_cast<double>(empty.heap_at_peak));
    return;
  }
  const NoOpRow& row = kNoOpRows[static_cast<size_t>(std::atoi(only)) % kNoOpRowCount];
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  NoOpMeasure m;
  {
    BusyMap busy(row.markers, row.polylines, row.lines, row.view, row.step);
    REQUIRE(busy.RasterisesPixels());
    busy.step();
    MeasureRemoval(busy, &m);
  }
  WriteMeasure(m);
}

// The pinch table: the busy scene of lines of five widths (markers and lines all in view)
// pinched, its zoom swinging through fractions every step (BusyStep::kPinch), against the same
// scene panned, on GL and on the executing Metal device, each row in a no-op-driver child of its
// own. A row's CPU is the whole process's per step (the Metal device's thread among it); its
// draws and bytes are the driver's counts (platform/gles/driver_uploads.h) over one swing out
// and back (eight steps), per step.
struct PinchRow {
  const char* name;
  bool metal;
  kvt_map_view_testing::BusyStep step;
};
const PinchRow kPinchRows[] = {
    {"GL, panning", false, BusyStep::kPan},
    {"GL, pinching", false, BusyStep::kPinch},
    {"Metal, panning", true, BusyStep::kPan},
    {"Metal, pinching", true, BusyStep::kPinch},
};
constexpr size_t kPinchRowCount = sizeof(kPinchRows) / sizeof(kPinchRows[0]);

TEST_CASE("pinch steps with the no-op driver") {
  constexpr int kSwing = 8;
  const char* only = std::getenv("KVT_PINCH_ROW");
  if (!NoOpDriverRequested()) {
    NoOpMeasure measures[kPinchRowCount];
    for (size_t row = 0; row < kPinchRowCount; ++row) {
      std::vector<std::string> variables = {"KVT_PINCH_ROW=" + std::to_string(row)};
      if (kPinchRows[row].metal) variables.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
      const NoOpMeasure& m = measures[row] =
          MeasureInChild("pinch steps with the no-op driver", true, variables);
      std::printf("no-op driver: 10,000 markers and 1,000 lines of five widths, %s: %.3f ms of "
                  "CPU a step, %u draws and %llu bytes to the driver a step\n",
                  kPinchRows[row].name, m.cpu_seconds * 1e3, m.draws,
                  static_cast<unsigned long long>(m.driver_bytes));
    }
    // clang-format off
    // bench-goals: {back_end}=GL
    // bench-goals: {back_end}=Metal
    // clang-format on
    for (const bool metal : {false, true}) {
      const std::string back_end = metal ? "Metal" : "GL";
      const NoOpMeasure& pan = measures[metal ? 2 : 0];
      const NoOpMeasure& pinch = measures[metal ? 3 : 1];
      kvt::bench::Record("sdk_api_mapview: no-op driver: a pinch step, 10,000 markers and 1,000 "
                         "lines of five widths, " +
                             back_end + " (CPU)",
                         "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1), pinch.cpu_seconds,
                         0.004);
      kvt::bench::Record("sdk_api_mapview: no-op driver: a pinch step against a pan of the same "
                         "scene, " +
                             back_end + " (CPU)",
                         "the same scene's pan step", kvt::bench::Goal::Within(1.5),
                         pinch.cpu_seconds, pan.cpu_seconds);
      kvt::bench::Record("sdk_api_mapview: no-op driver: draws of a pinch step's frame, " +
                             back_end,
                         "100 draws", kvt::bench::Goal::Within(1), pinch.draws, 100);
      kvt::bench::Record(
          "sdk_api_mapview: no-op driver: bytes to the driver a pinch step, " + back_end, "no byte",
          kvt::bench::Goal::Within(1), static_cast<double>(pinch.driver_bytes), 1);
    }
    return;
  }
  if (only == nullptr) return;
  const size_t index = static_cast<size_t>(std::atoi(only));
  REQUIRE(index < kPinchRowCount);
  const PinchRow& row = kPinchRows[index];
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  NoOpMeasure m;
  {
    BusyMap busy(kMarkers, kPolylines, BusyLines::kMixed, BusyView::kWhole, row.step, {row.metal});
    // The GL context shows whether the driver draws; the Metal device runs on the same one.
    if (!row.metal) REQUIRE_FALSE(busy.RasterisesPixels());
    m.cpu_seconds = CpuSecondsPerRun([&] { busy.step(); });
    const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
    for (int i = 0; i < kSwing; ++i) busy.step();
    const platform::gles::DriverUploads sent = platform::gles::DriverUploadsSoFar() - before;
    m.driver_bytes = sent.bytes / kSwing;
    m.draws = static_cast<uint32_t>(sent.draws / kSwing);
  }
  WriteMeasure(m);
}

}  // namespace kvt_map_view_bench
