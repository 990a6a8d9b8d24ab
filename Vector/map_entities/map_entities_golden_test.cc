/*
 * Renders one fixed map scene, a location dot and an info window, through a GL renderer and a
 * Metal one, and checks both results. Test images are computed pixel by pixel and put in each
 * backend's icon cache under the same keys before anything draws. A shared scene object then
 * attaches the entity providers to the renderer, and three frames are drawn with a layout pass
 * after each, since later frames depend on what earlier ones hosted and packed. Pixels are read
 * back before the providers are detached, then compared with one golden image per backend and with
 * a few expected colours.
 */
#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/Metal/metal_user_texture_cache.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/map_entities/KVTBubbleEntityProvider.h"
#include "Vector/markup/gl_overlay_scene_test_util.h"
#include "Vector/my_location/KVTMyLocationEntityProviderImpl.h"
#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/color.h"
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
#include "renderer/ordered_render_bin.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace map_entities_golden_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;

const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;

// Zoom 16 on the equator: one pixel is 64 world units, about 2.4 metres.
constexpr float kZoom = 16;
// Tied to kZoom: a zoom level up halves the world units in a pixel, so zoom 17 would need 32 here.
constexpr int32_t kPixel = 64;

// The world point at scene pixel (x, y), y down, the scene centred on (0, 0).
Point2D At(double x, double y) {
  // With a 256-pixel scene, At(128, 110) gives (0, 18 * 64) = (0, 1152) and At(128, 180) gives (0,
  // -3328): world y grows upwards, so the y subtraction is the other way round.
  return Point2D(static_cast<int32_t>((x - kSceneSize / 2.0) * kPixel),
                 static_cast<int32_t>((kSceneSize / 2.0 - y) * kPixel));
}

using PixelFunction = std::function<std::array<uint8_t, 4>(double x, double y)>;

// A premultiplied RGBA image of `size` pixels, each pixel's centre given to `pixel`.
std::shared_ptr<const platform::coregraphics::Image> Draw(int width, int height,
                                                          const PixelFunction& pixel) {
  // Rows go in from the top with no padding, which is what the width * 4 bytes per row passed
  // below promises. The colours used in this test have alpha 0 or 255, so their premultiplied and
  // plain values are the same.
  std::string bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (uint8_t b : pixel(x + 0.5, y + 0.5)) bytes += static_cast<char>(b);
    }
  }
  return platform::coregraphics::Image::create(
      width, height, 8, 32, width * 4, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast),
      platform::foundation::Data::create(std::move(bytes)));
}

// The blue dot: a blue disc in a white ring, 24 pixels across.
std::shared_ptr<const platform::coregraphics::Image> Dot() {
  return Draw(24, 24, [](double x, double y) -> std::array<uint8_t, 4> {
    // Samples are taken at pixel centres, so the disc is symmetric about (12, 12), a corner shared
    // by four pixels. The pixel at (11.5, 11.5) is about 0.7 away and comes out blue.
    const double d = std::hypot(x - 12, y - 12);
    if (d > 11) return {0, 0, 0, 0};
    if (d > 8) return {255, 255, 255, 255};
    return {20, 110, 240, 255};
  });
}

// The heading arrow: a dark triangle pointing up (north before the turn).
std::shared_ptr<const platform::coregraphics::Image> Arrow() {
  return Draw(16, 16, [](double x, double y) -> std::array<uint8_t, 4> {
    // The triangle widens downwards: the top row (y = 0.5) has no pixel inside, the next (y = 1.5)
    // has the two at x = 7.5 and 8.5, and the bottom row (y = 15.5) has all 16.
    const bool inside = std::abs(x - 8) <= y / 2;
    return inside ? std::array<uint8_t, 4>{10, 40, 120, 255} : std::array<uint8_t, 4>{0, 0, 0, 0};
  });
}

// The heading pointer, which a calibrated heading swaps for the arrow: only its width shows, as
// the arrow is sized from it.
std::shared_ptr<const platform::coregraphics::Image> Pointer() {
  return Draw(16, 16, [](double x, double y) -> std::array<uint8_t, 4> {
    const bool inside = std::abs(x - 8) <= y / 2;
    return inside ? std::array<uint8_t, 4>{120, 160, 230, 255} : std::array<uint8_t, 4>{0, 0, 0, 0};
  });
}

