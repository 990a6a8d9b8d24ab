// Raster tiles drawn whole through the image tile overlay's render tiles, headlessly: the local
// map-data service's raster tile (3, 1, 2) as a base tile over the frame, and a host tile layer's
// PNG with alpha as an overlay tile on its centre, on the GL back end into a framebuffer and on
// the executing Metal device. Each frame matches its golden image in data/golden/tiles/
// (256 x 256 RGBA, top row first, channels within 2; rewritten only with KVT_UPDATE_GOLDENS=1).
// Fixtures: data/tiles/ (written by data/tiles/make_fixtures.py).

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/foundation/thread.h"
#include "platform/gles/display.h"
#include "platform/metal/command_buffer.h"
#include "renderer/camera3d.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/proxy_sorted_render_bin.h"
#include "renderer/render_bin.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTTileType.h"
#include "tiles/image_overlays/KVTImageTileOverlay.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kvt_image_tile_overlay_golden_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::math::Matrix4f;
using kvtcore::renderer::Camera3D;
using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::RenderBin;
using kvtcore::renderer::testing::FromBGRA;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;

// Before anything makes the display.
const bool software_rendering = [] {
  // Runs while the program's static variables are initialised, ahead of the test cases. The
  // returned value only gives the variable something to be initialised with.
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

// The new object already carries one reference. Adopting it keeps the count at one, so the object
// is freed when the last pointer goes.
template <typename T, typename... A>
reffed_ptr<T> New(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kAdoptReference);
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KVT_TILE_FIXTURES_DIR) + "/" + name, std::ios::binary);
  // A missing fixture stops the test here instead of surfacing later as an image that fails to
  // decode.
  REQUIRE(in.good());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only the zoom can vary, with x and y fixed at 1 and 2. The ordering test uses this to get tiles
// of different zooms from one picture.
std::shared_ptr<KVTImageTile> Tile(const std::string& fixture, int32_t zoom = 3) {
  return KVTImageTile::initWithTileCoords(KVTTileCoords::initWithZoom(zoom, 1, 2), 1, 1, 256,
                                          Fixture(fixture), KVTTileTypeApiTileOverlay(), false, 0,
                                          std::nullopt, nullptr, std::nullopt);
}

// The unit quad placed over the pixels [x, x + size) x [y, y + size) of the frame (top-left
// origin), in front of the orthographic camera.
Matrix4f Placement(float x, float y, float size) {
  Matrix4f m = Matrix4f::Identity();
  m(0, 0) = size;
  m(1, 1) = size;
  // Moves the top-left pixel origin to the centre of the frame and turns y upwards. The size is
  // subtracted in y because the quad grows up from its lower edge. For Placement(64, 64, 128) in a
  // 256-pixel frame, x becomes 64 - 128 = -64 and y becomes 128 - 64 - 128 = -64, so the quad
  // spans -64 to 64 both ways and sits in the middle.
  m(0, 3) = x - kSceneSize / 2.0f;
  m(1, 3) = kSceneSize / 2.0f - y - size;
  m(2, 3) = -10;
  return m;
}

std::vector<std::unique_ptr<RenderBin>> Bins() {
  std::vector<std::unique_ptr<RenderBin>> bins;
  bins.push_back(
      std::make_unique<kvtcore::renderer::OrderedRenderBin>(KVTImageRenderTile::kBasePass));
  // The overlay pass needs this kind of bin: the overlay tile looks for it by type when it is
  // added, and with another kind it would attach no sort keys.
  bins.push_back(std::make_unique<kvtcore::renderer::EntityProxySortedRenderBin>(
      KVTImageRenderTile::kOverlayPass));
  return bins;
}

