#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/Metal/metal_user_texture_cache.h"
#include "Vector/base/atlas_test_util.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/base/texture_atlas_pool.h"
#include "Vector/base/user_texture_cache.h"
#include "Vector/markup/gl_overlay_scene_test_util.h"
#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "Vector/stickers/KVTStickersEntityProvider.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/thread.h"
#include "platform/gles/driver_uploads.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_api.h"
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

// The coordinate of scene pixel (x, y), y down, the scene centred on (target_x, 0).
platform::corelocation::LocationCoordinate2D At(double x, double y, int32_t target_x = 0) {
  const Point2D p = Point2D(static_cast<int32_t>((x - kSceneSize / 2.0) * kPixel) + target_x,
                            static_cast<int32_t>((kSceneSize / 2.0 - y) * kPixel))
                        .wrapXToWorldBounds();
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
  std::function<void()> after_frame;    // Metal: waits for the frame and uploads new images
  std::function<ScenePixels()> pixels;  // of the last frame, rows top down
  // GL: the cache of the markers' images.
  kvtcore::vector::TextureAtlasCache* gl_user_cache;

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
  const auto read = [&] {
    std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
    target->SnapshotToMemory(bottom_up.data());
    return kvtcore::renderer::testing::FlipRows(bottom_up);
  };
  Rig rig{&renderer, provider.get(), host.get(),
          [] {},     read,           resources->textureAtlasesContext()->user_cache().get()};
  scene(rig);
  const ScenePixels pixels = read();
  provider->willDestroyRenderer(&renderer);
  host->willDestroyRenderer(&renderer);
  renderer.Draw(true, false);
  atlases->RemoveBehaviors();
  return pixels;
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
  Rig rig{&renderer,
          provider.get(),
          host.get(),
          [&] {
            command_buffer->waitUntilCompleted();
            vector_resources->userTextureCache()->UpdateOnGPUIfNeeded();
          },
          [&] { return kvt_vector_metal_frame_testing::ReadSceneTarget(*target); },
          nullptr};
  scene(rig);
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  provider->willDestroyRenderer(&renderer);
  host->willDestroyRenderer(&renderer);
  return pixels;
}