// The info window: an orange panel with a green square on its left, 80 x 40 points.
std::shared_ptr<platform::uikit::View> InfoWindow() {
  auto view = platform::uikit::View::initWithFrame({{0, 0}, {80, 40}});
  view->setBackgroundColor(platform::uikit::Color::colorWithRed(1, 0.6, 0.1, 1));
  // In the window's own points the square covers 6 to 34 both ways, leaving an orange margin and
  // the whole right side for the colour checks to sample.
  auto square = platform::uikit::View::initWithFrame({{6, 6}, {28, 28}});
  square->setBackgroundColor(platform::uikit::Color::colorWithRed(0.1, 0.7, 0.2, 1));
  view->addSubview(square);
  return view;
}

// The scene: the dot at (128, 180) heading 45 degrees (calibrated: the arrow) inside its
// accuracy circle of 100 metres; a marker 20 x 30 points at (128, 110) whose info window
// stands on its top.
struct Scene {
  // Declared before the bubble provider because members are initialised in declaration order and
  // the provider is built from this host.
  std::shared_ptr<KVTOffscreenEntitiesHostView> host = KVTOffscreenEntitiesHostView::init();
  std::shared_ptr<KVTBubbleEntityProvider> bubble =
      KVTBubbleEntityProvider::initWithOffscreenHost(host);
  std::shared_ptr<KVTMyLocationEntityProviderImpl> dot =
      KVTMyLocationEntityProviderImpl::initWithNavMapColors2Enabled(false);
  reffed_ptr<Camera> camera;

  Scene() {
    dot->setEnabled(true);
    const Point2D marker = At(128, 110);
    // The marker's bottom centre stands on its position and the window is held at its top centre.
    // The bubble takes latitude and longitude, whereas the dot takes a world point.
    bubble->setBubbleView(
        InfoWindow(),
        KVTStickerDrawStyle::initWithView(platform::uikit::View::initWithFrame({{0, 0}, {20, 30}}),
                                          {0.5, 1}, {0.5, 0}, 0, false, false, false, 0, 0, 1),
        {marker.latitude(), marker.longitude()}, "", "");
  }

  // Call once the icons are in the caches and before the first frame. The host is told of the
  // renderer ahead of the bubble that was built on it, and Detach goes through the three in the
  // opposite order.
  void Attach(kvtcore::renderer::EntityRenderer& renderer,
              const std::shared_ptr<KVTEntityResources>& resources,
              reffed_ptr<kvtcore::renderer::RenderTarget> target) {
    camera = reffed_ptr<Camera>(
        new Camera(std::move(target),
                   CameraPosition(At(128, 128), kZoom, 0, 0, 0, 0, 0.5235987901687622, 0, 0),
                   std::vector<kvtcore::renderer::KVTPassID>{34, 38, 44}),
        kAdoptReference);
    renderer.AddCamera(camera);
    host->didCreateRenderer(&renderer, resources, camera);
    dot->didCreateRenderer(&renderer, resources, camera);
    bubble->didCreateRenderer(&renderer, resources, camera);
    // At about 2.4 metres a pixel the 100 metre circle reaches some 42 pixels from (128, 180), up
    // to about y 138, so it stays clear of the info window and the background probe.
    dot->setLocation(At(128, 180), 100, 45, 5, true);
  }
  void Detach(kvtcore::renderer::EntityRenderer& renderer) {
    bubble->willDestroyRenderer(&renderer);
    dot->willDestroyRenderer(&renderer);
    host->willDestroyRenderer(&renderer);
  }
};

std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> Bins() {
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  // The same three passes, in the same order, as the camera lists in Scene::Attach; keep the two
  // lists in step.
  bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(
      std::vector<kvtcore::renderer::KVTPassID>{34, 38, 44}));
  return bins;
}

