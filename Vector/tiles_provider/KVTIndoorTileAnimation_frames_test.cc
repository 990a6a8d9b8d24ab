// The floor cross-fade as it reaches the screen. A building of two floors stands inside one
// tile; the indoor overlay fetches each floor's tile (the floor's plan, a stripe in its own
// colour) from stand-in tile services and builds real render tiles, and the tiles provider's
// updater runs each frame over it. The ground floor is shown, the upper floor is visited, then
// the ground floor is chosen again: the updater hands the floor animation the upper floor's
// cached tile (out) and the ground floor's (in), and the frames at
// 0, 0.15 and 0.3 s on the renderer's clock show the two floors blended by their fade alphas,
// on GL and on the executing Metal device. The mid-fade frames are
// data/golden/vector/indoor_floor_fade_{gl,metal}.png (KVT_UPDATE_GOLDENS=1 rewrites them).

#include "Vector/areas/area_group_test_util.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/base/kit_images_test_util.h"
#include "Vector/base/model_renderer_value.h"
#include "Vector/buildings/building_test_util.h"
#include "Vector/indoor/KVTIndoorTileAnimation.h"
#include "Vector/indoor/building_group_fade_behavior.h"
#include "Vector/render_tiles/KVTUWFRenderTileImpl.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "Vector/tiles_provider/KVTTileOverlayState.h"
#include "Vector/tiles_provider/tile_updater_behavior.h"
#include "mapview/indoor/KVTCoreIndoorBuilding.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "platform/gles/display.h"
#include "platform_messages/object_array.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/sorted_render_bin.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileFetcherImpl.h"
#include "tiles/KVTTileType.h"
#include "tiles/overlays/KVTVectorTileOverlay.h"
#include "tiles/testing/overlay_stand_ins.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace indoor_floor_frames_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;

const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;
constexpr float kZoom = 16;
const KVTFeatureID kBuilding = KVTFeatureIDMake(1, 0x200);
const KVTFeatureID kGround = KVTFeatureIDMake(1, 0x201);
const KVTFeatureID kUpper = KVTFeatureIDMake(1, 0x202);
// Fill colours (ARGB) of the two floors, and the targets' clear colour.
constexpr uint32_t kGroundFill = 0xFFCC3333;
constexpr uint32_t kUpperFill = 0xFF33CC33;
const std::vector<double> kBackground = {51, 102, 153};

// The zoom-16 tile whose lower corner is the world's centre, seen whole by the 256-pixel scene;
// the building is a small block in its middle, so every floor has this one tile at any tile
// zoom of the camera.
const kvtcore::model::Point2D kCenter(8192, 8192);

std::vector<double> Rgb(uint32_t argb) {
  return {static_cast<double>((argb >> 16) & 0xFF), static_cast<double>((argb >> 8) & 0xFF),
          static_cast<double>(argb & 0xFF)};
}

// `top` drawn with alpha `a` over `under`.
std::vector<double> Over(const std::vector<double>& top, double a,
                         const std::vector<double>& under) {
  std::vector<double> out(3);
  for (size_t i = 0; i < 3; ++i) out[i] = a * top[i] + (1 - a) * under[i];
  return out;
}

bool Near(const std::vector<int>& pixel, const std::vector<double>& expected, int tolerance) {
  for (size_t i = 0; i < 3; ++i) {
    if (std::abs(pixel[i] - static_cast<int>(std::lround(expected[i]))) > tolerance) return false;
  }
  return true;
}

std::shared_ptr<KVTCoreIndoorBuilding> TwoFloors() {
  KVTFprintSet enclosing;
  KVTFprintSetAdd(enclosing, kBuilding);
  const kvtcore::model::Rectangle2D block(kvtcore::model::Point2D(7000, 7000),
                                          kvtcore::model::Point2D(9000, 9000));
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels;
  for (const auto& [id, elevation] : {std::pair{kGround, 0}, std::pair{kUpper, 1000}}) {
    auto level = KVTCoreIndoorLevel::initWithIndoorID(id, enclosing, "", "", 0, elevation, 0);
    level->setApproximateBounds(block);
    levels.push_back(level);
  }
  return KVTCoreIndoorBuilding::initWithIndoorID(kBuilding, levels, KVTPoint2DMake(0, 0), 0, false,
                                                 0);
}

