// A few coloured and textured areas of one tile, seen straight down at the tile's own zoom, on
// the GL back end into a framebuffer and on the executing Metal device, compared with the golden
// images data/golden/vector/areas_gl.png and areas_metal.png (256 x 256 RGBA, top row first;
// rewritten only when KVT_UPDATE_GOLDENS=1) within 2 per channel. GL draws no textures, so the
// back ends are compared where both draw plain colour: there they agree within 1.

#include "Vector/areas/area_group.h"
#include "Vector/areas/area_group_test_util.h"
#include "Vector/base/kit_images_test_util.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/icons/icon_images_test_util.h"
#include "Vector/icons/in_process_resource_manager_test_util.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "platform/gles/display.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/vector/camera.h"
#include "tiles/KVTServerResource.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <vector>

namespace area_golden_test {

using namespace kvtcore::vector;
using kvt_area_testing::AreaStyleFixture;
using kvt_area_testing::Rect;
using kvt_building_testing::At;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;

const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;
// A pass of the renderer's default bins, drawn in the order entities were added.
constexpr kvtcore::renderer::KVTPassID kPass = 1;
const std::string kBricks = "https://textures.test/bricks.png";

std::shared_ptr<const KVTTileCoords> Tile() {
  return KVTTileCoords::initWithZoom(15, 9, 12);
}

// Bricks of 64 x 32 pixels: a mortar line along the top and the left edge, drawn into the atlas
// at a quarter of the screen scale (16 x 8 texels).
std::shared_ptr<platform::uikit::Image> Bricks() {
  return kvt_icon_test_images::MakeImage(64, 32, [](int x, int y) -> kvt_icon_test_images::Pixel {
    if (x < 8 || y < 8) return {200, 200, 200, 255};
    return {160, 40, 20, 255};
  });
}

const std::vector<AreaStyleFixture> kStyles = {
    {.fills = {0xFF3366CC}},
    {.fills = {0x80FF8000}},
    {.fills = {0xFFFFFFFF},
     .texture = kvt_area_testing::AreaTextureFixture{.url = kBricks, .offset_mode = 2}},
    {.fills = {0xFF80C0FF},
     .texture = kvt_area_testing::AreaTextureFixture{.url = kBricks, .blend_mode = 1}},
    {.fills = {0xFF20A020}},
};

std::vector<std::shared_ptr<KVTArea>> Areas() {
  const auto tile = Tile();
  return {Rect(*tile, 0.05, 0.55, 0.45, 0.95, 0), Rect(*tile, 0.30, 0.30, 0.70, 0.70, 1),
          Rect(*tile, 0.55, 0.55, 0.95, 0.95, 2), Rect(*tile, 0.05, 0.05, 0.45, 0.45, 3),
          Rect(*tile, 0.55, 0.05, 0.95, 0.45, 4)};
}

reffed_ptr<Camera> TopDown(reffed_ptr<kvtcore::renderer::RenderTarget> target) {
  const CameraPosition position(At(*Tile(), 0.5, 0.5), 15.0f, 0, 0, 0, 0, 0.5235987901687622, 0, 0);
  return reffed_ptr<Camera>(
      new Camera(std::move(target), position, std::vector<kvtcore::renderer::KVTPassID>{kPass}),
      kAdoptReference);
}

reffed_ptr<AreaGroup> MakeGroup(const std::shared_ptr<KVTEntityResources>& resources,
                                const std::shared_ptr<KVTServerResourceSource>& manager) {
  return reffed_ptr<AreaGroup>(
      new AreaGroup(Tile(), Areas(), ZOrdering(0, 15, 0, 0, 0, 0),
                    std::make_shared<kvt_area_testing::AreaStyleTable>(kStyles), resources, manager,
                    kPass, nullptr, false),
      kAdoptReference);
}

ScenePixels DrawGL() {
  kvtcore::renderer::GLTestContext context;
  auto resources = kvt_building_testing::GLBuildingResources(context);
  reffed_ptr<kvtcore::renderer::FBORenderTarget> target(
      new kvtcore::renderer::FBORenderTarget(kSceneSize, kSceneSize, 1.0f, 1.0f), kAdoptReference);
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  // Fills of one plane lie at one depth and draw in their order, as on Metal (no depth state).
  target->set_depth_test_enabled(false);
  EntityRenderer renderer(nullptr, nullptr, true, {});
  auto camera = TopDown(target);
  renderer.AddCamera(camera);
  auto group = MakeGroup(resources, nullptr);
  group->AddEntitiesToRenderer(&renderer, nullptr, false);
  group->SetTransform(kvt_building_testing::TileTransform(*Tile(), *camera), camera);
  REQUIRE(renderer.Draw(true, false));
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  target->SnapshotToMemory(bottom_up.data());
  group->RemoveEntitiesFromRenderer(&renderer, nullptr);
  return kvtcore::renderer::testing::FlipRows(bottom_up);
}

ScenePixels DrawMetal() {
  auto resources =
      kvt_building_testing::MetalBuildingResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  // The bricks are cached, so that the fills are final when they are built.
  auto manager = std::make_shared<KVTInProcessResourceManager>();
  manager->Cache(KVTInProcessResourceManager::ImageResource(kBricks, Bricks()));
  auto group = MakeGroup(resources, manager);
  CHECK(group->placeholder_count() == 0);
  // What the shared resources' upload behaviour does at the start of a frame.
  resources->sharedResources()->metalVectorResources()->iconTextureCache()->UpdateOnGPUIfNeeded();
  return kvt_vector_metal_frame_testing::DrawMetalFrame(
      resources->sharedResources()->metalResources(),
      [&](reffed_ptr<kvtcore::renderer::RenderTarget> target) {
        auto camera = TopDown(std::move(target));
        group->SetTransform(kvt_building_testing::TileTransform(*Tile(), *camera), camera);
        return reffed_ptr<kvtcore::renderer::Camera3D>(camera);
      },
      *group);
}

// The pixel at tile units (u, v): north up, the tile filling the scene.
std::vector<int> PixelAt(const ScenePixels& pixels, double u, double v) {
  return pixels.At(static_cast<int>(u * kSceneSize), static_cast<int>((1 - v) * kSceneSize));
}

void CheckNear(const std::vector<int>& a, const std::vector<int>& b, int tolerance) {
  for (size_t i = 0; i < 3; ++i) CHECK(std::abs(a[i] - b[i]) <= tolerance);
}

TEST_CASE("coloured and textured areas draw their goldens, and colour alike on both back ends") {
  kvt_vector_testing::KitImages kit;
  const ScenePixels gl = DrawGL();
  const ScenePixels metal = DrawMetal();
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/areas_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/areas_metal.png");

  struct Case {
    const char* what;
    double u;
    double v;
    std::vector<int> expected;  // GL's colour
  };
  const Case cases[] = {
      {"opaque fill", 0.15, 0.85, {0x33, 0x66, 0xCC}},
      {"translucent fill over the opaque one", 0.40, 0.60, {0x99, 0x73, 0x66}},
      {"translucent fill over the background", 0.50, 0.50, {0x99, 0x73, 0x4D}},
      {"another opaque fill", 0.75, 0.25, {0x20, 0xA0, 0x20}},
      {"background", 0.50, 0.98, {51, 102, 153}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CheckNear(PixelAt(gl, c.u, c.v), c.expected, 2);
    CheckNear(PixelAt(metal, c.u, c.v), PixelAt(gl, c.u, c.v), 1);
  }
  // Textured fills: the bricks' mortar and stone both show, over white and multiplied with
  // blue.
  CHECK(PixelAt(metal, 0.75, 0.75) != PixelAt(gl, 0.75, 0.75));
  CHECK(PixelAt(metal, 0.25, 0.25) != PixelAt(gl, 0.25, 0.25));
}

}  // namespace area_golden_test
