// A block of buildings drawn whole through building groups, tilted and turned, on the GL back
// end into a framebuffer and on the executing Metal device, compared with the golden images
// data/golden/vector/buildings_gl.png and buildings_metal.png (256 x 256 RGBA, top row first;
// rewritten only when KVT_UPDATE_GOLDENS=1) within 2 per channel, and with each other within 2:
// for styles without light settings both back ends light and blend the same colours (GL lights
// on the CPU, Metal in the vertex function). Only colour is compared across back ends.

#include "Vector/buildings/building_group.h"
#include "Vector/buildings/building_test_util.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "platform/gles/display.h"
#include "platform/metal/command_buffer.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvt_building_golden_test {
using namespace kvtcore::vector;
using namespace kvt_building_testing;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::testing::FromBGRA;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;

const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;

// Four blocks of different heights and colours around the tile's centre; alpha 160, which GL
// never exceeds, so that both back ends blend alike. The tall one hides part of the one behind.
std::vector<BuildingGroup::Feature> Block() {
  const auto tile = Tile();
  return {
      Box(*tile, 0.46, 0.46, 0.49, 0.49, 0.030, 0), Box(*tile, 0.51, 0.46, 0.54, 0.50, 0.012, 1),
      Box(*tile, 0.46, 0.51, 0.50, 0.54, 0.018, 2), Box(*tile, 0.52, 0.52, 0.54, 0.54, 0.006, 0)};
}
const std::vector<StyleFixture> kStyles = {{{0xA0D08060}}, {{0xA05080C0}}, {{0xA070B070}}};

reffed_ptr<Camera> BlockCamera(reffed_ptr<kvtcore::renderer::RenderTarget> target) {
  const CameraPosition position(At(*Tile(), 0.5, 0.5), 18.5f, 50 * 0.017453292519943295,
                                30 * 0.017453292519943295, 0, 0, 0.5235987901687622, 0, 0);
  return reffed_ptr<Camera>(
      new Camera(std::move(target), position, std::vector<kvtcore::renderer::KVTPassID>{14, 15}),
      kAdoptReference);
}

std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> BuildingBins() {
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(14));
  bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(15));
  return bins;
}

reffed_ptr<BuildingGroup> AddBlock(EntityRenderer& renderer,
                                   const std::shared_ptr<KVTEntityResources>& resources,
                                   const reffed_ptr<Camera>& camera) {
  reffed_ptr<BuildingGroup> group(new BuildingGroup(Tile(), Block(),
                                                    std::make_shared<BuildingStyleTable>(kStyles),
                                                    resources, false, false, false),
                                  kAdoptReference);
  group->AddEntitiesToRenderer(&renderer, nullptr, false);
  group->SetTransform(TileTransform(*Tile(), *camera), camera);
  return group;
}

ScenePixels DrawGL() {
  kvtcore::renderer::GLTestContext context;
  auto resources = GLBuildingResources(context);
  reffed_ptr<kvtcore::renderer::FBORenderTarget> target(
      new kvtcore::renderer::FBORenderTarget(kSceneSize, kSceneSize, 1.0f, 1.0f), kAdoptReference);
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  EntityRenderer renderer(nullptr, nullptr, false, BuildingBins());
  auto camera = BlockCamera(target);
  renderer.AddCamera(camera);
  auto group = AddBlock(renderer, resources, camera);
  REQUIRE(renderer.Draw(true, false));
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  target->SnapshotToMemory(bottom_up.data());
  group->RemoveEntitiesFromRenderer(&renderer, nullptr);
  return kvtcore::renderer::testing::FlipRows(bottom_up);
}

ScenePixels DrawMetal() {
  auto resources = MetalBuildingResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  auto shared = resources->sharedResources()->metalResources();
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  EntityRenderer renderer(command_buffer, nullptr, false, BuildingBins());
  auto camera = BlockCamera(target);
  renderer.AddCamera(camera);
  auto group = AddBlock(renderer, resources, camera);
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  CHECK(command_buffer->commandBuffer()->status() ==
        platform::metal::CommandBufferStatus::kCompleted);
  ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  return pixels;
}

ScenePixels Opaque(ScenePixels pixels) {
  for (size_t i = 3; i < pixels.rgba.size(); i += 4) pixels.rgba[i] = 255;
  return pixels;
}

// The share of pixels that differ from the background: the block was drawn at all.
double InkedShare(const ScenePixels& pixels) {
  int inked = 0;
  for (int y = 0; y < kSceneSize; ++y) {
    for (int x = 0; x < kSceneSize; ++x) {
      const std::vector<int> p = pixels.At(x, y);
      if (p[0] != 51 || p[1] != 102 || p[2] != 153) ++inked;
    }
  }
  return static_cast<double>(inked) / (kSceneSize * kSceneSize);
}

TEST_CASE("a block of buildings draws alike on GL and on the executing Metal device") {
  const ScenePixels gl = DrawGL();
  const ScenePixels metal = DrawMetal();
  CHECK(InkedShare(gl) > 0.1);
  CHECK(InkedShare(metal) > 0.1);
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/buildings_gl.png");
  kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/buildings_metal.png");
  // The layer shows colour only; the offscreen alpha differs (GL's straight blend squares the
  // source alpha into it, Metal's premultiplied blend does not).
  kvtcore::renderer::testing::CheckPixelsNear(Opaque(metal), Opaque(gl), 2);
}

}  // namespace kvt_building_golden_test