// Floor tiles carry their own styles: a base type that takes no global style table.
const KVTTileType* FloorTileType() {
  static const std::shared_ptr<KVTTileType> type = KVTTileType::testBaseTypeForRenderTests();
  return type.get();
}

// A floor's plan: a stripe across the tile on `level`, the ground floor's in the west (u from
// 0.1 to 0.6), the upper floor's in the east (0.4 to 0.9), overlapping in the middle; named
// style 1 on the ground floor, else 2. Tiles of one coordinate share their z-ordering, so the
// upper floor's plan lies one grade above the ground floor's: where they overlap the two draw
// in a fixed order.
KVTFeature FloorFill(const KVTTileCoords& coords, KVTFeatureID level) {
  auto metadata = LQVRoutevoFeatureMetadata::create();
  auto relation = ZJINDIndoorRelationProto::create();
  auto reference = ZJINDIndoorLevelReference::create();
  reference->setFeatureId(KVTFeatureIDToString(level));
  relation->onLevelArray()->addObject(ZRCMessageRef(reference));
  metadata->setIndoorRelationMetadata(relation);
  const bool ground = KVTFeatureIDsAreEqual(level, kGround);
  const auto info = KVTRenderOpInfo::initWithFeatureMetadata(metadata, nullptr, std::nullopt,
                                                             ground ? 0 : 1, 0, 0, 0, nullptr);
  using kvt_building_testing::At;
  const double u0 = ground ? 0.1 : 0.4, u1 = u0 + 0.5;
  kvtcore::model::IndexedTriangleList2D triangles(
      {At(coords, u0, 0.1), At(coords, u1, 0.1), At(coords, u1, 0.9), At(coords, u0, 0.9)},
      {0, 1, 2, 0, 2, 3});
  std::vector<uint16_t> edges;
  const int32_t style = ground ? 0 : 1;
  return KVTArea::initWithRenderOpInfo(info, kKVTFeatureIDInvalid, nullptr, triangles, edges,
                                       kvt_area_testing::AreaStyle(style), 0, nullptr);
}

// What a service serves: a tile asked for one floor holds that floor; a base tile (asked
// without a floor) holds every floor, and the overlay keeps the floor it draws.
KVTModelTile FloorTile(const KVTTileCoordsPtr& coords,
                       const std::shared_ptr<KVTStyleTableInternals>& table) {
  KVTVectorTile::Contents contents;
  contents.coords = coords;
  contents.tileType = FloorTileType();
  contents.styleTable = table;
  const KVTFeatureID level = coords->kvt_indoorID();
  if (KVTFeatureIDIsValid(level)) {
    contents.features = {FloorFill(*coords, level)};
  } else {
    contents.features = {FloorFill(*coords, kGround), FloorFill(*coords, kUpper)};
  }
  return KVTVectorTileImpl::initWithContents(std::move(contents));
}

// A tile service that answers, when told, every request it got with the floor's tile.
class FloorService final : public kvt_overlay_testing::InertTileService {
 public:
  FloorService(const KVTTileType* type, std::shared_ptr<KVTTimingClock> clock,
               std::shared_ptr<KVTStyleTableInternals> table)
      : InertTileService("floors", type, std::move(clock)), table_(std::move(table)) {}

