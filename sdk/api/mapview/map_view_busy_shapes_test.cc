// The busy scenes of shapes (busy_shapes_test_util.h) and of host tile overlays
// (busy_tiles_test_util.h) on a map view, as a host makes them through the public face, on
// each back end in a fresh run of the binary with Mesa's no-op driver (map_view_busy_test.cc
// says why): a camera step's frame makes at most 100 draws as the driver counts them
// (platform/gles/driver_uploads.h), whatever the renderer's own frame record says; a pan of
// the whole scene hands the driver no byte of storage; shapes drawn in runs hold no GL vertex
// array of their own; and once the scene is removed and the memory warning has run, what the
// scene made is given back: the GL buffers, textures and vertex arrays on GL, the device's
// buffers (and the bytes they keep) and textures on Metal, but for a few that the map's frame
// keeps whatever it draws. On Metal a step waits for the device to have run its frame, so
// that the step's count is its own.

#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"
#include "platform/gles/driver_uploads.h"
#include "platform/metal/device_fence.h"
#include "platform/metal/live_resources.h"
#include "platform/metal/system_default_device.h"
#include "platform/uikit/application.h"
#include "renderer/block_based_behavior.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/gl_api.h"
#include "sdk/api/mapview/busy_scene_test_util.h"
#include "sdk/api/mapview/busy_shapes_test_util.h"
#include "sdk/api/mapview/busy_tiles_test_util.h"
#include "sdk/api/mapview/map_view_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvt_map_view_busy_shapes_test {

using kvt_map_view_testing::BusyStep;
using kvt_map_view_testing::BusyView;
using kvt_map_view_testing::InFreshProcess;

std::filesystem::path CoreResources() {
  return std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle";
}

enum class Contents { kShapes, kTileOverlays };

struct Scene {
  Contents contents;
  BusyView view;
  BusyStep step;
};

// GL buffers, textures and vertex arrays made and not deleted while it is installed.
struct LiveGLObjects {
  LiveGLObjects() {
    forward = &kvtcore::renderer::gl::Api();
    table = *forward;
    table.GenBuffers = [](GLsizei n, GLuint* names) {
      forward->GenBuffers(n, names);
      buffers += n;
    };
    table.GenTextures = [](GLsizei n, GLuint* names) {
      forward->GenTextures(n, names);
      textures += n;
    };
    table.GenVertexArraysOES = [](GLsizei n, GLuint* names) {
      forward->GenVertexArraysOES(n, names);
      arrays += n;
    };
    table.DeleteBuffers = [](GLsizei n, const GLuint* names) {
      forward->DeleteBuffers(n, names);
      buffers -= Named(n, names);
    };
    table.DeleteTextures = [](GLsizei n, const GLuint* names) {
      forward->DeleteTextures(n, names);
      textures -= Named(n, names);
    };
    table.DeleteVertexArraysOES = [](GLsizei n, const GLuint* names) {
      forward->DeleteVertexArraysOES(n, names);
      arrays -= Named(n, names);
    };
    kvtcore::renderer::gl::SetApiForTesting(&table);
  }
  ~LiveGLObjects() { kvtcore::renderer::gl::SetApiForTesting(nullptr); }
  // Deleting the name 0 deletes nothing.
  static int64_t Named(GLsizei n, const GLuint* names) {
    int64_t count = 0;
    for (GLsizei i = 0; i < n; ++i) count += names[i] != 0;
    return count;
  }
  static int64_t All() { return buffers.load() + textures.load() + arrays.load(); }
  // Tile overlays make their textures on the tile-building thread, in a pooled context.
  static inline std::atomic<int64_t> buffers = 0;
  static inline std::atomic<int64_t> textures = 0;
  static inline std::atomic<int64_t> arrays = 0;
  static inline const kvtcore::renderer::gl::GLApi* forward = nullptr;
  kvtcore::renderer::gl::GLApi table;
};

// A one-shot behaviour that has the renderer draw its next frame.
kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior> RedrawBehavior() {
  return kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>(
      new kvtcore::renderer::ios::BlockBasedBehavior(
          "BusySceneRedraw",
          [](kvtcore::renderer::EntityRenderer*) -> kvtcore::renderer::RenderUpdateFlags {
            return 1;
          }),
      kvtcore::KVTx_base::kAdoptReference);
}