// Moves the bin's camera `east` and `north` pixels from where it looks.
void Pan(Rig& rig, int east, int north) {
  auto* camera =
      static_cast<Camera*>(rig.renderer->RenderBinForPass(kKVTStickerPassID)->camera().get());
  const Point2D target = camera->GetCameraPosition().target;
  camera->SetCameraPosition(camera->GetCameraPosition().PositionWithTarget(
      Point2D(target.x() + east * kPixel, target.y() + north * kPixel)));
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

TEST_CASE("a pan moves the markers on screen and uploads nothing") {
  struct Seen {
    ScenePixels panned;
    kvtcore::renderer::FrameStats stats;
  };
  const auto pan = [](Seen* seen) {
    return [seen](Rig& rig) {
      rig.provider->updateSticker(Style(Solid(16, 24, 255, 0, 0), false, 0, 0), At(64, 96), 0);
      rig.provider->updateSticker(Style(Solid(16, 24, 0, 0, 255), false, 0, 0), At(160, 96), 0);
      for (int frame = 0; frame < 4; ++frame) rig.Frame();
      Pan(rig, 24, 0);
      seen->stats = rig.Frame();
    };
  };
  Seen gl, metal;
  const ScenePixels gl_pixels = DrawGL(pan(&gl));
  const ScenePixels metal_pixels = DrawMetal(pan(&metal));
  for (const ScenePixels* pixels : {&gl_pixels, &metal_pixels}) {
    CAPTURE(pixels == &gl_pixels ? "GL" : "Metal");
    const Seen& seen = pixels == &gl_pixels ? gl : metal;
    // Both markers draw in one run, which the pan leaves as it is.
    CHECK(seen.stats.draws == 1);
    CHECK(seen.stats.vertices_uploaded == 0);
    // Each pin stands 24 pixels left of where it stood, 16 wide: x 32 to 48 and 128 to 144.
    struct Case {
      int x;
      std::vector<int> expected;
    };
    for (const Case& c : {Case{34, {255, 0, 0}}, Case{46, {255, 0, 0}}, Case{58, {51, 102, 153}},
                          Case{130, {0, 0, 255}}, Case{150, {51, 102, 153}}}) {
      CAPTURE(c.x);
      const std::vector<int> p = Rgb(*pixels, c.x, 84);
      for (int i = 0; i < 3; ++i) CHECK(std::abs(p[i] - c.expected[i]) <= 3);
    }
  }
}

// Sprites of one image drawn in a run take the camera on the GPU; one drawn alone is laid out
// on the CPU. The two must draw the same, whatever the camera's turn and tilt and the marker's
// own turn, flat or facing the viewer, snapped to the pixel grid or not: each case draws a
// marker at the centre with a twin of the same image 90 pixels away (a run of two), then alone,
// and compares the square of 80 pixels around the centre, which the twin never reaches.
TEST_CASE("a marker drawn in a run draws what it draws alone, under any camera") {
  struct Case {
    const char* what;
    double tilt;
    double bearing;
    double rotation;
    bool flat;
    // Where the camera looks (world x) and how far east of the centre the marker stands.
    int32_t target_x = 0;
    double east_px = 0;
  };
  const Case cases[] = {
      {"straight down: snapped", 0, 0, 0, false},
      {"straight down, turned camera, a quarter-turned marker: snapped", 0, 0.7, kPi / 2, false},
      {"straight down, a flat marker turned as the map is: snapped", 0, 0.7, 0.7, true},
      {"straight down, a flat marker askew to the screen", 0, 0.3, 0, true},
      {"straight down, a marker turned by a little", 0, 0, 0.3, false},
      {"tilted and turned: the marker faces the viewer", 0.6, 0.5, 0.3, false},
      {"tilted and turned: the marker lies on the map", 0.6, 2.0, 1.0, true},
      {"straight down, the marker across the antimeridian from the target", 0, 0, 0, false,
       (1 << 29) - 5 * kPixel, 10},
      {"tilted, the marker across the antimeridian from the target", 0.6, 0.5, 0.3, false,
       (1 << 29) - 5 * kPixel, 10},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    struct Seen {
      ScenePixels pair;
      ScenePixels alone;
      uint32_t pair_draws = 0;
    };
    const auto scene = [&c](Seen* seen) {
      return [&c, seen](Rig& rig) {
        rig.Frame();  // which gives the bin its camera
        auto* camera =
            static_cast<Camera*>(rig.renderer->RenderBinForPass(kKVTStickerPassID)->camera().get());
        camera->SetCameraPosition(camera->GetCameraPosition()
                                      .PositionWithViewingAngle(c.tilt)
                                      .PositionWithBearing(c.bearing)
                                      .PositionWithTarget(Point2D(c.target_x, 0)));
        const auto icon = Solid(18, 12, 255, 128, 0);
        // Off the pixel grid, where snapping shows.
        rig.provider->updateSticker(Style(icon, c.flat, c.rotation, 0),
                                    At(128.37 + c.east_px, 128.61, c.target_x), 0);
        const uint64_t twin = rig.provider->updateSticker(Style(icon, c.flat, c.rotation, 0),
                                                          At(218, 128, c.target_x), 0);
        for (int frame = 0; frame < 3; ++frame) seen->pair_draws = rig.Frame().draws;
        seen->pair = rig.pixels();
        rig.provider->removeStickerWithID(twin);
        for (int frame = 0; frame < 3; ++frame) rig.Frame();
        seen->alone = rig.pixels();
      };
    };
    Seen gl, metal;
    DrawGL(scene(&gl));
    DrawMetal(scene(&metal));
    for (const Seen* seen : {&gl, &metal}) {
      CAPTURE(std::string(seen == &gl ? "GL" : "Metal"));
      CHECK(seen->pair_draws == 1);
      int differing = 0, marked = 0;
      for (int y = kSceneSize / 2 - 40; y < kSceneSize / 2 + 40; ++y) {
        for (int x = kSceneSize / 2 - 40; x < kSceneSize / 2 + 40; ++x) {
          const std::vector<int> a = Rgb(seen->pair, x, y);
          const std::vector<int> b = Rgb(seen->alone, x, y);
          if (b != std::vector<int>{51, 102, 153}) ++marked;
          for (int i = 0; i < 3; ++i) differing += std::abs(a[i] - b[i]) > 2;
        }
      }
      CHECK(marked > 50);
      CHECK(differing == 0);
    }
  }
}

// Markers of several images of one atlas share a run, each drawing its own image; a host that
// changes their images again and again (far more images than markers, which the run forgets as
// it goes) ends with the picture that markers made with the last images draw.
TEST_CASE("markers of many images draw in one run, and changed images draw as new markers do") {
  constexpr int kCount = 4;
  constexpr int kChanges = 30;
  // Marker i's image at change k: a size and colour of its own.
  const auto image = [](int i, int k) {
    return Solid(3 + k, 6 + 2 * i, static_cast<uint8_t>(60 * i), 255, static_cast<uint8_t>(8 * k));
  };
  const auto place = [](int i) { return At(40 + i * 50, 128); };
  struct Seen {
    ScenePixels pixels;
    uint32_t draws = 0;
  };
  const auto fresh = [&](Seen* seen) {
    return [&, seen](Rig& rig) {
      for (int i = 0; i < kCount; ++i) {
        rig.provider->updateSticker(Style(image(i, kChanges - 1), false, 0, 0), place(i), 0);
      }
      for (int frame = 0; frame < 4; ++frame) seen->draws = rig.Frame().draws;
      seen->pixels = rig.pixels();
    };
  };
  const auto changed = [&](Seen* seen) {
    return [&, seen](Rig& rig) {
      std::vector<uint64_t> ids;
      for (int i = 0; i < kCount; ++i) {
        ids.push_back(rig.provider->updateSticker(Style(image(i, 0), false, 0, 0), place(i), 0));
      }
      for (int k = 1; k < kChanges; ++k) {
        for (int i = 0; i < kCount; ++i) {
          rig.provider->updateSticker(Style(image(i, k), false, 0, 0), place(i), ids[i]);
        }
        for (int frame = 0; frame < 2; ++frame) rig.Frame();
      }
      for (int frame = 0; frame < 4; ++frame) seen->draws = rig.Frame().draws;
      seen->pixels = rig.pixels();
    };
  };
  Seen gl_fresh, gl_changed, metal_fresh, metal_changed;
  DrawGL(fresh(&gl_fresh));
  DrawGL(changed(&gl_changed));
  DrawMetal(fresh(&metal_fresh));
  DrawMetal(changed(&metal_changed));
  for (const auto& [fresh_seen, changed_seen] :
       {std::pair{&gl_fresh, &gl_changed}, std::pair{&metal_fresh, &metal_changed}}) {
    CAPTURE(fresh_seen == &gl_fresh ? "GL" : "Metal");
    CHECK(fresh_seen->draws == 1);
    CHECK(changed_seen->draws == 1);
    // Each marker shows its last image's colour.
    for (int i = 0; i < kCount; ++i) {
      CAPTURE(i);
      int marked = 0;
      for (int y = 0; y < kSceneSize; ++y) {
        for (int x = 0; x < kSceneSize; ++x) {
          marked +=
              Rgb(changed_seen->pixels, x, y) == std::vector<int>{60 * i, 255, 8 * (kChanges - 1)};
        }
      }
      CHECK(marked > 0);
    }
    CHECK(changed_seen->pixels.rgba == fresh_seen->pixels.rgba);
  }
}

namespace busy {

// 10,000 markers of one image, spread over the view.
constexpr int kMarkers = 10000;

platform::corelocation::LocationCoordinate2D Spot(int i) {
  return At(8 + (i % 100) * 2.4, 8 + (i / 100) * 2.4);
}

// Adds the markers of `icon` at their spots; returns their ids in spot order.
std::vector<uint64_t> AddMarkers(Rig& rig, const std::shared_ptr<platform::uikit::Image>& icon) {
  std::vector<uint64_t> ids;
  for (int i = 0; i < kMarkers; ++i) {
    ids.push_back(rig.provider->updateSticker(Style(icon, false, 0, 0), Spot(i), 0));
  }
  return ids;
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
      const std::vector<uint64_t> ids = AddMarkers(rig, icon);
      for (int frame = 0; frame < 3; ++frame) rig.Frame();
      seen->steady = rig.Frame();
      rig.provider->updateSticker(Style(icon, false, 0, 0), At(100, 100), ids[5050]);
      seen->moved = rig.Frame();
      // Metal brings the move into its other two copies of the run's streams.
      for (int frame = 0; frame < 2; ++frame) rig.Frame();
      // A pan moves every marker on screen and leaves every run vertex as it is: the camera
      // reaches the runs as uniforms.
      Pan(rig, 3, 2);
      seen->panned = rig.Frame();
    };
  };
  Seen gl, metal;
  DrawGL(busy(&gl));
  DrawMetal(busy(&metal));
  for (const Seen* seen : {&gl, &metal}) {
    CAPTURE(seen == &gl ? "GL" : "Metal");
    // One draw for the markers of one texture.
    CHECK(seen->steady.draws >= 1);
    CHECK(seen->steady.draws <= 100);
    CHECK(seen->steady.vertices_uploaded == 0);
    CHECK(seen->moved.draws == seen->steady.draws);
    // The moved marker's quad, made for drawing it alone (GL), and its slot in the run.
    CHECK(seen->moved.vertices_uploaded >= 4);
    CHECK(seen->moved.vertices_uploaded <= 8);
    CHECK(seen->panned.draws == seen->steady.draws);
    CHECK(seen->panned.vertices_uploaded == 0);
    CHECK(seen->panned.bytes_uploaded == 0);
  }
}

