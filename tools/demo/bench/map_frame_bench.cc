// Frames of the demo's map view (its city, base map alone, 512 x 512, tiles from the local
// map-data service already resident) on each back end, against a CPU map renderer drawing the
// same picture from the same countries: land on water, the coastlines and the dashed borders as
// wide and as dashed as the kit draws the style's strokes (reference_render.py, timed in the
// same run, before and after the kit's frames; the better of the two counts). No ratio is
// reported unless the two pictures agree: each back end's child writes its picture, and the
// script counts both pictures' land, water, coast and border pixels, leaving out those under
// what the kit draws and the reference does not (labels, icons, controls), class by class.
// The rows:
// - a steady frame: the camera still, a frame forced and finished (GL finished, or the Metal
//   command buffer completed);
// - a panning frame: the camera moved 64 points each frame, to and fro over two tiles' width
//   whose tiles the map loaded while warming up, then the same forced and finished frame.
// Each back end runs in a child process, as in the demo: the kit fixes its renderer once per
// process.
//
// The kit's own CPU per frame: GL once more in a child with Mesa's no-op driver (GALLIUM_NOOP=1,
// GALLIUM_THREAD=0, as in the map view's busy-map benchmark: every call accepted, nothing
// rasterised; the child proves a cleared pixel does not read back), timing the CPU of the whole
// process per steady frame against a budget of 0.5 ms, and per panning frame for information.
// Mesa reads the variables when EGL first initialises, which happens in the child only. Each
// back end's frame statistics (draws, state changes, uploads) are printed beside its rows.
//
// Overdraw: each back end's steady and panned frames are drawn once more, draw by draw, into a
// counter (frame_floor.h says how: GL halves a float per fragment written, behind a copy of the
// frame's depth and stencil; Metal squares an 8-bit value in a pass after the frame's commands
// up to the draw), and the fragments the rasteriser writes are printed beside the rows by kind
// of draw (stencil masks, opaque colour, blended colour), with an information row of the steady
// frame's count against the view's 262,144 pixels. Counted: fragments that pass the scissor,
// stencil and depth tests and that no shader discards, of colour and stencil-only draws alike.
// Not counted: clears, the present, fragments a test rejects or a shader discards. The count
// runs in the bench's children after their frames are timed: the kit's frame makes no query.
//
// What the count showed, and what was cut (the view's tiles fall a little differently from run
// to run, so each figure is a range over Release runs pinned to three cores): GL shaded
// 2.68-2.95x the view's pixels, 29 draws: the tile masks 1.00x (one stencil quad per tile, none
// overlapping), the opaque fills 1.66-1.94x (every tile's full-coverage water, 1.00x, under its
// land) and the strokes 0.01-0.02x; Metal 3.40-3.51x, 37 draws (its frame also draws the place
// names' text and icon quads). Inland tiles draw their water wholly under their land, which
// the service clips to the tile's bounds and margin: a tile now leaves such a bin out while it
// is at rest (KVTUWFRenderTileImpl.h), and runs since read GL 2.25-2.54x, 28 draws, and Metal
// 2.83-3.19x, 36 draws, the pictures unchanged. What is left:
// the masks stay, as each tile's land and strokes reach 64 vertex units (4 pixels here) into
// its neighbours and the mask is what cuts them off there (only a tile alone in view whose
// square holds the view, zoomed in past this one, now draws without); the water under the land
// of a coast tile is drawn, as one draw paints both the covered and the open water; the clear
// (the map's surface colour) is not the water's, and the view has no full-view pass of its own.
//
// Profiling one row: KVT_MAP_FRAME_PROFILE=<gl|metal>:<steady|panning> runs only that back end,
// and its child, once warm, draws only that row's frames for kProfileSeconds and records no row.
// With KVT_PERF_CONTROL naming perf's control FIFO (`perf record -D -1 --control
// fifo:<path>`), perf counts just those frames, not the start, the warm-up or the reference.
//
// The floors: the calls of one steady frame, and of one frame drawn after a pan step, issued
// again without the kit (frame_floor.h): on GL straight into the system's table (about 140
// calls, 34-37 draws), on the executing Metal device encoded again into a new command buffer
// (about 420-480 commands, 74-84 draws; labels placed make the counts vary between runs). On
// this machine GL is Mesa's software rasteriser ("llvmpipe (LLVM 15.0.6, 256 bits)", OpenGL ES
// 3.2 Mesa 22.3.6), and the executing Metal device runs on the same. The picture's own drawing
// costs more than the first goals of 0.5x (steady) and 1x (panning) allow.
//
// Where a frame's time went (perf over the profiled frames above): a present read the frame
// into a fresh, zeroed megabyte (GL: two), whose page faults and zeroing cost more than the
// read; the Metal present also swapped red and blue a byte at a time, twice. Presents now read
// into the storage of the frame shown before. Three Release runs pinned to three cores of a
// busy machine, before -> after: GL steady 4.95, 9.11, 5.01 -> 2.54, 2.22, 2.43x (floor 2.73,
// 2.20, 2.39x: met, at the floor); GL panning 3.71, 6.79, 6.24 -> 4.03, 3.76, 3.19x (panned
// floor 2.32x; the other two panned frames uploaded a texture, which cannot be replayed);
// Metal steady 2.84, 8.73, 5.67 -> 3.31, 3.89, 2.95x (floor 3.87, 3.37, 3.30x); Metal panning
// 5.07, 9.89, 14.2 -> 4.81, 4.27, 5.07x (panned floor 4.38, 3.88, 4.00x).
//
// Metal: the steady frame is at its floor, and the floors read up to 4.91x in another three
// runs, so both Metal rows are restated to the floors' highest figure rounded up, 5x. GL
// panning stays at 3x, which its floor allows. Profiled, a pan step cost the main thread about
// 0.8 ms beyond a steady frame (3.3 ms on GL): the map view's camera move committed a layer
// transaction that laid out the on-map controls again (about 0.2 ms: a button's layout set its
// disabled title colour, which asked for the next layout), the labeler's and the tile
// updater's commits (about 0.1 ms each) and the step's entity updates, plus the labeler's
// thread; Metal pays the same. With the controls left alone, three runs on the same three
// cores: GL panning 3.26, 2.93, 2.60x (panned floor 2.61x), GL steady 2.54, 2.49, 2.42x,
// Metal steady 2.48, 2.66, 2.55x, Metal panning 4.26, 3.94, 3.87x.

