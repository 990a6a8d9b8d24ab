#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/markup/gl_overlay_scene_test_util.h"
#include "Vector/my_location/KVTMyLocationEntityProviderImpl.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/path.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/camera_position.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace my_location_golden_test {

namespace cg = platform::coregraphics;
using kvt_vector_metal_frame_testing::Rgb;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;

const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;
constexpr kvtcore::renderer::KVTPassID kUnderlayPass = 34;
constexpr kvtcore::renderer::KVTPassID kSpritePass = 38;
// At zoom 16 one scene pixel is 64 world units; the dot sits at the scene's centre.
constexpr float kZoom = 16;
const Point2D kHere(0, 0);
// 150 m at the equator: a circle of about 63 pixels' radius around the dot.
constexpr double kAccuracyMeters = 150;
constexpr double kHeadingDegrees = 60;

std::shared_ptr<const cg::Color> Rgba(double r, double g, double b, double a = 1) {
  return cg::Color::create(cg::ColorSpace::deviceRGB(), {r, g, b, a});
}

// A transparent square image with `draw` painted on it (y down, as the image's rows).
std::shared_ptr<const cg::Image> Icon(int side,
                                      const std::function<void(cg::BitmapContext&)>& draw) {
  auto context = cg::BitmapContext::create(
      nullptr, side, side, 8, static_cast<size_t>(side) * 4, cg::ColorSpace::deviceRGB(),
      cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(context != nullptr);
  draw(*context);
  return context->createImage();
}

// The blue dot: a white disc with a blue centre, 32 pixels across.
std::shared_ptr<const cg::Image> Dot() {
  return Icon(32, [](cg::BitmapContext& c) {
    auto rim = cg::Path::create();
    rim->addArc(nullptr, {16, 16}, 15, 0, 2 * std::numbers::pi, false);
    c.fillPath(*rim, cg::PathFillRule::kWinding, *Rgba(1, 1, 1));
    auto centre = cg::Path::create();
    centre->addArc(nullptr, {16, 16}, 11, 0, 2 * std::numbers::pi, false);
    c.fillPath(*centre, cg::PathFillRule::kWinding, *Rgba(0.1, 0.45, 0.95));
  });
}

// A triangle pointing up (north before the heading turns it), filling its square.
std::shared_ptr<const cg::Image> Triangle(int side, double r, double g, double b) {
  return Icon(side, [=](cg::BitmapContext& c) {
    auto path = cg::Path::create();
    path->moveToPoint(nullptr, {side / 2.0, 0});
    path->addLineToPoint(nullptr, {static_cast<double>(side), static_cast<double>(side)});
    path->addLineToPoint(nullptr, {0, static_cast<double>(side)});
    path->closeSubpath();
    c.fillPath(*path, cg::PathFillRule::kWinding, *Rgba(r, g, b));
  });
}

// The sprites of a blue dot with a heading: the arrow's image is twice the pointer's width, so
// an arrow sized by its own image draws twice as large as one sized by the pointer.
struct Icons {
  std::shared_ptr<const cg::Image> dot = Dot();
  std::shared_ptr<const cg::Image> pointer = Triangle(32, 0.1, 0.45, 0.95);
  std::shared_ptr<const cg::Image> arrow = Triangle(64, 0.95, 0.3, 0.1);
  template <typename Add>
  void AddTo(const Add& add) const {
    add("KVTSpritesBlue_dot_off", dot);
    add("KVTSpritesDirection_pointer", pointer);
    add("KVTSpritesArrow", arrow);
  }
};

// As the map view's: both passes draw in the order their entities were added, so the accuracy
// circle's fill lies under its outline.
std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> Bins() {
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(kUnderlayPass));
  bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(kSpritePass));
  return bins;
}

reffed_ptr<Camera> MakeCamera(reffed_ptr<kvtcore::renderer::RenderTarget> target) {
  const CameraPosition position(kHere, kZoom, 0, 0, 0, 0, 0.5235987901687622, 0, 0);
  return reffed_ptr<Camera>(
      new Camera(std::move(target), position,
                 std::vector<kvtcore::renderer::KVTPassID>{kUnderlayPass, kSpritePass}),
      kAdoptReference);
}

// The dot with a calibrated heading and its accuracy circle, after the frames that bring the
// settings to the behaviour and draw them.
void ShowDot(KVTMyLocationEntityProviderImpl& provider, const std::function<void()>& frame) {
  provider.setEnabled(true);
  provider.setLocation(kHere, kAccuracyMeters, kHeadingDegrees, 5, true);
  for (int i = 0; i < 3; ++i) frame();
}

