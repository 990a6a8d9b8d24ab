#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "Vector/stickers/KVTStickersEntityProvider.h"
#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/base/Metal/metal_user_texture_cache.h"
#include "Vector/base/atlas_test_util.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/markup/gl_overlay_scene_test_util.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/sorted_render_bin.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace sticker_golden_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::coregraphics::Size;

const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;
constexpr double kPi = 3.141592653589793;
// At zoom 10 one pixel is 4,096 world units.
constexpr int32_t kPixel = 4096;

// The coordinate of scene pixel (x, y), y down, the scene centred on (0, 0).
platform::corelocation::LocationCoordinate2D At(double x, double y) {
  const Point2D p(static_cast<int32_t>((x - kSceneSize / 2.0) * kPixel),
                  static_cast<int32_t>((kSceneSize / 2.0 - y) * kPixel));
  return {p.latitude(), p.longitude()};
}

std::shared_ptr<platform::uikit::Image> Solid(int width, int height, uint8_t r, uint8_t g,
                                              uint8_t b) {
  return platform::uikit::Image::imageWithCGImage(
      kvt_atlas_test::SolidImage(width, height, r, g, b), 1,
      platform::uikit::ImageOrientation::kUp);
}

KVTStickerDrawStyle::StylePtr Style(std::shared_ptr<platform::uikit::Image> icon, bool flat,
                                    double rotation, int32_t z, float opacity = 1) {
  return KVTStickerDrawStyle::styleWithIcon(std::move(icon), {0.5, 1}, {0.5, 0}, 0, flat, false,
                                            rotation, z, opacity);
}

// The markers of the scene: a red pin with a green one below it on screen (drawn on top) and a
// magenta one of z-index -1 under both; a blue one turned 45 degrees; a yellow bar lying flat
// and turned a quarter; a half-transparent white square; and a cyan view snapshotted offscreen.
struct Markers {
  std::shared_ptr<platform::uikit::View> view;
  void Add(KVTStickersEntityProvider& provider) {
    provider.updateSticker(Style(Solid(16, 24, 255, 0, 0), false, 0, 0), At(64, 96), 0);
    provider.updateSticker(Style(Solid(24, 24, 0, 200, 0), false, 0, 0), At(72, 104), 0);
    provider.updateSticker(Style(Solid(40, 8, 255, 0, 255), false, 0, -1), At(64, 80), 0);
    provider.updateSticker(Style(Solid(20, 12, 0, 0, 255), false, kPi / 4, 0), At(176, 80), 0);
    provider.updateSticker(Style(Solid(32, 8, 255, 255, 0), true, kPi / 2, 0), At(128, 200), 0);
    provider.updateSticker(Style(Solid(20, 20, 255, 255, 255), false, 0, 0, 0.5f), At(200, 200), 0);
    view = platform::uikit::View::initWithFrame(Rect{Point{0, 0}, Size{10, 6}});
    view->setBackgroundColor(platform::uikit::Color::colorWithRed(0, 1, 1, 1));
    provider.updateSticker(KVTStickerDrawStyle::styleWithView(view, {0.5, 1}, {0.5, 0}, 0, false,
                                                              false, false, 0, 0, 1),
                           At(64, 200), 0);
  }
};

std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> Bins() {
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::SortedRenderBin>(kKVTStickerPassID));
  return bins;
}

reffed_ptr<Camera> MakeCamera(reffed_ptr<kvtcore::renderer::RenderTarget> target) {
  const CameraPosition position(Point2D(0, 0), 10, 0, 0, 0, 0, 0.5235987901687622, 0, 0);
  return reffed_ptr<Camera>(
      new Camera(std::move(target), position,
                 std::vector<kvtcore::renderer::KVTPassID>{kKVTStickerPassID}),
      kAdoptReference);
}

// A renderer with a marker provider, on either back end.
struct Rig {
  kvtcore::renderer::EntityRenderer* renderer;
  KVTStickersEntityProvider* provider;
  KVTOffscreenEntitiesHostView* host;
  std::function<void()> after_frame;  // Metal: waits for the frame and uploads new images

  // One frame as the map view draws it: the host lays its views out between frames, as the
  // view layer's layout pass would. Returns what the frame asked of the GPU.
  kvtcore::renderer::FrameStats Frame() {
    renderer->Draw(true, false);
    after_frame();
    host->layoutIfNeeded();
    return renderer->last_frame_stats();
  }
};
using Scene = std::function<void(Rig&)>;