#include "mapview/KVTEntityRendererView.h"
#include "platform/foundation/run_loop.h"
#include "platform/metal/command_buffer.h"
#include "renderer/entity_renderer.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/gl_api.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "testing/bench_report.h"
#include "tools/demo/bench/frame_floor.h"
#include "tools/demo/bench/map_bench_util.h"
#include "tools/demo/child_process.h"
#include "tools/demo/local_service.h"
#include "tools/demo/map_host.h"

#include <catch2/catch.hpp>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using kvt_demo_bench::Best;
using kvt_demo_bench::FindRendererView;
using kvt_demo_bench::kRounds;

constexpr int kDeadlineSeconds = 120;
// The restated goals (see the note at the top): the frame's own calls alone take up to about
// 3x the reference's time here on GL, and 5x on the executing Metal device.
constexpr double kGLGoal = 3.0;
constexpr double kMetalGoal = 5.0;
// The kit's CPU for a steady frame of the demo's view with the no-op driver.
constexpr double kNoOpSteadyBudgetSeconds = 0.0005;
constexpr double kProfileSeconds = 10;

struct Profile {
  std::string backend;  // "" when no row is profiled
  std::string row;
};

Profile ProfileFromEnvironment() {
  const char* value = std::getenv("KVT_MAP_FRAME_PROFILE");
  if (value == nullptr) return {};
  const std::string text = value;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return {};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

// Tells perf, through its control FIFO, to start ("enable") or stop ("disable") counting.
void PerfControl(const char* command) {
  const char* path = std::getenv("KVT_PERF_CONTROL");
  if (path == nullptr) return;
  std::ofstream fifo(path);
  fifo << command << std::endl;
}

// Runs `frame` for kProfileSeconds with perf counting.
template <typename F>
void ProfileFrames(F&& frame) {
  PerfControl("enable");
  const double seconds = kvt::bench::SecondsPerRun(frame, kProfileSeconds);
  PerfControl("disable");
  std::printf("bench: profiled %.0f frames, %.3f ms each\n", kProfileSeconds / seconds,
              seconds * 1e3);
}

// The view's pixels: what a frame without overdraw would shade.
constexpr double kViewPixels = 512.0 * 512.0;

void PrintShaded(const char* backend, const char* row,
                 const kvt_demo_bench::ShadedFragments& shaded) {
  std::printf("bench: %s %s frame shades %llu fragments, %.2fx the view's pixels: masks %llu "
              "(%u draws), opaque %llu (%u draws), blended %llu (%u draws); %llu pixels "
              "saturated\n",
              backend, row, static_cast<unsigned long long>(shaded.total),
              static_cast<double>(shaded.total) / kViewPixels,
              static_cast<unsigned long long>(shaded.masks), shaded.mask_draws,
              static_cast<unsigned long long>(shaded.opaque), shaded.opaque_draws,
              static_cast<unsigned long long>(shaded.blended), shaded.blended_draws,
              static_cast<unsigned long long>(shaded.saturated_pixels));
}

// Seconds per GL frame drawn from the calls of one `row` frame alone (frame_floor.h), and what
// draws them; 0 when the frame's calls cannot be replayed. `shaded` gets the fragments the
// frame shades (0 when they cannot be counted).
template <typename F>
double GLFloor(const char* row, F&& frame, uint64_t* shaded) {
  kvt_demo_bench::GLFrameCapture capture;
  frame();
  capture.Stop();
  const auto& api = kvtcore::renderer::gl::Api();
  std::printf("bench: GL renderer %s (%s), a %s frame is %zu calls, %zu draws\n",
              reinterpret_cast<const char*>(api.GetString(GL_RENDERER)),
              reinterpret_cast<const char*>(api.GetString(GL_VERSION)), row, capture.calls(),
              capture.draws());
  if (!capture.refused().empty()) {
    std::printf("bench: the GL frame cannot be replayed: %s\n", capture.refused().c_str());
    return 0;
  }
  kvt_demo_bench::ShadedFragments counted;
  std::string why;
  if (capture.CountShaded(&counted, &why)) {
    PrintShaded("GL", row, counted);
    *shaded = counted.total;
  } else {
    std::printf("bench: the GL %s frame's fragments cannot be counted: %s\n", row, why.c_str());
  }
  return Best([&] {
    capture.Replay();
    api.Finish();
  });
}

// Seconds per Metal frame encoded again from the commands of one `row` frame on the executing
// device; 0 when they cannot be. `shaded` gets the fragments the frame shades (0 when they
// cannot be counted).
template <typename F>
double MetalFloor(KVTEntityRendererView& rendererView, const char* row, F&& frame,
                  uint64_t* shaded) {
  frame();
  const auto& wrapper = rendererView.commandBuffer();
  const auto done = wrapper != nullptr ? wrapper->commandBuffer() : nullptr;
  if (done == nullptr) return 0;
  size_t draws = 0;
  for (const auto& command : done->commands()) {
    draws += command.kind == platform::metal::CommandKind::kDrawPrimitives ||
             command.kind == platform::metal::CommandKind::kDrawIndexedPrimitives;
  }
  std::printf("bench: a %s Metal frame is %zu commands, %zu draws\n", row, done->commands().size(),
              draws);
  std::string why;
  if (!kvt_demo_bench::ReplayMetalCommands(*done, &why)) {
    std::printf("bench: the Metal frame cannot be encoded again: %s\n", why.c_str());
    return 0;
  }
  kvt_demo_bench::ShadedFragments counted;
  if (kvt_demo_bench::CountMetalShaded(*done, &counted, &why)) {
    PrintShaded("Metal", row, counted);
    *shaded = counted.total;
  } else {
    std::printf("bench: the Metal %s frame's fragments cannot be counted: %s\n", row, why.c_str());
  }
  return Best([&] { kvt_demo_bench::ReplayMetalCommands(*done, &why); });
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Best CPU seconds of the whole process (the kit's threads and the driver's) per call of `run`
// over the rounds.
template <typename F>
double BestCpu(F&& run) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const double start = ProcessCpuSeconds();
    int runs = 0;
    const double wall = kvt::bench::SecondsPerRun([&] {
      run();
      ++runs;
    });
    kvt::bench::DoNotOptimize(&wall);
    best = std::min(best, (ProcessCpuSeconds() - start) / runs);
  }
  return best;
}