ScenePixels DrawGL(const Icons& icons) {
  kvt_vector_gl_scene_testing::GLOverlayScene scene;
  icons.AddTo([&](const char* key, const std::shared_ptr<const cg::Image>& image) {
    REQUIRE(scene.atlases->icon_cache()->AddIconForKey(key, image, 1) != nullptr);
  });
  kvtcore::renderer::EntityRenderer renderer(nullptr, nullptr, false, Bins());
  auto camera = MakeCamera(scene.target);
  renderer.AddCamera(camera);
  scene.atlases->AddBehaviors(&renderer);
  auto provider = KVTMyLocationEntityProviderImpl::initWithNavMapColors2Enabled(false);
  provider->didCreateRenderer(&renderer, scene.resources, camera);
  ShowDot(*provider, [&] { renderer.Draw(true, false); });
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  scene.target->SnapshotToMemory(bottom_up.data());
  provider->willDestroyRenderer(&renderer);
  renderer.Draw(true, false);
  scene.atlases->RemoveBehaviors();
  return kvtcore::renderer::testing::FlipRows(bottom_up);
}

ScenePixels DrawMetal(const Icons& icons) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  auto* cache = resources->sharedResources()->metalVectorResources()->iconTextureCache();
  icons.AddTo([&](const char* key, const std::shared_ptr<const cg::Image>& image) {
    REQUIRE(cache->AddElementForKey(key, 1, image, false, 1) != nullptr);
  });
  cache->UpdateOnGPUIfNeeded();
  const auto& shared = resources->sharedResources()->metalResources();
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  kvtcore::renderer::EntityRenderer renderer(command_buffer, nullptr, false, Bins());
  auto camera = MakeCamera(target);
  renderer.AddCamera(camera);
  auto provider = KVTMyLocationEntityProviderImpl::initWithNavMapColors2Enabled(false);
  provider->didCreateRenderer(&renderer, resources, camera);
  ShowDot(*provider, [&] {
    renderer.Draw(true, false);
    command_buffer->waitUntilCompleted();
  });
  ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  provider->willDestroyRenderer(&renderer);
  return pixels;
}

TEST_CASE("the blue dot draws with its heading arrow and accuracy circle on GL and Metal") {
  const Icons icons;
  const ScenePixels gl = DrawGL(icons);
  const ScenePixels metal = DrawMetal(icons);
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/my_location_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/my_location_metal.png");

  // The arrow's tip lies 0.66 of the dot's width out along the heading plus half its own
  // height: with 0.32 of the 32-pixel pointer it ends about 26 pixels from the centre, where an
  // arrow sized by its 64-pixel image would reach about 32.
  const double c = kSceneSize / 2.0;
  const double sin_h = std::sin(kHeadingDegrees * std::numbers::pi / 180);
  const double cos_h = std::cos(kHeadingDegrees * std::numbers::pi / 180);
  auto along = [&](double distance) {
    return std::pair<int, int>{static_cast<int>(std::lround(c + distance * sin_h)),
                               static_cast<int>(std::lround(c - distance * cos_h))};
  };
  const auto rim = along(12);
  const auto arrow = along(21.1);
  const auto past_arrow = along(29);
  const auto circle = along(45);
  const auto beyond = along(80);
  struct Case {
    const char* what;
    int x;
    int y;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"the dot's blue centre", static_cast<int>(c), static_cast<int>(c), {26, 115, 242}},
      {"the dot's white rim", rim.first, rim.second, {255, 255, 255}},
      {"the arrow on the heading", arrow.first, arrow.second, {242, 77, 26}},
      {"past the arrow's tip: the accuracy circle",
       past_arrow.first,
       past_arrow.second,
       {69, 121, 170}},
      {"inside the accuracy circle", circle.first, circle.second, {69, 121, 170}},
      {"outside the circle: the background", beyond.first, beyond.second, {51, 102, 153}},
  };
  for (const Case& k : cases) {
    CAPTURE(std::string(k.what));
    for (const ScenePixels* pixels : {&gl, &metal}) {
      CAPTURE(std::string(pixels == &gl ? "GL" : "Metal"));
      const std::vector<int> p = Rgb(*pixels, k.x, k.y);
      CAPTURE(p[0]);
      CAPTURE(p[1]);
      CAPTURE(p[2]);
      for (int i = 0; i < 3; ++i) CHECK(std::abs(p[i] - k.expected[i]) <= 4);
    }
  }
}

}  // namespace my_location_golden_test