ScenePixels DrawGL(const Scene& scene) {
  kvt_vector_gl_scene_testing::GLOverlayScene gl_scene;
  const auto& atlases = gl_scene.atlases;
  const auto& resources = gl_scene.resources;
  const auto& target = gl_scene.target;
  kvtcore::renderer::EntityRenderer renderer(nullptr, nullptr, false, Bins());
  auto camera = MakeCamera(target);
  renderer.AddCamera(camera);
  atlases->AddBehaviors(&renderer);
  auto host = KVTOffscreenEntitiesHostView::init();
  auto provider = KVTStickersEntityProvider::initWithOffscreenHost(host);
  host->didCreateRenderer(&renderer, resources, camera);
  provider->didCreateRenderer(&renderer, resources, camera);
  Rig rig{&renderer, provider.get(), host.get(), [] {}};
  scene(rig);
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  target->SnapshotToMemory(bottom_up.data());
  provider->willDestroyRenderer(&renderer);
  host->willDestroyRenderer(&renderer);
  renderer.Draw(true, false);
  atlases->RemoveBehaviors();
  return kvtcore::renderer::testing::FlipRows(bottom_up);
}

ScenePixels DrawMetal(const Scene& scene) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  const auto& shared = resources->sharedResources()->metalResources();
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  kvtcore::renderer::EntityRenderer renderer(command_buffer, nullptr, false, Bins());
  auto camera = MakeCamera(target);
  renderer.AddCamera(camera);
  auto host = KVTOffscreenEntitiesHostView::init();
  auto provider = KVTStickersEntityProvider::initWithOffscreenHost(host);
  host->didCreateRenderer(&renderer, resources, camera);
  provider->didCreateRenderer(&renderer, resources, camera);
  const auto vector_resources = resources->sharedResources()->metalVectorResources();
  Rig rig{&renderer, provider.get(), host.get(), [&] {
            command_buffer->waitUntilCompleted();
            vector_resources->userTextureCache()->UpdateOnGPUIfNeeded();
          }};
  scene(rig);
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  provider->willDestroyRenderer(&renderer);
  host->willDestroyRenderer(&renderer);
  return pixels;
}

// The markers of the golden scene, until the view marker has its snapshot.
void GoldenScene(Markers& markers, Rig& rig) {
  markers.Add(*rig.provider);
  for (int frame = 0; frame < 4; ++frame) rig.Frame();
}

using kvt_vector_metal_frame_testing::Rgb;

TEST_CASE("a few markers draw their golden frames on GL and Metal") {
  Markers gl_markers, metal_markers;
  const ScenePixels gl = DrawGL([&](Rig& rig) { GoldenScene(gl_markers, rig); });
  const ScenePixels metal = DrawMetal([&](Rig& rig) { GoldenScene(metal_markers, rig); });
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/stickers_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/stickers_metal.png");

  struct Case {
    const char* what;
    int x;
    int y;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"the red pin stands on its position", 58, 78, {255, 0, 0}},
      {"the green marker lower on screen covers the red one", 66, 94, {0, 200, 0}},
      {"z-index -1 draws under the red pin", 64, 76, {255, 0, 0}},
      {"and shows beside it", 48, 76, {255, 0, 255}},
      {"the blue marker turned 45 degrees", 176, 74, {0, 0, 255}},
      {"its turned corner leaves the background", 166, 70, {51, 102, 153}},
      {"the flat yellow bar turned a quarter stands upright", 128, 188, {255, 255, 0}},
      {"and is narrow across", 136, 188, {51, 102, 153}},
      {"the half-transparent square", 200, 190, {153, 179, 204}},
      {"the view's snapshot", 64, 194, {0, 255, 255}},
      {"above the markers", 64, 40, {51, 102, 153}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    for (const ScenePixels* pixels : {&gl, &metal}) {
      CAPTURE(pixels == &gl ? "GL" : "Metal");
      const std::vector<int> p = Rgb(*pixels, c.x, c.y);
      CAPTURE(p[0]);
      CAPTURE(p[1]);
      CAPTURE(p[2]);
      for (int i = 0; i < 3; ++i) CHECK(std::abs(p[i] - c.expected[i]) <= 3);
    }
  }
}