ScenePixels DrawGL() {
  // Declared first so that it is destroyed last: the atlases, resources and target below are
  // references into it.
  kvt_vector_gl_scene_testing::GLOverlayScene gl_scene;
  const auto& atlases = gl_scene.atlases;
  const auto& resources = gl_scene.resources;
  const auto& target = gl_scene.target;
  atlases->icon_cache()->AddIconForKey("KVTSpritesBlue_dot_off", Dot(), 1);
  atlases->icon_cache()->AddIconForKey("KVTSpritesArrow", Arrow(), 1);
  atlases->icon_cache()->AddIconForKey("KVTSpritesDirection_pointer", Pointer(), 1);
  kvtcore::renderer::EntityRenderer renderer(nullptr, nullptr, false, Bins());
  atlases->AddBehaviors(&renderer);
  Scene scene;
  scene.Attach(renderer, resources, target);
  // The first frame hosts the info window, the layout packs it, the second frame's snapshot
  // has it; the third draws with every atlas uploaded.
  for (int frame = 0; frame < 3; ++frame) {
    REQUIRE(renderer.Draw(true, false));
    scene.host->layoutIfNeeded();
  }
  // Four bytes a pixel, copied out before Detach so that the teardown draw below can't change the
  // result.
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  target->SnapshotToMemory(bottom_up.data());
  scene.Detach(renderer);
  renderer.Draw(true, false);
  atlases->RemoveBehaviors();
  // The GL snapshot starts at the bottom row; the flip gives the y-down layout that the checks
  // index.
  return kvtcore::renderer::testing::FlipRows(bottom_up);
}

ScenePixels DrawMetal() {
  // Held for the whole function, so the resource directory stays in place while the entity
  // resources are made and the frames are drawn.
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  const auto vector_resources = resources->sharedResources()->metalVectorResources();
  vector_resources->iconTextureCache()->AddElementForKey("KVTSpritesBlue_dot_off", 1, Dot(), false,
                                                         1);
  vector_resources->iconTextureCache()->AddElementForKey("KVTSpritesArrow", 1, Arrow(), false, 1);
  vector_resources->iconTextureCache()->AddElementForKey("KVTSpritesDirection_pointer", 1,
                                                         Pointer(), false, 1);
  const auto& shared = resources->sharedResources()->metalResources();
  // The target and the renderer share this one command buffer, so waiting on it in the loop covers
  // the scene's drawing.
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  kvtcore::renderer::EntityRenderer renderer(command_buffer, nullptr, false, Bins());
  Scene scene;
  scene.Attach(renderer, resources, target);
  for (int frame = 0; frame < 3; ++frame) {
    REQUIRE(renderer.Draw(true, false));
    // The GPU runs asynchronously. Waiting here finishes a frame before the atlases are updated
    // for the next one, and finishes the last frame before its pixels are read.
    command_buffer->waitUntilCompleted();
    scene.host->layoutIfNeeded();
    // As the view's upload behaviour would: the atlases reach the GPU between frames.
    vector_resources->iconTextureCache()->UpdateOnGPUIfNeeded();
    vector_resources->userTextureCache()->UpdateOnGPUIfNeeded();
  }
  ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  scene.Detach(renderer);
  return pixels;
}

using kvt_vector_metal_frame_testing::Rgb;

TEST_CASE("the my-location dot and an info window draw their golden frames on GL and Metal") {
  const ScenePixels gl = DrawGL();
  const ScenePixels metal = DrawMetal();
  // Each backend has its own golden image, so the two need not match each other to the pixel. The
  // colour checks below hold both to the same values, whatever the golden images contain.
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/map_entities_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/map_entities_metal.png");
  for (const ScenePixels* pixels : {&gl, &metal}) {
    // The dot's blue centre; the info window's orange right side and green square, standing
    // on the marker's top 30 points above (128, 110): its bottom at y 80, 40 high.
    CHECK(Rgb(*pixels, 128, 180) == std::vector<int>{20, 110, 240});
    // The window is centred on x 128, so it spans x 88 to 168 and y 40 to 80, with its square at x
    // 94 to 122 and y 46 to 74. Its colour components are scaled by 255 and rounded: 0.6 gives 153
    // and 0.1 gives 25.5, hence 26.
    CHECK(Rgb(*pixels, 150, 60) == std::vector<int>{255, 153, 26});
    CHECK(Rgb(*pixels, 108, 60) == std::vector<int>{26, 179, 51});
    // Background well away from everything.
    CHECK(Rgb(*pixels, 10, 10) == std::vector<int>{51, 102, 153});
  }
}

}  // namespace map_entities_golden_test