  void requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                   KVTTileCallback callback) override {
    std::lock_guard lock(mutex_);
    asked_.push_back({coords, std::move(target), std::move(callback)});
  }
  void requestCachedTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                         KVTTileCallback callback) override {
    requestTile(coords, std::move(target), std::move(callback));
  }
  void answerAll() {
    std::vector<Asked> asked;
    {
      std::lock_guard lock(mutex_);
      asked.swap(asked_);
    }
    for (const Asked& a : asked) {
      KVTTileServiceInvokeCallback(a.target, a.callback, this, a.coords,
                                   KVTTileCallbackStatusSuccess, FloorTile(a.coords, table_));
    }
  }

 private:
  struct Asked {
    KVTTileCoordsPtr coords;
    KVTTileCallbackTarget target;
    KVTTileCallback callback;
  };
  const std::shared_ptr<KVTStyleTableInternals> table_;
  std::mutex mutex_;
  std::vector<Asked> asked_;
};

class Consumer final : public KVTRenderTileConsumer {
 public:
  float uiScale() const override { return 1.0f; }
};

bool ByZOrdering(const kvtcore::renderer::BaseEntity* a, const kvtcore::renderer::BaseEntity* b) {
  return kvtcore::vector::ZOrdering::Compare(
      reffed_ptr<kvtcore::renderer::BaseEntity>(const_cast<kvtcore::renderer::BaseEntity*>(a)),
      reffed_ptr<kvtcore::renderer::BaseEntity>(const_cast<kvtcore::renderer::BaseEntity*>(b)));
}

// Indoor tiles draw their masks in pass 6 and their features in pass 7, sorted as the map view
// sorts them.
std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> Bins() {
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::SortedRenderBin>(6, ByZOrdering));
  bins.push_back(std::make_unique<kvtcore::renderer::SortedRenderBin>(7, ByZOrdering));
  return bins;
}

// The map view draws flat tiles with neither culling nor depth test.
void AsMapView(kvtcore::renderer::RenderTarget& target) {
  target.set_culling_mode(kvtcore::renderer::RenderTarget::kCullingNone);
  target.set_depth_test_enabled(false);
}

// The indoor state, the indoor overlay over two floor services and the tile updater that runs
// the frame over it (and starts the floor animation on level changes), for a renderer drawing
// into `target` with `resources`.
struct FloorScene {
  SRLScopedTestRegistry registry;
  // Overlays watch the network when made; a stand-in monitor, told nothing, keeps it reachable.
  KVTScopedNetworkProvider network;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTRenderTileProvider> previous;
  std::shared_ptr<KVTStyleTableInternals> table;
  std::shared_ptr<FloorService> base, indoor;
  std::shared_ptr<KVTTileFetcherImpl> fetcher = KVTTileFetcherImpl::initWithRequestMax(16);
  std::shared_ptr<Consumer> consumer = std::make_shared<Consumer>();
  std::shared_ptr<KVTIndoorState> state = KVTIndoorState::init();
  std::shared_ptr<KVTIndoorVectorTileOverlay> overlay;
  kvtcore::renderer::testing::FakeTime time;
  std::unique_ptr<kvtcore::renderer::EntityRenderer> renderer;
  std::shared_ptr<KVTEntityResources> resources;
  reffed_ptr<kvtcore::vector::Camera> camera;
  reffed_ptr<kvtcore::vector::TileUpdaterBehavior> updater;