// The base raster tile over the frame and the host layer's tile on its centre, built and added.
struct Tiles {
  explicit Tiles(const std::shared_ptr<KVTEntityResources>& resources) {
    base = KVTImageRenderTile::imageTileWithImageTile(Tile("service_raster_3_1_2.png"));
    // Without a mask or a fade the tile is at its full opacity in the first frame, which is the
    // only one drawn.
    host = KVTOverlayImageRenderTile::initWithImageTile(Tile("host_tile_layer.png"), 1, 1, false,
                                                        false);
    base->buildEntitiesWithEntityResources(resources, nullptr);
    host->buildEntitiesWithEntityResources(resources, nullptr);
    // Bad image bytes leave a null entity and no other sign, so these checks tell a decoding
    // failure apart from a drawing difference.
    REQUIRE(base->imageEntity() != nullptr);
    REQUIRE(host->imageEntity() != nullptr);
    // The camera may be null because applyTransform in these classes does not read it.
    base->applyTransform(Placement(0, 0, kSceneSize), nullptr);
    host->applyTransform(Placement(64, 64, 128), nullptr);
  }
  void Add(EntityRenderer& renderer) {
    base->addToRenderer(&renderer, nullptr, false);
    host->addToRenderer(&renderer, nullptr, false);
  }
  std::shared_ptr<KVTImageRenderTile> base;
  std::shared_ptr<KVTOverlayImageRenderTile> host;
};

ScenePixels DrawGL() {
  // Declared first so that it is destroyed last, after the tiles, renderer and target that use the
  // context.
  kvtcore::renderer::GLTestContext gl;
  auto shared = KVTVectorMapSharedResources::initWithMetalActive(false);
  shared->completeInitialization();
  auto vectorResources = KVTVectorMapResources::initWithEntityRenderingViewContext(
      gl.context(), platform::foundation::Thread::current());
  auto resources = KVTEntityResources::initWithSharedResources(shared, nullptr, nullptr,
                                                               vectorResources, nullptr, nullptr);
  auto target = New<kvtcore::renderer::FBORenderTarget>(kSceneSize, kSceneSize, 1.0f, 1.0f);
  // The base tile covers the whole frame, so this colour, about (51, 102, 153) in bytes, shows up
  // only if that tile is missing or misplaced.
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  // Both quads lie at the same depth of -10, so drawing order has to decide which one is on top.
  target->set_depth_test_enabled(false);
  EntityRenderer renderer(nullptr, nullptr, true, Bins());
  renderer.AddCamera(
      New<Camera3D>(target,
                    std::vector<kvtcore::renderer::KVTPassID>{KVTImageRenderTile::kBasePass,
                                                              KVTImageRenderTile::kOverlayPass},
                    1.0f, 100.0f, 0.0f));
  Tiles tiles(resources);
  tiles.Add(renderer);
  REQUIRE(renderer.Draw(true, false));
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  // The snapshot starts with the bottom row while the golden images start with the top one, hence
  // the flip on return.
  target->SnapshotToMemory(bottom_up.data());
  return kvtcore::renderer::testing::FlipRows(bottom_up);
}