// What reaches the driver when a busy run changes, as its upload calls count it: a marker moved
// along its row its 32-byte record, once (Metal: into the copy of the run's streams that each
// draw writes, the newest no frame still reads, so not once a copy), a turn of the map, which
// re-sorts the markers, the run's order, 4 bytes a marker at most (an index stream took 12 or
// 24).
TEST_CASE("a moved marker sends its record, and a turn the run's order") {
  struct Seen {
    uint64_t moved = 0;   // bytes, over the three frames after the move
    uint64_t turned = 0;  // bytes, the same for the turn
    uint32_t draws = 0;
  };
  const auto busy = [](Seen* seen) {
    return [seen](Rig& rig) {
      const auto icon = Solid(6, 6, 255, 0, 0);
      const std::vector<uint64_t> ids = AddMarkers(rig, icon);
      for (int frame = 0; frame < 6; ++frame) rig.Frame();
      const auto bytes_over = [&rig](const std::function<void()>& change) {
        const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
        change();
        for (int frame = 0; frame < 3; ++frame) rig.Frame();
        return (platform::gles::DriverUploadsSoFar() - before).bytes;
      };
      seen->moved = bytes_over([&] {
        // Along its row: its place in the draw order stays.
        rig.provider->updateSticker(Style(icon, false, 0, 0), At(129.2, 128), ids[5050]);
      });
      seen->turned = bytes_over([&] {
        auto* camera =
            static_cast<Camera*>(rig.renderer->RenderBinForPass(kKVTStickerPassID)->camera().get());
        camera->SetCameraPosition(camera->GetCameraPosition().PositionWithBearing(2.0));
      });
      seen->draws = rig.Frame().draws;
    };
  };
  Seen gl, metal;
  DrawGL(busy(&gl));
  DrawMetal(busy(&metal));
  for (const Seen* seen : {&gl, &metal}) {
    CAPTURE(seen == &gl ? "GL" : "Metal");
    CHECK(seen->draws == 1);
    // The executing Metal device counts only the bytes a write changed.
    CHECK(seen->moved > 0);
    CHECK(seen->moved <= 32);
    CHECK(seen->turned > 0);
    CHECK(seen->turned <= 4 * uint64_t{kMarkers});
  }
  CHECK(gl.moved == 32);
}

