// The busy scenes (busy_scene_test_util.h) on a map view, as a host makes them through the
// public face, on each back end in a fresh run of the binary: a camera step's frame makes at
// most 100 draws, and a pan hands the driver no byte of buffer or texture storage, as the back
// ends' upload calls count them (platform/gles/driver_uploads.h): the markers' run records
// hold what no camera changes (the camera reaches them as uniforms), and the polylines keep
// theirs (a Metal run's per-entity records stand for uniforms and count apart). Lines of five
// widths and colours draw in as few calls as lines of one. Two steps change what draws, so
// their draws are asserted and their bytes are not: a step that also turns and tilts the map
// re-sorts the markers, whose draw order follows the bearing, and a pan of a view that cuts
// the scene moves markers across its edges; either sends the markers' draw order again. A
// flick's pan of 0.05° in that view sends at most 64 KB a step, arguments counted with storage.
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
#include "platform/gles/driver_uploads.h"
#include "platform/metal/device_fence.h"
#include "platform/metal/live_resources.h"
#include "platform/metal/system_default_device.h"
#include "platform/uikit/application.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/buffer_storage_pool.h"
#include "renderer/gl/gl_api.h"
#include "sdk/api/mapview/busy_scene_test_util.h"
#include "sdk/api/mapview/busy_shapes_test_util.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "testing/resource_use.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvt_map_view_busy_test {

using kvt_map_view_testing::InFreshProcess;

std::filesystem::path CoreResources() {
  return std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle";
}

struct BusyScene {
  kvt_map_view_testing::BusyLines lines;
  kvt_map_view_testing::BusyView view;
  kvt_map_view_testing::BusyStep step;
};

// Counts the GL buffer names deleted while it is installed.
struct DeletedBuffers {
  DeletedBuffers() {
    forward = &kvtcore::renderer::gl::Api();
    table = *forward;
    table.DeleteBuffers = [](GLsizei n, const GLuint* names) {
      count += n;
      forward->DeleteBuffers(n, names);
    };
    kvtcore::renderer::gl::SetApiForTesting(&table);
  }
  ~DeletedBuffers() { kvtcore::renderer::gl::SetApiForTesting(nullptr); }
  static inline int count = 0;
  static inline const kvtcore::renderer::gl::GLApi* forward = nullptr;
  kvtcore::renderer::gl::GLApi table;
};

void StepThroughBusyScene(bool metal, const BusyScene& scene) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(
      KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal));
  auto view = f.viewInWindow();
  REQUIRE(view->isMetalActive() == metal);
  view->setCamera(kvt_map_view_testing::BusyCameraAt(scene.view, scene.step, 0));
  f.frames(2);
  kvt_map_view_testing::WallClockFollower clock;
  auto markers = kvt_map_view_testing::BuildBusyMarkers(clock);
  for (const auto& marker : markers) {
    marker->setMap(view);
    clock.Tick();
  }
  const auto lines = kvt_map_view_testing::AddBusyPolylines(
      view, kvt_map_view_testing::kBusyPolylines, scene.lines);
  f.frames(20);
  const auto device = metal ? platform::metal::CreateSystemDefaultDevice() : nullptr;
  const auto wait = [&] {
    if (device != nullptr) platform::metal::WaitUntilCommittedWorkCompleted(*device);
  };

  // A Metal run makes the copies of its streams as frames in flight need them, and writes the
  // newest that no frame still reads (renderer/metal/metal_copy_choice.h): the checks begin
  // once the first steps have made them.
  for (int step = 1; step <= 8; ++step) {
    CAPTURE(step);
    wait();
    const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
    view->setCamera(kvt_map_view_testing::BusyCameraAt(scene.view, scene.step, step));
    f.frames(1);
    wait();
    const platform::gles::DriverUploads uploads = platform::gles::DriverUploadsSoFar() - before;
    const kvtcore::renderer::FrameStats& stats =
        VectorMapOf(*view)->entityRenderer()->last_frame_stats();
    CAPTURE(stats.draws);
    CAPTURE(uploads.draws);
    CAPTURE(uploads.bytes);
    CAPTURE(uploads.calls);
    CAPTURE(uploads.argument_bytes);
    CHECK(stats.draws > 0);
    if (step <= 3) continue;
    CHECK(uploads.draws <= 100);
    // A flick's step in the view that cuts the scene sends what crosses the view's edges (the
    // markers' draw order) and, on Metal, the lines' placements: at most 64 KB, arguments too.
    if (step > 5 && scene.step == kvt_map_view_testing::BusyStep::kWidePan) {
      CHECK(uploads.bytes + uploads.argument_bytes <= 64 * 1024);
    }
    // The executing Metal device runs a frame's commands on its own thread, so a step's count
    // may hold the step before's uploads: the step after the last copy was made is not counted.
    if (step > 6 && scene.step == kvt_map_view_testing::BusyStep::kPan &&
        scene.view == kvt_map_view_testing::BusyView::kWhole) {
      CHECK(uploads.bytes == 0);
    }
  }

  // Once everything is off the map and the memory warning has run, the GL buffers kept for
  // reuse are back with the driver (the markers' large removal already hands them back), the
  // runs' pages among them: a line's vertices live in its run's pages, in no buffer of its own.
  DeletedBuffers deleted;
  for (const auto& marker : markers) marker->setMap(nullptr);
  for (const auto& line : lines) line->setMap(nullptr);
  f.frames(4);
  platform::uikit::Application::sharedApplication()->simulateMemoryWarning();
  f.frames(2);
  if (!metal) CHECK(DeletedBuffers::count > 0);
  CHECK(kvtcore::renderer::BufferStoragePool::Shared().bytes() == 0);
}