ScenePixels DrawMetal() {
  auto shared = KVTVectorMapSharedResources::initWithMetalActive(true);
  REQUIRE(shared->metalResources() != nullptr);
  // Set before completeInitialization so that lookups made during it already go to the bundle on
  // disk.
  shared->metalResources()->setResourceFinder(
      std::make_unique<kvtcore::renderer::testing::DirectoryResourceFinder>(
          std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"));
  shared->completeInitialization();
  auto resources = KVTEntityResources::initWithSharedResources(shared, nullptr, nullptr, nullptr,
                                                               nullptr, nullptr);
  auto metal = shared->metalResources();
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(metal->commandQueue());
  auto target = New<kvtcore::renderer::MetalRenderTarget>(
      nullptr, command_buffer, metal, platform::metal::PixelFormat::kBGRA8Unorm,
      platform::metal::PixelFormat::kDepth32Float, platform::metal::PixelFormat::kStencil8,
      kSceneSize, kSceneSize, 1.0f, 1.0f, nullptr, nullptr);
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  EntityRenderer renderer(command_buffer, nullptr, true, Bins());
  renderer.AddCamera(
      New<Camera3D>(target,
                    std::vector<kvtcore::renderer::KVTPassID>{KVTImageRenderTile::kBasePass,
                                                              KVTImageRenderTile::kOverlayPass},
                    1.0f, 100.0f, 0.0f));
  Tiles tiles(resources);
  tiles.Add(renderer);
  REQUIRE(renderer.Draw(true, false));
  // The GPU works on its own time, and the attachment holds the finished frame only after this
  // wait.
  command_buffer->waitUntilCompleted();
  const auto data = target->GetColorAttachmentData();
  REQUIRE(data != nullptr);
  // FromBGRA gets a bare pointer and cannot check the size itself. Four bytes a pixel make 256 *
  // 256 * 4 = 262144 bytes, which also rules out padding between rows.
  REQUIRE(data->length() == kSceneSize * kSceneSize * 4);
  ScenePixels pixels = FromBGRA(data->bytes());
  return pixels;
}

const std::string kGoldenDir = KVT_TILES_GOLDEN_DIR;

TEST_CASE("a service raster tile and a host layer tile draw as their golden frames on GL") {
  // Each back end has its own golden file. GL may draw opaque tiles from RGB565 pixels, whose
  // 5-bit channels move in steps of about 8, more than the tolerance of 2 allows against an RGBA
  // texture.
  kvtcore::renderer::testing::MatchGoldenFile(DrawGL(), kGoldenDir + "/raster_tiles_gl.png");
}

TEST_CASE("a service raster tile and a host layer tile draw as their golden frames on Metal") {
  kvtcore::renderer::testing::MatchGoldenFile(DrawMetal(), kGoldenDir + "/raster_tiles_metal.png");
}

TEST_CASE("within a layer every mask draws before every image, layers in id order") {
  kvtcore::renderer::GLTestContext gl;
  auto shared = KVTVectorMapSharedResources::initWithMetalActive(false);
  shared->completeInitialization();
  auto resources = KVTEntityResources::initWithSharedResources(
      shared, nullptr, nullptr,
      KVTVectorMapResources::initWithEntityRenderingViewContext(
          gl.context(), platform::foundation::Thread::current()),
      nullptr, nullptr);
  auto target = New<kvtcore::renderer::FBORenderTarget>(kSceneSize, kSceneSize, 1.0f, 1.0f);
  EntityRenderer renderer(nullptr, nullptr, true, Bins());
  renderer.AddCamera(New<Camera3D>(
      target, std::vector<kvtcore::renderer::KVTPassID>{KVTImageRenderTile::kOverlayPass}, 1.0f,
      100.0f, 0.0f));

  // Added out of order: layer 2 first, finer zooms first.
  struct Made {
    uint64_t layer;
    int32_t zoom;
    std::shared_ptr<KVTOverlayImageRenderTile> tile;
  };
  std::vector<Made> made;
  // Tiles arrive as L2z4, L2z3, L1z4, L1z3, the reverse of the expected order, so a bin that
  // merely kept the order of adding would fail.
  for (uint64_t layer : {2, 1}) {
    for (int32_t zoom : {4, 3}) {
      // All four share priority 5, which leaves layer id and zoom to decide. Overdraw protection
      // is on because the masks are made only then.
      auto tile = KVTOverlayImageRenderTile::initWithImageTile(Tile("host_tile_layer.png", zoom), 5,
                                                               layer, true, true);
      tile->buildEntitiesWithEntityResources(resources, nullptr);
      REQUIRE(tile->maskEntity() != nullptr);
      tile->addToRenderer(&renderer, nullptr, false);
      // Keeps the tiles, and with them their entities, alive for the pointer comparisons below.
      made.push_back({layer, zoom, tile});
    }
  }
  REQUIRE(renderer.Draw(true, false));
  auto* bin = dynamic_cast<kvtcore::renderer::EntityProxySortedRenderBin*>(
      renderer.RenderBinForPass(KVTImageRenderTile::kOverlayPass));
  REQUIRE(bin != nullptr);
  std::vector<std::string> order;
  for (const auto* entity : bin->EntitiesInOrder()) {
    for (const auto& m : made) {
      const std::string name = "L" + std::to_string(m.layer) + "z" + std::to_string(m.zoom);
      // Entities are recognised by address, so each one in the bin adds the label of the tile it
      // belongs to.
      if (entity == m.tile->maskEntity().get()) order.push_back("mask " + name);
      if (entity == m.tile->imageEntity().get()) order.push_back("image " + name);
    }
  }
  // Within layer 1 the keys are 3 and 4 for the masks and 259 and 260 for the images, and layer 2
  // repeats them. Without the offset, image L1z3 would have key 3 and come before mask L1z4.
  CHECK(order == std::vector<std::string>{"mask L1z3", "mask L1z4", "image L1z3", "image L1z4",
                                          "mask L2z3", "mask L2z4", "image L2z3", "image L2z4"});
}

}  // namespace kvt_image_tile_overlay_golden_test