// Whether the driver puts pixels where it is asked to: a cleared pixel reads back in the colour
// it was cleared with, twice in different colours.
bool RasterisesPixels() {
  const auto& api = kvtcore::renderer::gl::Api();
  const float colours[2][3] = {{1, 0, 0}, {0, 1, 0}};
  for (const auto& colour : colours) {
    api.ClearColor(colour[0], colour[1], colour[2], 1);
    api.Clear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    api.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    if (pixel[0] != colour[0] * 255 || pixel[1] != colour[1] * 255 || pixel[2] != 0) return false;
  }
  return true;
}

void PrintFrameStats(const char* backend, const char* row,
                     const kvtcore::renderer::FrameStats& stats) {
  std::printf("bench: %s %s frame: %u draws, %u state changes, %llu vertices and %llu bytes "
              "uploaded\n",
              backend, row, stats.draws, stats.state_changes,
              static_cast<unsigned long long>(stats.vertices_uploaded),
              static_cast<unsigned long long>(stats.bytes_uploaded));
}

// In the child: times the frames and writes "steady <s>", "panning <s>" and "floor <s>" lines.
int TimeFrames(KVTMapView& map, bool metal, bool no_op, const fs::path& out,
               const Profile& profile) {
  const auto rendererView = FindRendererView(map.shared_from_this());
  if (rendererView == nullptr) {
    std::fprintf(stderr, "bench: the map view holds no renderer view\n");
    return 1;
  }
  // A pan step: the camera moves by a fixed step, to and fro.
  kvt_demo_bench::Panner panner(map);
  const auto pan = [&] { panner.Step(); };
  panner.WarmUp();
  // The picture the reference is compared with: the warm-up's steps came back to the start.
  if (!no_op && profile.row.empty()) {
    std::string error;
    if (kvt_demo::WriteMapPicture(map, out.parent_path() / "picture.png", &error) != 0) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      return 1;
    }
  }
  // From here on the run loop is not run, so the display link draws nothing: only the forced
  // frames draw, each finished before the next.
  rendererView->draw();
  kvtcore::renderer::EntityRenderer* renderer = rendererView->entityRenderer();
  if (renderer == nullptr) {
    std::fprintf(stderr, "bench: the renderer view has no renderer\n");
    return 1;
  }
  const auto frame = [&] { kvt_demo_bench::DrawFinishedFrame(*rendererView, metal); };
  const auto panned = [&] {
    pan();
    frame();
  };
  if (profile.row == "steady" || profile.row == "panning") {
    if (profile.row == "steady") {
      ProfileFrames(frame);
    } else {
      ProfileFrames(panned);
    }
    return 0;
  }
  const char* backend = metal ? "Metal" : no_op ? "GL (no-op driver)" : "GL";
  frame();
  PrintFrameStats(backend, "steady", renderer->last_frame_stats());
  panned();
  PrintFrameStats(backend, "panned", renderer->last_frame_stats());
  if (no_op) {
    // Rows that claim the no-op driver must not be timing a rasteriser.
    if (RasterisesPixels()) {
      std::fprintf(stderr, "bench: the no-op driver rasterises\n");
      return 1;
    }
    const double steady = BestCpu(frame);
    const double panning = BestCpu(panned);
    std::ofstream file(out);
    file << "steady " << steady << "\npanning " << panning << "\n";
    return file.flush() ? 0 : 1;
  }
  const double steady = Best(frame);
  const double panning = Best(panned);
  std::ofstream file(out);
  file << "steady " << steady << "\npanning " << panning << "\n";
  // A panned frame's floor replays the calls of one frame drawn after a step: what the new
  // camera draws, without the kit's work for the step.
  uint64_t shaded = 0;
  uint64_t panned_shaded = 0;
  const double floor = metal ? MetalFloor(*rendererView, "steady", frame, &shaded)
                             : GLFloor("steady", frame, &shaded);
  if (floor > 0) file << "floor " << floor << "\n";
  const double panning_floor = metal ? MetalFloor(*rendererView, "panned", panned, &panned_shaded)
                                     : GLFloor("panned", panned, &panned_shaded);
  if (panning_floor > 0) file << "panning_floor " << panning_floor << "\n";
  if (shaded > 0) file << "shaded " << shaded << "\n";
  return file.flush() ? 0 : 1;
}