// Markers that the view's edge culls as the map pans, and that come back as it pans back, take
// back the slots they left with what the slots held: a swing to and fro sends the run's order
// (which markers draw), no marker's record.
TEST_CASE("markers culled by a pan and shown again by the pan back send no record") {
  struct Seen {
    size_t shown_east = 0, shown_west = 0;
    uint64_t records = 0;  // vertices the records stand for, over the swings after the first
    uint64_t bytes = 0;
  };
  const auto swing = [](Seen* seen) {
    return [seen](Rig& rig) {
      // A row from well past the culling's western edge (a view's width out) into the view.
      const auto icon = Solid(6, 6, 255, 0, 0);
      for (int i = 0; i < 500; ++i) {
        rig.provider->updateSticker(Style(icon, false, 0, 0), At(-300 + i, 128 + i % 7), 0);
      }
      for (int frame = 0; frame < 3; ++frame) rig.Frame();
      const auto shown = [&rig] {
        return static_cast<kvtcore::renderer::SortedRenderBin*>(
                   rig.renderer->RenderBinForPass(kKVTStickerPassID))
            ->size();
      };
      seen->shown_west = shown();
      // Each copy of a Metal run's streams meets both cameras in the first swings.
      for (int step = 0; step < 12; ++step) {
        Pan(rig, step % 2 == 0 ? 40 : -40, 0);
        const kvtcore::renderer::FrameStats stats = rig.Frame();
        if (step == 0) seen->shown_east = shown();
        if (step < 6) continue;
        seen->records += stats.vertices_uploaded;
        seen->bytes += stats.bytes_uploaded;
      }
    };
  };
  Seen gl, metal;
  DrawGL(swing(&gl));
  DrawMetal(swing(&metal));
  for (const Seen* seen : {&gl, &metal}) {
    CAPTURE(seen == &gl ? "GL" : "Metal");
    // The swing culls markers and shows them again.
    CHECK(seen->shown_east + 30 < seen->shown_west);
    CHECK(seen->records == 0);
    // The order goes, four bytes a marker at most.
    CHECK(seen->bytes > 0);
    CHECK(seen->bytes <= 6 * 4 * seen->shown_west);
  }
}

