#pragma once

// What the map view benchmarks share: running a test case again in a child process (with
// Mesa's no-op driver), the kit's resources, the busy map a row steps, and the measures a child
// writes back (CPU, draws, bytes handed to the driver, peak and remaining memory: what they are
// and how they are read is map_view_bench_measure.h's).

#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "platform/gles/context.h"
#include "platform/gles/driver_uploads.h"
#include "platform/metal/device_fence.h"
#include "platform/metal/live_resources.h"
#include "platform/metal/system_default_device.h"
#include "platform/uikit/application.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/gl_api.h"
#include "sdk/api/mapview/bench/map_view_bench_measure.h"
#include "sdk/api/mapview/busy_scene_test_util.h"
#include "sdk/api/mapview/busy_shapes_test_util.h"
#include "sdk/api/mapview/busy_tiles_test_util.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTCameraPositionImpl.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "testing/bench_report.h"

#include <doctest/doctest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

extern char** environ;

namespace kvt_map_view_bench {

namespace gl = kvtcore::renderer::gl;

using kvt_map_view_testing::BuildBusyMarkers;
using kvt_map_view_testing::WallClockFollower;
constexpr int kMarkers = kvt_map_view_testing::kBusyMarkers;
constexpr int kPolylines = kvt_map_view_testing::kBusyPolylines;

// Runs this program's test case `name` (no commas: doctest splits filters on them) again in a
// child process with `variables` ("NAME=value") added to this one's environment in place of
// those of their names, and answers its exit status. The child's rows go where this run's go:
// it inherits KVT_BENCH_RESULTS.
inline int RunInChild(const std::string& name, std::vector<std::string> variables) {
  const size_t given = variables.size();
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry = *variable;
    const std::string_view named = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (size_t i = 0; i < given && !replaced; ++i) replaced = variables[i].starts_with(named);
    if (!replaced) variables.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  // The program's own path: the rows name their folder after it.
  std::error_code error;
  std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return -1;
  std::string filter = "--test-case=" + name;
  char* argv[] = {program.data(), filter.data(), nullptr};
  std::fflush(stdout);
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// RunInChild with GALLIUM_NOOP=1 set, and `extra` variables.
// Mesa 22.3's no-op driver, behind its threaded context, crashes in glBufferSubData on a
// buffer that glBufferData sized anew; without the threaded context it takes every call.
inline int RunWithNoOpDriver(const std::string& name, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> variables = {"GALLIUM_NOOP=1", "GALLIUM_THREAD=0"};
  variables.insert(variables.end(), extra.begin(), extra.end());
  return RunInChild(name, std::move(variables));
}

inline std::filesystem::path CoreResources() {
  return std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle";
}

// The kit's own shared resources: the tests' stand-in cache has no programs for shape lines,
// so a frame would leave the polylines out. GL unless `metal`.
inline std::shared_ptr<KVTVectorMapSharedResourceCache> KitResourceCache(bool metal = false) {
  return KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal);
}

// What a busy map holds beside its markers and lines, and the back end it draws with.
struct BusyExtras {
  bool metal = false;
  bool shapes = false;       // kvt_map_view_testing::AddBusyShapes
  bool few_shapes = false;   // a tenth of those shapes
  bool tile_layers = false;  // kvt_map_view_testing::AddBusyTileLayers
};

// A shown map view at zoom 9 over (51.5, -0.1), with `markers` markers and `polylines`
// polylines in view, all built and their images uploaded; step() moves the camera a little and
// draws the frame to its end.
class BusyMap {
 public:
  // How long a host's pause after a removal, and after the memory warning, lasts before the
  // process's memory is read.
  static constexpr double kPauseSeconds = 1;

  BusyMap(int markers, int polylines,
          kvt_map_view_testing::BusyLines lines = kvt_map_view_testing::BusyLines::kOneWidth,
          kvt_map_view_testing::BusyView where = kvt_map_view_testing::BusyView::kWhole,
          kvt_map_view_testing::BusyStep moves = kvt_map_view_testing::BusyStep::kPan,
          const BusyExtras& extras = {})
      : f_(KitResourceCache(extras.metal), extras.tile_layers), where_(where), moves_(moves),
        device_(extras.metal ? platform::metal::CreateSystemDefaultDevice() : nullptr) {
    if (extras.tile_layers) kvt_map_view_testing::ServeHostTileLayers(*f_.services);
    view_ = f_.shownView();
    view_->setCamera(kvt_map_view_testing::BusyCameraAt(where_, moves_, 0));
    f_.frames(2);
    WallClockFollower clock;
    markers_ = BuildBusyMarkers(clock, markers);
    for (const auto& marker : markers_) {
      marker->setMap(view_);
      clock.Tick();
    }
    lines_ = kvt_map_view_testing::AddBusyPolylines(view_, polylines, lines);
    if (extras.shapes) {
      shapes_ =
          extras.few_shapes
              ? kvt_map_view_testing::AddBusyShapes(view_, kvt_map_view_testing::kBusyPolygons / 10,
                                                    kvt_map_view_testing::kBusyCircles / 10)
              : kvt_map_view_testing::AddBusyShapes(view_);
    }
    if (extras.tile_layers) {
      layers_ = kvt_map_view_testing::AddBusyTileLayers(view_);
      REQUIRE(kvt_map_view_testing::FramesUntilDrawsSettle([&] { step(); }));
    }
    frames(20);
    for (int i = 0; i < 4; ++i) step();
    // The telemetry of the additions goes to the log writer at the writer's own pace, over a
    // second or so at 100,000 markers: once it is written, steps cost what a host's steady
    // camera steps cost.
    if (const auto writer = f_.logging.client->ravelogLogger()) writer->waitForPendingWrites();
  }