// The CPU map renderer's command line for the demo's view, with `extra` arguments.
std::string ReferenceCommand(const std::string& extra) {
  return std::string(KVT_BENCH_SYSTEM_PYTHON) + " " + KVT_BENCH_REFERENCE_SCRIPT + " --data " +
         KVT_BENCH_DATA_DIR + " --latitude " + std::to_string(kvt_demo::kCityLatitude) +
         " --longitude " + std::to_string(kvt_demo::kCityLongitude) + " --zoom " +
         std::to_string(kvt_demo::kCityZoom) + " --size " +
         std::to_string(static_cast<int>(kvt_demo::kViewSidePoints)) + extra;
}

// Whether the CPU map renderer's picture and the kit's (a PNG) show the same map: the script
// counts each picture's pixels of each class (land, water, coast, border) and compares them;
// its lines are printed.
bool ReferenceDrawsPicture(const fs::path& picture) {
  FILE* pipe = popen(ReferenceCommand(" --compare " + picture.string()).c_str(), "r");
  if (pipe == nullptr) return false;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) std::printf("bench: %s", line);
  return pclose(pipe) == 0;
}

// Seconds per picture of the CPU map renderer; 0 when it cannot run.
double ReferenceSeconds() {
  FILE* pipe = popen(ReferenceCommand("").c_str(), "r");
  if (pipe == nullptr) return 0;
  double seconds = 0;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
  return pclose(pipe) == 0 ? seconds : 0;
}