// Markers that a pan north brings in at the top of the view come first in the run's draw
// order (higher on the screen first), and those it takes out at the bottom last: each step
// sends their own quads of the order, not the quads of every marker behind them, which a run
// whose order shifts sends (4 bytes a marker shown, each step). The run's order then holds
// empty quads between its members; it draws what a run made afresh at the last camera draws,
// the markers, which overlap, one over the other as the order has them.
TEST_CASE("markers a pan brings in at the top of the view send their own quads of the order") {
  constexpr int kSteps = 16;
  struct Seen {
    size_t shown = 0;
    uint64_t bytes = 0;  // over the steps after the first 4
    uint32_t draws = 0;
    ScenePixels pixels;
  };
  const auto pan = [](Seen* seen, bool stepwise) {
    return [seen, stepwise](Rig& rig) {
      // Rows of markers three pixels apart, each four high, from well past the culling's
      // southern edge (a view's height out) to well past its northern one, in two colours by
      // row, so that a row drawn out of order shows.
      const auto red = Solid(4, 4, 255, 0, 0);
      const auto blue = Solid(4, 4, 0, 0, 255);
      for (int row = 0; row < 320; ++row) {
        for (int column = 0; column < 25; ++column) {
          rig.provider->updateSticker(Style(row % 2 == 0 ? red : blue, false, 0, 0),
                                      At(8 + column * 9.6, 560 - row * 3.02), 0);
        }
      }
      for (int frame = 0; frame < 3; ++frame) rig.Frame();
      seen->shown = static_cast<kvtcore::renderer::SortedRenderBin*>(
                        rig.renderer->RenderBinForPass(kKVTStickerPassID))
                        ->size();
      if (!stepwise) Pan(rig, 0, 4 * kSteps);
      for (int step = 0; step < kSteps; ++step) {
        if (stepwise) Pan(rig, 0, 4);
        const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
        seen->draws = rig.Frame().draws;
        if (step >= 4) seen->bytes += (platform::gles::DriverUploadsSoFar() - before).bytes;
      }
      seen->pixels = rig.pixels();
    };
  };
  Seen gl, metal, gl_afresh, metal_afresh;
  DrawGL(pan(&gl, true));
  DrawMetal(pan(&metal, true));
  DrawGL(pan(&gl_afresh, false));
  DrawMetal(pan(&metal_afresh, false));
  for (const auto& [seen, afresh] :
       {std::pair{&gl, &gl_afresh}, std::pair{&metal, &metal_afresh}}) {
    CAPTURE(seen == &gl ? "GL" : "Metal");
    CAPTURE(seen->shown);
    CAPTURE(seen->bytes);
    CHECK(seen->draws == 1);
    CHECK(seen->shown > 1000);
    // A run laid out again now and then, with room at its front, for the markers to come.
    CHECK(seen->bytes > 0);
    CHECK(seen->bytes * 4 <= (kSteps - 4) * 4 * seen->shown);
    int red = 0, blue = 0;
    for (int y = 0; y < kSceneSize; ++y) {
      for (int x = 0; x < kSceneSize; ++x) {
        red += Rgb(seen->pixels, x, y) == std::vector<int>{255, 0, 0};
        blue += Rgb(seen->pixels, x, y) == std::vector<int>{0, 0, 255};
      }
    }
    CHECK(red > 1000);
    CHECK(blue > 1000);
    CHECK(seen->pixels.rgba == afresh->pixels.rgba);
  }
}