  FloorScene(std::shared_ptr<KVTEntityResources> entityResources,
             std::shared_ptr<kvtcore::renderer::MetalCommandBuffer> commandBuffer,
             reffed_ptr<kvtcore::renderer::RenderTarget> target)
      : resources(std::move(entityResources)) {
    KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(clock));
    registry.bindInstance(&SRLGenerated_KVTNetworkMonitoring_API,
                          std::make_shared<KVTTestNetworkMonitor>());
    previous = KVTSetRenderTileProvider(std::make_shared<KVTRenderTileProviderImpl>());
    kvt_area_testing::AreaStyleFixture ground, upper;
    ground.fills = {kGroundFill};
    upper.fills = {kUpperFill};
    table = std::make_shared<kvt_area_testing::AreaStyleTableInternals>(
        std::vector<kvt_area_testing::AreaStyleFixture>{ground, upper});
    // The base service's type gives the tile zooms of the camera.
    base = std::make_shared<FloorService>(KVTTileTypeApiTileOverlay(), clock, table);
    indoor = std::make_shared<FloorService>(KVTTileTypeIndoor(), clock, table);
    overlay = KVTIndoorVectorTileOverlay::indoorVectorTileOverlayWithIndoorState(
        state, base, indoor, nullptr, fetcher, nullptr, nullptr);
    overlay->bindConsumer(consumer);
    renderer = std::make_unique<kvtcore::renderer::EntityRenderer>(std::move(commandBuffer), &time,
                                                                   false, Bins());
    overlay->didCreateRenderer(renderer.get(), resources);
    AsMapView(*target);
    const kvtcore::vector::CameraPosition position(kCenter, kZoom, 0, 0, 0, 0, 0.5235987901687622,
                                                   0, 0);
    camera = reffed_ptr<kvtcore::vector::Camera>(
        new kvtcore::vector::Camera(std::move(target), position,
                                    std::vector<kvtcore::renderer::KVTPassID>{6, 7}),
        kAdoptReference);
    renderer->AddCamera(camera);
    updater = reffed_ptr<kvtcore::vector::TileUpdaterBehavior>(
        new kvtcore::vector::TileUpdaterBehavior({}, renderer.get(), resources, camera, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr),
        kAdoptReference);
    updater->SetSummaryHandler([](const auto&, const KVTTileUpdateSummary&) {});
    updater->InsertOverlayState(
        KVTTileOverlayState::initWithTileOverlay(overlay, false, false, false, {}), 0);
    updater->SetIndoorState(state);
    updater->SetIndoorTileOverlay(overlay);
    renderer->AddBehavior(updater);
  }
  // Render tiles are built on the overlay's queues, which reach the registry.
  ~FloorScene() {
    if (renderer != nullptr) {
      if (animation() != nullptr) animation()->abortAnimationWithRenderer(renderer.get());
      renderer->RemoveBehavior(updater);
      renderer->Draw(true, false);
      overlay->willDestroyRenderer(renderer.get());
    }
    overlay->waitForRenderWork();
    KVTSetRenderTileProvider(previous);
  }

  const std::shared_ptr<KVTIndoorTileAnimation>& animation() const {
    return updater->indoor_tile_animation();
  }

  // One frame at `seconds` on the renderer's clock.
  void drawAt(double seconds) {
    time.now = seconds;
    REQUIRE(renderer->Draw(true, false));
  }

  // The tiles the last frame asked for arrive and are built.
  void answerFetches() {
    base->answerAll();
    indoor->answerAll();
    overlay->waitForForegroundQueue();
    overlay->waitForRenderWork();
  }

  // The active level changes and its announcement reaches the floor animation.
  void chooseLevel(KVTFeatureID level) {
    state->setActiveLevelID(level, kBuilding);
    KVTPumpMainRunLoop();
  }

  // Ground shown; the upper floor chosen, fetched and faded to; the ground floor chosen again.
  // The frame of that choice (at `seconds`) starts the cross-fade from the upper floor's cached
  // tile to the ground floor's; the animation runs from the next frame on.
  void switchBackToGround(double seconds) {
    state->addBuilding(TwoFloors());
    drawAt(0);
    answerFetches();
    drawAt(0.5);
    REQUIRE(overlay->allTiles().size() == 1);
    chooseLevel(kUpper);
    drawAt(1);
    answerFetches();
    for (int frame = 1; frame <= 30; ++frame) drawAt(1 + frame / 60.0);
    REQUIRE(overlay->allTiles().size() == 2);
    REQUIRE_FALSE(animation()->animationInProgress());
    chooseLevel(kGround);
    drawAt(seconds);
    REQUIRE(animation()->animationInProgress());
    REQUIRE(animation()->animatingTiles().size() == 2);
  }
};

using FrameReader = std::function<ScenePixels()>;