constexpr char kBusyTest[] =
    "busy scenes a host makes draw a camera step in at most 100 draws on each back end, and a "
    "pan uploads nothing";
TEST_CASE(kBusyTest) {
  using kvt_map_view_testing::BusyLines;
  using kvt_map_view_testing::BusyStep;
  using kvt_map_view_testing::BusyView;
  const BusyScene scenes[] = {
      {BusyLines::kOneWidth, BusyView::kWhole, BusyStep::kPan},
      {BusyLines::kMixed, BusyView::kWhole, BusyStep::kPan},
      {BusyLines::kMixed, BusyView::kCut, BusyStep::kPan},
      {BusyLines::kMixed, BusyView::kWhole, BusyStep::kTurn},
      {BusyLines::kMixed, BusyView::kCut, BusyStep::kWidePan},
  };
  // Over the plain software rasteriser the no-op driver crashes; over the default one it
  // compiles no shader, so its JIT has nothing to complain about. The threaded context is off
  // as in the benchmark's no-op rows.
  const std::vector<std::string> noOp = {"GALLIUM_NOOP=1", "GALLIUM_THREAD=0",
                                         "GALLIUM_DRIVER=llvmpipe"};
  std::vector<std::string> metal = noOp;
  metal.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
  int id = 0;
  for (const BusyScene& scene : scenes) {
    CAPTURE(static_cast<int>(scene.lines));
    CAPTURE(static_cast<int>(scene.view));
    CAPTURE(static_cast<int>(scene.step));
    InFreshProcess(kBusyTest, ++id, [&] { StepThroughBusyScene(false, scene); }, noOp);
    InFreshProcess(kBusyTest, ++id, [&] { StepThroughBusyScene(true, scene); }, metal);
  }
}

// The busy scene of lines of five widths, pinched (BusyStep::kPinch): each step draws a
// fractional zoom from the lines' meshes as they are, their widths and joints applied in the
// vertex stage as the markers take the camera there, so that a step sends the driver no byte
// once a line's simplification holds for the zooms the pinch passes through. Draws and bytes
// are the driver's counts: on Metal the step waits for the device to have run its frame, so
// that the step's count is its own.
void PinchBusyScene(bool metal) {
  using kvt_map_view_testing::BusyStep;
  using kvt_map_view_testing::BusyView;
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(
      KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal));
  auto view = f.viewInWindow();
  REQUIRE(view->isMetalActive() == metal);
  view->setCamera(kvt_map_view_testing::BusyCameraAt(BusyView::kWhole, BusyStep::kPinch, 0));
  f.frames(2);
  kvt_map_view_testing::WallClockFollower clock;
  auto markers = kvt_map_view_testing::BuildBusyMarkers(clock);
  for (const auto& marker : markers) {
    marker->setMap(view);
    clock.Tick();
  }
  const auto lines = kvt_map_view_testing::AddBusyPolylines(
      view, kvt_map_view_testing::kBusyPolylines, kvt_map_view_testing::BusyLines::kMixed);
  f.frames(20);
  const auto device = metal ? platform::metal::CreateSystemDefaultDevice() : nullptr;
  auto frame = [&] {
    f.frames(1);
    if (device != nullptr) platform::metal::WaitUntilCommittedWorkCompleted(*device);
  };
  frame();

  // Two swings out and back; the first takes a Metal run's copies of its streams to their
  // steady state.
  for (int step = 1; step <= 16; ++step) {
    CAPTURE(step);
    CAPTURE(kvt_map_view_testing::BusyPinchZoomOut(step));
    const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
    view->setCamera(kvt_map_view_testing::BusyCameraAt(BusyView::kWhole, BusyStep::kPinch, step));
    frame();
    const platform::gles::DriverUploads sent = platform::gles::DriverUploadsSoFar() - before;
    CAPTURE(sent.draws);
    CAPTURE(sent.bytes);
    CAPTURE(sent.calls);
    CHECK(sent.draws > 0);
    CHECK(sent.draws <= 100);
    if (step > 8) CHECK(sent.bytes == 0);
  }
}

constexpr char kPinchTest[] =
    "a pinch of the busy scene draws each fractional zoom from the meshes there are on each "
    "back end: at most 100 draws a step, and no byte once the pinch is under way";