namespace busy {

// 10,000 markers of one image, spread over the view.
constexpr int kMarkers = 10000;

platform::corelocation::LocationCoordinate2D Spot(int i) {
  return At(8 + (i % 100) * 2.4, 8 + (i / 100) * 2.4);
}

TEST_CASE("10,000 markers draw in a few calls, and moving one uploads only its vertices") {
  struct Seen {
    kvtcore::renderer::FrameStats steady;
    kvtcore::renderer::FrameStats moved;
    kvtcore::renderer::FrameStats panned;
  };
  const auto busy = [](Seen* seen) {
    return [seen](Rig& rig) {
      const auto icon = Solid(6, 6, 255, 0, 0);
      std::vector<uint64_t> ids;
      for (int i = 0; i < kMarkers; ++i) {
        ids.push_back(rig.provider->updateSticker(Style(icon, false, 0, 0), Spot(i), 0));
      }
      for (int frame = 0; frame < 3; ++frame) rig.Frame();
      seen->steady = rig.Frame();
      rig.provider->updateSticker(Style(icon, false, 0, 0), At(100, 100), ids[5050]);
      seen->moved = rig.Frame();
      // A camera step moves every marker on screen: every vertex goes up again.
      rig.renderer->AddCamera(MakeCamera(rig.renderer->RenderBinForPass(kKVTStickerPassID)
                                             ->camera()
                                             ->render_target()));
      seen->panned = rig.Frame();
    };
  };
  Seen gl, metal;
  DrawGL(busy(&gl));
  DrawMetal(busy(&metal));
  for (const Seen* seen : {&gl, &metal}) {
    CAPTURE(seen == &gl ? "GL" : "Metal");
    // One draw per 8,192 markers of one texture.
    CHECK(seen->steady.draws >= 1);
    CHECK(seen->steady.draws <= 100);
    CHECK(seen->steady.vertices_uploaded == 0);
    CHECK(seen->moved.draws == seen->steady.draws);
    // The moved marker's quad, made for drawing it alone (GL), and its slot in the run.
    CHECK(seen->moved.vertices_uploaded >= 4);
    CHECK(seen->moved.vertices_uploaded <= 8);
  }
  CHECK(gl.panned.vertices_uploaded >= 4 * kMarkers);
}

// A host that adds far more markers than a run holds: the bin splits them into runs of at most
// 8,192, each one call, and every marker's quad still reaches the device.
TEST_CASE("100,000 markers draw in runs of 8,192, none left out") {
  constexpr int kMany = 100000;
  constexpr uint32_t kRuns = (kMany + 8191) / 8192;  // 13
  struct Seen {
    kvtcore::renderer::FrameStats first;
    kvtcore::renderer::FrameStats steady;
  };
  const auto many = [](Seen* seen) {
    return [seen](Rig& rig) {
      const auto icon = Solid(2, 2, 0, 0, 255);
      for (int i = 0; i < kMany; ++i) {
        rig.provider->updateSticker(Style(icon, false, 0, 0),
                                    At(8 + (i % 400) * 0.6, 8 + (i / 400) * 0.96), 0);
      }
      // The image reaches its atlas in the first frames; from then on every marker draws.
      for (int frame = 0; frame < 3; ++frame) rig.Frame();
      // A new camera moves every marker on screen: each quad goes up once more.
      rig.renderer->AddCamera(MakeCamera(
          rig.renderer->RenderBinForPass(kKVTStickerPassID)->camera()->render_target()));
      seen->first = rig.Frame();
      // Metal keeps three copies of a run's streams, each brought up to date in its turn.
      for (int frame = 0; frame < 2; ++frame) rig.Frame();
      seen->steady = rig.Frame();
    };
  };
  Seen gl, metal;
  DrawGL(many(&gl));
  DrawMetal(many(&metal));
  for (const Seen* seen : {&gl, &metal}) {
    CAPTURE(seen == &gl ? "GL" : "Metal");
    CHECK(seen->first.draws == kRuns);
    CHECK(seen->first.vertices_uploaded == 4 * uint64_t{kMany});
    CHECK(seen->steady.draws == kRuns);
    CHECK(seen->steady.vertices_uploaded == 0);
  }
}

}  // namespace busy

}  // namespace sticker_golden_test