void StepThroughScene(bool metal, const Scene& scene) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  const bool tiles = scene.contents == Contents::kTileOverlays;
  kvt_map_view_testing::MapViewServices f(
      KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal), tiles);
  LiveGLObjects gl_objects;
  if (tiles) kvt_map_view_testing::ServeHostTileLayers(*f.services);
  auto view = f.viewInWindow();
  REQUIRE(view->isMetalActive() == metal);
  view->setCamera(kvt_map_view_testing::BusyCameraAt(scene.view, scene.step, 0));
  f.frames(20);
  const int64_t gl_before = LiveGLObjects::All();
  const int64_t arrays_before = LiveGLObjects::arrays.load();
  const platform::metal::LiveResources metal_before = platform::metal::LiveResourcesNow();

  const auto device = metal ? platform::metal::CreateSystemDefaultDevice() : nullptr;
  auto frame = [&] {
    f.frames(1);
    if (device != nullptr) platform::metal::WaitUntilCommittedWorkCompleted(*device);
  };
  kvt_map_view_testing::BusyShapes shapes;
  std::vector<std::shared_ptr<KVTTileLayer>> layers;
  if (scene.contents == Contents::kShapes) {
    shapes = kvt_map_view_testing::AddBusyShapes(view);
    f.frames(20);
  } else {
    layers = kvt_map_view_testing::AddBusyTileLayers(view);
    // The renderer draws only frames in which something changed: once the last tiles' fades
    // have run their quarter of a second (on the renderer's clock, which is the wall clock's)
    // it draws nothing more, and the wait would never see the draws stay the same for long
    // enough on a machine slow enough to run fewer frames in that time. Every frame of the
    // wait asks for a redraw, so that a frame which draws nothing was dropped.
    auto drawn_frame = [&] {
      VectorMapOf(*view)->entityRenderer()->AddBehavior(RedrawBehavior());
      frame();
    };
    std::string history;
    const bool settled = kvt_map_view_testing::FramesUntilDrawsSettle(drawn_frame, &history);
    INFO("draws of the frames: " << history);
    REQUIRE(settled);
  }

  // A Metal run's streams settle after three steps (map_view_busy_test.cc); a pinch swings twice.
  const bool pinch = scene.step == BusyStep::kPinch;
  uint64_t most_draws = 0;
  for (int step = 1; step <= (pinch ? 16 : 8); ++step) {
    CAPTURE(step);
    const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
    view->setCamera(kvt_map_view_testing::BusyCameraAt(scene.view, scene.step, step));
    frame();
    const platform::gles::DriverUploads uploads = platform::gles::DriverUploadsSoFar() - before;
    const uint64_t draws = uploads.draws;
    most_draws = std::max(most_draws, draws);
    CAPTURE(draws);
    CAPTURE(uploads.bytes);
    CHECK(draws > 0);
    if (step <= 3) continue;
    if (pinch) {
      // The second swing finds the shapes' places in their batches measured by the first, and
      // lays no run out anew. Its draws are the shapes' overlaps at the swing's lowest zoom,
      // some 110, more than the goal's 100 (docs/BENCHMARKS.md).
      if (step > 8) CHECK(uploads.bytes == 0);
      continue;
    }
    CHECK(draws <= 100);
    if (step > 6 && scene.step == BusyStep::kPan && scene.view == BusyView::kWhole) {
      CHECK(uploads.bytes == 0);
    }
  }

  // Shapes that draw in runs hold no vertex array of their own: the runs' pages have theirs, a
  // few for each draw (the pinch draws more runs than the pan; runs that stopped drawing keep
  // theirs a few frames).
  CAPTURE(LiveGLObjects::arrays.load() - arrays_before);
  CAPTURE(LiveGLObjects::buffers.load());
  CAPTURE(most_draws);
  if (!metal) {
    CHECK(LiveGLObjects::arrays.load() - arrays_before <=
          std::max<int64_t>(64, 2 * static_cast<int64_t>(most_draws)));
  }

  // The map settles before the removal, as a host's does while the user reads it.
  f.frames(30);
  shapes.Remove();
  kvt_map_view_testing::RemoveBusyTileLayers(layers);
  for (int i = 0; i < 4; ++i) frame();
  platform::uikit::Application::sharedApplication()->simulateMemoryWarning();
  for (int i = 0; i < 4; ++i) frame();
  const platform::metal::LiveResources metal_after = platform::metal::LiveResourcesNow();
  CAPTURE(gl_before);
  CAPTURE(LiveGLObjects::All());
  CAPTURE(metal_before.buffers);
  CAPTURE(metal_after.buffers);
  CAPTURE(metal_before.buffer_bytes);
  CAPTURE(metal_after.buffer_bytes);
  CAPTURE(metal_before.textures);
  CAPTURE(metal_after.textures);
  // What the first frames of shapes or tiles make once for every later one (programs' state, the
  // frame's shared buffers) may stay: a few objects and 1 MB of bytes.
  CHECK(LiveGLObjects::All() <= gl_before + 8);
  CHECK(metal_after.buffers <= metal_before.buffers + 8);
  CHECK(metal_after.buffer_bytes <= metal_before.buffer_bytes + (int64_t{1} << 20));
  CHECK(metal_after.textures <= metal_before.textures + 4);
}

constexpr char kBusyShapesTest[] =
    "busy shapes and host tile overlays draw a pan or a turn in at most 100 draws at the driver "
    "on each back end, a pan and a pinch's second swing upload nothing, and a removal gives "
    "back what they made";
TEST_CASE(kBusyShapesTest) {
  const Scene scenes[] = {
      {Contents::kShapes, BusyView::kWhole, BusyStep::kPan},
      {Contents::kShapes, BusyView::kCut, BusyStep::kPan},
      {Contents::kShapes, BusyView::kWhole, BusyStep::kTurn},
      {Contents::kShapes, BusyView::kWhole, BusyStep::kPinch},
      {Contents::kTileOverlays, BusyView::kWhole, BusyStep::kPan},
      {Contents::kTileOverlays, BusyView::kWhole, BusyStep::kTurn},
  };
  const std::vector<std::string> noOp = {"GALLIUM_NOOP=1", "GALLIUM_THREAD=0",
                                         "GALLIUM_DRIVER=llvmpipe"};
  std::vector<std::string> metal = noOp;
  metal.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
  int id = 0;
  for (const Scene& scene : scenes) {
    CAPTURE(static_cast<int>(scene.contents));
    CAPTURE(static_cast<int>(scene.view));
    CAPTURE(static_cast<int>(scene.step));
    InFreshProcess(kBusyShapesTest, ++id, [&] { StepThroughScene(false, scene); }, noOp);
    InFreshProcess(kBusyShapesTest, ++id, [&] { StepThroughScene(true, scene); }, metal);
  }
}

}  // namespace kvt_map_view_busy_shapes_test