TEST_CASE(kPinchTest) {
  const std::vector<std::string> noOp = {"GALLIUM_NOOP=1", "GALLIUM_THREAD=0",
                                         "GALLIUM_DRIVER=llvmpipe"};
  std::vector<std::string> metal = noOp;
  metal.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
  InFreshProcess(kPinchTest, 1, [&] { PinchBusyScene(false); }, noOp);
  InFreshProcess(kPinchTest, 2, [&] { PinchBusyScene(true); }, metal);
}

// What a busy map gives back once its overlays are removed and the memory warning has run,
// with the map held still before the removal (no step of the camera after it, so that no
// frame but the removal's draws): the process's resident memory is within 1.2x of the empty
// map's, and on Metal the executing device holds no more buffers, buffer bytes or textures
// than it held on the empty map (platform/metal/live_resources.h). Frames pass meanwhile at the
// display's pace without drawing, as a still map's do; the streams of the runs that stopped
// drawing go with them (RenderBin::FrameSkipped).
enum class RemovedScene { kMarkersAndLines, kShapes };

long ResidentKilobytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void RemoveSettledScene(bool metal, RemovedScene scene) {
  using kvt_map_view_testing::BusyStep;
  using kvt_map_view_testing::BusyView;
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(
      KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal));
  auto view = f.viewInWindow();
  REQUIRE(view->isMetalActive() == metal);
  const auto device = metal ? platform::metal::CreateSystemDefaultDevice() : nullptr;
  const auto settle = [&](int frames) {
    f.frames(frames);
    if (device != nullptr) platform::metal::WaitUntilCommittedWorkCompleted(*device);
  };
  view->setCamera(kvt_map_view_testing::BusyCameraAt(BusyView::kWhole, BusyStep::kPan, 0));
  settle(30);
  const long empty_kilobytes = ResidentKilobytes();
  const platform::metal::LiveResources empty = platform::metal::LiveResourcesNow();

  kvt_map_view_testing::WallClockFollower clock;
  std::vector<std::shared_ptr<KVTOverlay>> overlays;
  kvt_map_view_testing::BusyShapes shapes;
  if (scene == RemovedScene::kShapes) {
    shapes = kvt_map_view_testing::AddBusyShapes(view);
  } else {
    for (auto& marker : kvt_map_view_testing::BuildBusyMarkers(clock)) {
      marker->setMap(view);
      clock.Tick();
      overlays.push_back(std::move(marker));
    }
    for (auto& line : kvt_map_view_testing::AddBusyPolylines(
             view, kvt_map_view_testing::kBusyPolylines, kvt_map_view_testing::BusyLines::kMixed)) {
      overlays.push_back(std::move(line));
    }
  }
  settle(20);
  for (int step = 1; step <= 8; ++step) {
    view->setCamera(kvt_map_view_testing::BusyCameraAt(BusyView::kWhole, BusyStep::kPan, step));
    f.frames(1);
  }
  settle(60);
  if (metal) REQUIRE(platform::metal::LiveResourcesNow().buffers > empty.buffers);

  for (const auto& overlay : overlays) overlay->setMap(nullptr);
  std::vector<std::shared_ptr<KVTOverlay>>().swap(overlays);
  shapes.Remove();
  // A host's pause, then the warning its application posts, and another.
  settle(30);
  platform::uikit::Application::sharedApplication()->simulateMemoryWarning();
  settle(30);
  const long after_kilobytes = ResidentKilobytes();
  CAPTURE(empty_kilobytes);
  CAPTURE(after_kilobytes);
  // A sanitizer's allocator holds freed blocks back in its quarantine and maps shadow memory
  // beside them, so resident memory there says nothing of what the kit let go: the counts of
  // the device's live buffers and textures below still do.
  if (!kvt_testing::SanitizerBuild()) CHECK(after_kilobytes <= empty_kilobytes * 6 / 5);
  if (metal) {
    const platform::metal::LiveResources after = platform::metal::LiveResourcesNow();
    CHECK(after.buffers <= empty.buffers);
    CHECK(after.buffer_bytes <= empty.buffer_bytes);
    // The frames' first draws make the atlases a map keeps (markers', glyphs').
    CHECK(after.textures <= empty.textures + 3);
  }
}

constexpr char kRemovalTest[] =
    "a busy map held still and then emptied gives its memory back once the memory warning has "
    "run, on Metal its device's buffers and textures too";
TEST_CASE(kRemovalTest) {
  const std::vector<std::string> noOp = {"GALLIUM_NOOP=1", "GALLIUM_THREAD=0",
                                         "GALLIUM_DRIVER=llvmpipe"};
  std::vector<std::string> metal = noOp;
  metal.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
  int id = 0;
  for (const RemovedScene scene : {RemovedScene::kMarkersAndLines, RemovedScene::kShapes}) {
    CAPTURE(static_cast<int>(scene));
    InFreshProcess(kRemovalTest, ++id, [&] { RemoveSettledScene(true, scene); }, metal);
    InFreshProcess(kRemovalTest, ++id, [&] { RemoveSettledScene(false, scene); }, noOp);
  }
}

}  // namespace kvt_map_view_busy_test