// A run's buffers are made to fit its first members and grow by half again: the first
// newcomer past them sends the whole run again (GL), those after it only their own quads.
TEST_CASE("a run made to fit its first markers grows by half again as more come") {
  constexpr int kFirst = 200;
  // Apart on whole pixels, so that each shows all of its 6 x 6.
  const auto place = [](int i) { return At(20 + (i % 20) * 11, 20 + (i / 20) * 11); };
  struct Seen {
    kvtcore::renderer::FrameStats first_newcomer;
    kvtcore::renderer::FrameStats second_newcomer;
    int marked = 0;  // pixels of the marker colour once all are drawn
  };
  const auto growing = [&place](Seen* seen) {
    return [&place, seen](Rig& rig) {
      const auto icon = Solid(6, 6, 0, 255, 0);
      for (int i = 0; i < kFirst; ++i) {
        rig.provider->updateSticker(Style(icon, false, 0, 0), place(i), 0);
      }
      for (int frame = 0; frame < 3; ++frame) rig.Frame();
      rig.provider->updateSticker(Style(icon, false, 0, 0), place(kFirst), 0);
      seen->first_newcomer = rig.Frame();
      rig.provider->updateSticker(Style(icon, false, 0, 0), place(kFirst + 1), 0);
      seen->second_newcomer = rig.Frame();
      for (int frame = 0; frame < 2; ++frame) rig.Frame();
      const ScenePixels pixels = rig.pixels();
      for (int y = 0; y < kSceneSize; ++y) {
        for (int x = 0; x < kSceneSize; ++x) {
          seen->marked += Rgb(pixels, x, y) == std::vector<int>{0, 255, 0};
        }
      }
    };
  };
  Seen gl, metal;
  DrawGL(growing(&gl));
  DrawMetal(growing(&metal));
  for (const Seen* seen : {&gl, &metal}) {
    CAPTURE(seen == &gl ? "GL" : "Metal");
    CHECK(seen->first_newcomer.draws == 1);
    CHECK(seen->second_newcomer.draws == 1);
    // Every marker shows whole: 6 x 6 pixels each.
    CHECK(seen->marked == (kFirst + 2) * 36);
  }
  CHECK(gl.first_newcomer.vertices_uploaded == 4 * uint64_t{kFirst + 1});
  CHECK(gl.second_newcomer.vertices_uploaded == 4);
}