  // On Metal the step waits for the device to have run the frame, as GL's waits for GL.
  void step() {
    ++step_;
    view_->setCamera(kvt_map_view_testing::BusyCameraAt(where_, moves_, step_));
    frames(1);
    if (device_ != nullptr) {
      platform::metal::WaitUntilCommittedWorkCompleted(*device_);
    } else {
      gl::Api().Finish();
    }
  }

  // Takes every marker and line off the map and lets a host's pause pass (the telemetry of
  // the removals is written meanwhile), then the memory warning a host's application posts
  // runs, and another pause.
  void RemoveOverlays() {
    kvt_map_view_testing::RemoveBusyOverlays(markers_, lines_, shapes_, layers_);
    Idle(kPauseSeconds);
    platform::uikit::Application::sharedApplication()->simulateMemoryWarning();
    Idle(kPauseSeconds);
  }

  // Whether the telemetry of the additions and removals was all written by now: the log holds
  // some, and moving the clock on a second more writes nothing further.
  bool TelemetryWritten() {
    const size_t written = f_.logging.writtenEvents().size();
    f_.logging.advanceAndPump(1000);
    return written > 0 && f_.logging.writtenEvents().size() == written;
  }

  // Whether the driver puts pixels where it is asked to (DriverRasterisesPixels) in the view's
  // frame.
  bool RasterisesPixels() { return DriverRasterisesPixels(); }

  // Frames as a host's display shows them: the media clock moves a refresh (1/60 s) a frame,
  // and the session's task scheduler, on whose clock the telemetry's gathering windows close,
  // moves with it, as a host's one clock would.
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      f_.frames(1);
      ++frames_;
      const int64_t now_ms = frames_ * 1000 / 60;
      f_.logging.advanceAndPump(now_ms - scheduler_ms_);
      scheduler_ms_ = now_ms;
    }
  }

  // Frames at the display's pace for `seconds` of wall time, as a host showing a still map
  // spends them: the kit's queues and threads run in real time meanwhile.
  void Idle(double seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const int count = static_cast<int>(seconds * 60);
    for (int i = 1; i <= count; ++i) {
      std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(i / 60.0)));
      frames(1);
    }
  }

  const kvtcore::renderer::FrameStats& last_frame_stats() const {
    return VectorMapOf(*view_)->entityRenderer()->last_frame_stats();
  }
  void PrintFrame(const char* what) const {
    const kvtcore::renderer::FrameStats& stats = last_frame_stats();
    std::printf("%s: %u draws, %u state changes, %llu vertices and %llu bytes uploaded\n", what,
                stats.draws, stats.state_changes,
                static_cast<unsigned long long>(stats.vertices_uploaded),
                static_cast<unsigned long long>(stats.bytes_uploaded));
  }

 private:
  kvt_map_view_testing::MapViewServices f_;
  std::shared_ptr<KVTMapView> view_;
  std::vector<std::shared_ptr<KVTMarker>> markers_;
  std::vector<std::shared_ptr<KVTPolyline>> lines_;
  kvt_map_view_testing::BusyShapes shapes_;
  std::vector<std::shared_ptr<KVTTileLayer>> layers_;
  const kvt_map_view_testing::BusyView where_;
  const kvt_map_view_testing::BusyStep moves_;
  // The executing Metal device the map draws with; null on GL.
  const std::shared_ptr<platform::metal::Device> device_;
  int step_ = 0;
  int64_t frames_ = 0;
  int64_t scheduler_ms_ = 0;
};

using kvt_map_view_testing::BusyLines;
using kvt_map_view_testing::BusyStep;
using kvt_map_view_testing::BusyView;

// Runs test case `name` in a child with `variables` and KVT_BUSY_ROW_FILE added, and reads the
// measure it wrote.
inline NoOpMeasure MeasureInChild(const std::string& name, bool no_op_driver,
                                  std::vector<std::string> variables) {
  static int children = 0;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("kvt_map_view_bench_" + std::to_string(getpid()) + "_" + std::to_string(++children));
  variables.push_back("KVT_BUSY_ROW_FILE=" + file.string());
  REQUIRE((no_op_driver ? RunWithNoOpDriver(name, variables) : RunInChild(name, variables)) == 0);
  return ReadMeasure(file.string());
}

// Notes the peak, takes every overlay off the map and notes what stays once the memory warning
// has run, checking that what stays is not telemetry waiting for its window to close.
inline void MeasureRemoval(BusyMap& busy, NoOpMeasure* m) {
  m->peak_bytes = PeakResidentBytes();
  m->resident_before_removal = ResidentBytes();
  m->device_buffer_bytes = static_cast<uint64_t>(platform::metal::LiveResourcesNow().buffer_bytes);
  m->heap_at_peak = HeapInUseBytes();
  busy.RemoveOverlays();
  m->resident_after_removal = ResidentBytes();
  m->heap_after_removal = HeapInUseBytes();
  REQUIRE(busy.TelemetryWritten());
}

}  // namespace kvt_map_view_bench