// Frames run at 60 per second from the animation's first. Along the scene's middle row: the ground
// floor alone (column 64), both floors (128) and the upper floor alone (192), at frames 0, 9 and 18
// (0, 0.15 and 0.3 s), when the ground floor's alpha p is 0, 0.5 and 1 and the upper floor's
// 1 - p; where they overlap the upper floor draws over the ground floor. The rising upper floor
// grows a little on screen, never enough to move its stripe past a sample.
void CheckCrossFade(FloorScene& scene, const FrameReader& read, const std::string& golden) {
  const double start = 10;
  scene.switchBackToGround(start);
  const std::vector<double> ground = Rgb(kGroundFill), upper = Rgb(kUpperFill);
  const auto both = [&](double p) { return Over(upper, 1 - p, Over(ground, p, kBackground)); };
  struct Case {
    int frame;
    int column;
    std::vector<double> expected;
  };
  // clang-format off
  const Case cases[] = {
      {0, 64, kBackground},
      {0, 128, upper},
      {0, 192, upper},
      {9, 64, Over(ground, 0.5, kBackground)},
      {9, 128, both(0.5)},
      {9, 192, Over(upper, 0.5, kBackground)},
      {18, 64, ground},
      {18, 128, ground},
      {18, 192, kBackground},
  };
  // clang-format on
  int drawn = -1;
  ScenePixels pixels;
  for (const Case& c : cases) {
    CAPTURE(c.frame);
    CAPTURE(c.column);
    while (drawn < c.frame) {
      ++drawn;
      scene.drawAt(start + (drawn + 1) / 60.0);
      if (drawn == c.frame) pixels = read();
    }
    if (c.frame == 9 && c.column == 64) kvtcore::renderer::testing::MatchGoldenFile(pixels, golden);
    const std::vector<int> pixel = pixels.At(c.column, kSceneSize / 2);
    INFO("pixel " << pixel[0] << ", " << pixel[1] << ", " << pixel[2]);
    CHECK(Near(pixel, c.expected, 2));
  }
  // 0.3 s is the animation's last frame; the next one ends it, the new floor at rest.
  CHECK(scene.animation()->animationInProgress());
  scene.drawAt(start + 20 / 60.0);
  CHECK_FALSE(scene.animation()->animationInProgress());
  CHECK(Near(read().At(64, kSceneSize / 2), ground, 2));
}

TEST_CASE("a floor switch cross-fades the two floors over 0.3 s on GL") {
  // The view's shared GL resources draw their textures from the kit's own images.
  kvt_vector_testing::KitImages kit;
  kvtcore::renderer::GLTestContext context;
  auto resources = kvt_building_testing::GLBuildingResources(context);
  reffed_ptr<kvtcore::renderer::FBORenderTarget> target(
      new kvtcore::renderer::FBORenderTarget(kSceneSize, kSceneSize, 1.0f, 1.0f), kAdoptReference);
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  FloorScene scene(resources, nullptr, target);
  CheckCrossFade(
      scene,
      [&] {
        std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
        target->SnapshotToMemory(bottom_up.data());
        // The map view's layer is opaque: what blending leaves in the target's alpha is never
        // shown.
        for (size_t i = 3; i < bottom_up.size(); i += 4) bottom_up[i] = 255;
        return kvtcore::renderer::testing::FlipRows(bottom_up);
      },
      kGoldenDir + "/indoor_floor_fade_gl.png");
}

TEST_CASE("a floor switch cross-fades the two floors over 0.3 s on the executing Metal device") {
  kvt_vector_testing::KitImages kit;
  auto resources =
      kvt_building_testing::MetalBuildingResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  const auto shared = resources->sharedResources()->metalResources();
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  FloorScene scene(resources, command_buffer, target);
  CheckCrossFade(
      scene,
      [&] {
        command_buffer->waitUntilCompleted();
        return kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
      },
      kGoldenDir + "/indoor_floor_fade_metal.png");
}

}  // namespace indoor_floor_frames_test