// A host that adds far more markers than 16-bit indices reach: the run's index stream widens
// to 32 bits and all of them draw with one call, and every marker's quad reaches the device
// once, into its slot in the run (a sprite makes a quad of its own only to draw alone): on Metal
// into the copy of the run's streams each draw writes, the newest that no frame still reads.
TEST_CASE("100,000 markers draw in one run, none left out") {
  constexpr int kMany = 100000;
  constexpr uint32_t kRuns = 1;
  struct Seen {
    uint64_t vertices_uploaded = 0;  // until the steady frame
    kvtcore::renderer::FrameStats drawn;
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
      for (int frame = 0; frame < 6; ++frame) {
        const kvtcore::renderer::FrameStats stats = rig.Frame();
        seen->vertices_uploaded += stats.vertices_uploaded;
        if (frame == 3) seen->drawn = stats;
      }
      // A pan leaves every quad where it is.
      Pan(rig, 1, 1);
      seen->steady = rig.Frame();
    };
  };
  Seen gl, metal;
  const ScenePixels gl_pixels = DrawGL(many(&gl));
  const ScenePixels metal_pixels = DrawMetal(many(&metal));
  for (const Seen* seen : {&gl, &metal}) {
    CAPTURE(seen == &gl ? "GL" : "Metal");
    CHECK(seen->drawn.draws == kRuns);
    CHECK(seen->vertices_uploaded == 4 * uint64_t{kMany});
    CHECK(seen->steady.draws == kRuns);
    CHECK(seen->steady.vertices_uploaded == 0);
    // The markers overlap into one blue square, drawn through a run's order of more slots than
    // 16-bit entries can name: a quad that named the wrong marker, or none, would leave a gap.
    const ScenePixels& pixels = seen == &gl ? gl_pixels : metal_pixels;
    int gaps = 0;
    for (int y = 12; y < 244; ++y) {
      for (int x = 12; x < 244; ++x) gaps += Rgb(pixels, x, y) != std::vector<int>{0, 0, 255};
    }
    CHECK(gaps == 0);
  }
}