struct Frames {
  double steady = 0;
  double panning = 0;
  double floor = 0;
  double panning_floor = 0;
  double shaded = 0;  // fragments a steady frame shades; 0 when not counted
};

Frames ReadFrames(const fs::path& path) {
  Frames frames;
  std::ifstream file(path);
  std::string what;
  double seconds = 0;
  while (file >> what >> seconds) {
    if (what == "steady") frames.steady = seconds;
    if (what == "panning") frames.panning = seconds;
    if (what == "floor") frames.floor = seconds;
    if (what == "panning_floor") frames.panning_floor = seconds;
    if (what == "shaded") frames.shaded = seconds;
  }
  return frames;
}

}  // namespace

TEST_CASE("map frames of the demo's view against a CPU map renderer") {
  std::string error;
  auto service = kvt_demo::LocalService::Start(60, &error);
  INFO(error);
  REQUIRE(service != nullptr);
  setenv("KVT_MAP_DATA_SERVICE_URL", (service->url() + "/glm/mmap").c_str(), 1);
  setenv("KVT_EXTRA_CA_FILE", KVT_BENCH_CA_FILE, 1);

  const Profile profile = ProfileFromEnvironment();
  double reference = profile.backend.empty() ? ReferenceSeconds() : 1;
  REQUIRE(reference > 0);
  const fs::path scratch =
      fs::temp_directory_path() / ("kvt-map-frame-bench-" + std::to_string(getpid()));
  struct Backend {
    const char* name;
    const char* label;
    bool metal;
    bool no_op;
    double goal;  // of both rows against the reference
  };
  const Backend backends[] = {{"gl", "GL", false, false, kGLGoal},
                              {"metal", "Metal", true, false, kMetalGoal},
                              {"gl-noop", "GL, no-op driver", false, true, 0}};
  constexpr int kBackends = 3;
  Frames frames[kBackends];
  for (int i = 0; i < kBackends; ++i) {
    const Backend& backend = backends[i];
    if (!profile.backend.empty() && profile.backend != backend.name) continue;
    const fs::path home = scratch / backend.name;
    fs::remove_all(home);
    fs::create_directories(home);
    kvt_demo::MapHostOptions options;
    options.backend = backend.no_op ? "gl" : backend.name;
    options.metal = backend.metal;
    options.home = home;
    options.deadlineSeconds = kDeadlineSeconds;
    options.baseMapOnly = true;
    const fs::path out = home / "frames.txt";
    options.whenReady = [&](KVTMapView& view) {
      return TimeFrames(view, backend.metal, backend.no_op, out, profile);
    };
    const kvt_demo::ChildResult child = kvt_demo::RunInChild(
        [&] {
          if (backend.no_op) {
            setenv("GALLIUM_NOOP", "1", 1);
            setenv("GALLIUM_THREAD", "0", 1);
          }
          return kvt_demo::RunMapHost(options);
        },
        kDeadlineSeconds * 3, service.get());
    INFO(backend.name);
    REQUIRE(child.status == 0);
    if (!profile.backend.empty()) {
      fs::remove_all(scratch);
      return;
    }
    frames[i] = ReadFrames(out);
    REQUIRE(frames[i].steady > 0);
    REQUIRE(frames[i].panning > 0);
    // A ratio against the reference means something only while it draws the kit's picture.
    if (!backend.no_op) REQUIRE(ReferenceDrawsPicture(home / "picture.png"));
  }
  const double again = ReferenceSeconds();
  if (again > 0 && again < reference) reference = again;
  fs::remove_all(scratch);

  std::printf("bench: CPU map renderer %.3f ms a picture; GL steady %.3f ms, panning %.3f ms; "
              "Metal steady %.3f ms, panning %.3f ms; no-op driver CPU steady %.3f ms, panning "
              "%.3f ms\n",
              reference * 1e3, frames[0].steady * 1e3, frames[0].panning * 1e3,
              frames[1].steady * 1e3, frames[1].panning * 1e3, frames[2].steady * 1e3,
              frames[2].panning * 1e3);
  const std::string baseline = "CPU map renderer, same view";
  kvt::bench::Record("map frame, steady, kit's CPU (GL, no-op driver)", "a budget of 0.5 ms of CPU",
                     kvt::bench::Goal::Within(1), frames[2].steady, kNoOpSteadyBudgetSeconds);
  kvt::bench::Record("map frame, panning, kit's CPU (GL, no-op driver)",
                     "a budget of 0.5 ms of CPU", kvt::bench::Goal::Information(),
                     frames[2].panning, kNoOpSteadyBudgetSeconds);
  // bench-goals: {label}=GL; {baseline}=CPU map renderer, same view; {backends[i].goal}=3
  // bench-goals: {label}=Metal; {baseline}=CPU map renderer, same view; {backends[i].goal}=5
  for (int i = 0; i < 2; ++i) {
    const std::string label = backends[i].label;
    kvt::bench::Record("map frame, steady (" + label + ")", baseline,
                       kvt::bench::Goal::Within(backends[i].goal), frames[i].steady, reference);
    kvt::bench::Record("map frame, panning (" + label + ")", baseline,
                       kvt::bench::Goal::Within(backends[i].goal), frames[i].panning, reference);
    if (frames[i].floor > 0) {
      kvt::bench::Record("map frame floor: its calls alone (" + label + ")", baseline,
                         kvt::bench::Goal::Information(), frames[i].floor, reference);
    }
    if (frames[i].shaded > 0) {
      kvt::bench::Record("map frame, steady, fragments shaded (" + label + ")",
                         "the view's 262,144 pixels", kvt::bench::Goal::Information(),
                         frames[i].shaded, kViewPixels);
    }
    if (frames[i].panning_floor > 0) {
      kvt::bench::Record("map frame floor, panning: its calls alone (" + label + ")", baseline,
                         kvt::bench::Goal::Information(), frames[i].panning_floor, reference);
    }
  }
}