// A host that clears its markers: what the markers held goes back once a large removal or the
// memory warning has run, the marker images' atlases with it; one marker gone alone keeps them.
TEST_CASE("markers removed by the thousand, or the memory warning, give back their atlases") {
  struct Seen {
    size_t atlases_drawn = 0;               // with 1,200 markers of their own images
    size_t atlases_cleared = 0;             // once all of them are removed
    size_t bin_room_cleared = 0;            // the marker bin's room then
    size_t atlases_after_one = 0;           // one marker of three removed, then the other two
    size_t atlases_warned = 0;              // and the memory warning
    kvtcore::renderer::FrameStats redrawn;  // three new markers after all that
    unsigned gl_error = 0;                  // GL's error once they drew
  };
  Seen seen;
  DrawGL([&seen](Rig& rig) {
    auto* pool = rig.gl_user_cache->pool().get();
    auto& bin = *dynamic_cast<kvtcore::renderer::SortedRenderBin*>(
        rig.renderer->RenderBinForPass(kKVTStickerPassID));
    std::vector<uint64_t> ids;
    for (int i = 0; i < 1200; ++i) {
      ids.push_back(rig.provider->updateSticker(Style(Solid(16, 24, 255, i % 256, 0), false, 0, 0),
                                                Spot(i), 0));
    }
    for (int frame = 0; frame < 3; ++frame) rig.Frame();
    seen.atlases_drawn = pool->AtlasCount();
    for (const uint64_t id : ids) rig.provider->removeStickerWithID(id);
    for (int frame = 0; frame < 4; ++frame) rig.Frame();
    seen.atlases_cleared = pool->AtlasCount();
    seen.bin_room_cleared = bin.room();

    ids.clear();
    for (int i = 0; i < 3; ++i) {
      ids.push_back(
          rig.provider->updateSticker(Style(Solid(8, 8, 0, 0, 255), false, 0, 0), Spot(i), 0));
    }
    for (int frame = 0; frame < 3; ++frame) rig.Frame();
    for (const uint64_t id : ids) rig.provider->removeStickerWithID(id);
    for (int frame = 0; frame < 4; ++frame) rig.Frame();
    seen.atlases_after_one = pool->AtlasCount();
    platform::foundation::NotificationCenter::defaultCenter()->postNotification(
        platform::uikit::kApplicationDidReceiveMemoryWarningNotification);
    for (int frame = 0; frame < 2; ++frame) rig.Frame();
    seen.atlases_warned = pool->AtlasCount();

    for (int i = 0; i < 3; ++i) {
      rig.provider->updateSticker(Style(Solid(8, 8, 0, 255, 0), false, 0, 0), At(64 + 40 * i, 64),
                                  0);
    }
    for (int frame = 0; frame < 3; ++frame) rig.Frame();
    seen.redrawn = rig.Frame();
    seen.gl_error = kvtcore::renderer::gl::Api().GetError();
  });
  // 1,200 regions of 18 x 26 pixels fill more than one atlas of 512 x 512.
  CHECK(seen.atlases_drawn >= 2);
  CHECK(seen.atlases_cleared == 0);
  CHECK(seen.bin_room_cleared < 100);
  // Three markers removed are no large removal: their atlas waits for the memory warning.
  CHECK(seen.atlases_after_one == 1);
  CHECK(seen.atlases_warned == 0);
  // Markers added afterwards draw again, in one run, with no GL error.
  CHECK(seen.redrawn.draws == 1);
  CHECK(seen.gl_error == GL_NO_ERROR);
}

// A host's pins of one image hold one element between them; the element, and with it the
// image's icon, goes with the last marker that shows it.
TEST_CASE("GL markers of one image share its element, which leaves with the last of them") {
  struct Seen {
    bool shared = false;      // the two markers of one image
    bool apart = false;       // a marker of another image
    size_t icons_drawn = 0;   // the user cache's icons with the three markers
    size_t icons_after = 0;   // after the two of one image are removed
    bool other_kept = false;  // the other marker still shows its own element
  };
  Seen seen;
  DrawGL([&seen](Rig& rig) {
    auto* cache = dynamic_cast<kvtcore::vector::UserTextureCache*>(rig.gl_user_cache);
    REQUIRE(cache != nullptr);
    const auto pin = Solid(16, 24, 255, 0, 0);
    const uint64_t a = rig.provider->updateSticker(Style(pin, false, 0, 0), At(64, 64), 0);
    const uint64_t other =
        rig.provider->updateSticker(Style(Solid(8, 8, 0, 0, 255), false, 0, 0), At(96, 64), 0);
    const uint64_t b = rig.provider->updateSticker(Style(pin, false, 0, 0), At(128, 64), 0);
    for (int frame = 0; frame < 2; ++frame) rig.Frame();
    const auto& stickers = rig.provider->behavior()->stickers();
    const auto element = [&](uint64_t id) { return stickers.find(id)->second->element().get(); };
    seen.shared = element(a) == element(b);
    seen.apart = element(other) != element(a);
    seen.icons_drawn = cache->IconCount();
    const auto* other_element = element(other);
    rig.provider->removeStickerWithID(a);
    rig.provider->removeStickerWithID(b);
    for (int frame = 0; frame < 3; ++frame) rig.Frame();
    seen.icons_after = cache->IconCount();
    seen.other_kept = element(other) == other_element;
  });
  CHECK(seen.shared);
  CHECK(seen.apart);
  CHECK(seen.icons_drawn == 2);
  CHECK(seen.icons_after == 1);
  CHECK(seen.other_kept);
}

}  // namespace busy

}  // namespace sticker_golden_test
