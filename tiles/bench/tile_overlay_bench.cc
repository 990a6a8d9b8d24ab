// One frame of a vector overlay for a still camera whose tiles are all cached: what the tiles
// provider asks every frame while nothing moves. The overlay lists the camera's tiles (the
// generator answers from its last answer), checks each against its dead marks and render-tile
// cache and keeps its needed requests; it may take at most twice the time of looking the same
// keys up in a render-tile LRU cache of the same size.

#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/bench_report.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileFetcherImpl.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTTileType.h"
#include "tiles/overlays/KVTTileOverlay.h"
#include "tiles/overlays/KVTVectorTileOverlay.h"
#include "tiles/testing/overlay_stand_ins.h"

#include <catch2/catch.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kvt_tile_overlay_bench {

using kvtcore::renderer::testing::FakeRenderTarget;
using kvtcore::renderer::testing::Make;

// Answers every request at once with a tile, as a tile service does from its memory cache.
class ImmediateService final : public kvt_overlay_testing::InertTileService {
 public:
  ImmediateService(std::shared_ptr<KVTTimingClock> clock, KVTModelTile tile)
      : InertTileService("bench", KVTTileTypeBase(), std::move(clock)), tile_(std::move(tile)) {}
  void requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                   KVTTileCallback callback) override {
    KVTTileServiceInvokeCallback(target, callback, this, coords, KVTTileCallbackStatusSuccess,
                                 tile_);
  }
  void requestCachedTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                         KVTTileCallback callback) override {
    requestTile(coords, std::move(target), std::move(callback));
  }

 private:
  const KVTModelTile tile_;
};

class StillProvider final : public KVTRenderTileProvider {
 public:
  std::shared_ptr<KVTVectorRenderTile>
  renderTileWithVectorTile(const KVTVectorRenderTileArgs&) override {
    return std::make_shared<kvt_overlay_testing::InertRenderTile>();
  }
  std::shared_ptr<KVTVectorRenderTile>
  hybridRoadsTileWithVectorTile(const KVTVectorRenderTileArgs& args) override {
    return renderTileWithVectorTile(args);
  }
};

class PhoneConsumer final : public KVTRenderTileConsumer {
 public:
  float uiScale() const override { return 2.0f; }
};

}  // namespace kvt_tile_overlay_bench

TEST_CASE("a still camera's frame of a vector overlay") {
  // The network stand-in: the objects below ask for a network monitor when they are made, and
  // nothing here goes over the network.
  const KVTScopedNetworkProvider network;
  using namespace kvt_tile_overlay_bench;
  SRLScopedTestRegistry registry;
  auto clock = std::make_shared<KVTTestTimingClock>();
  KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(clock));
  auto previous = KVTSetRenderTileProvider(std::make_shared<StillProvider>());

  auto overlay = KVTVectorTileOverlay::vectorTileOverlayWithTileService(
      std::make_shared<ImmediateService>(clock,
                                         std::make_shared<kvt_overlay_testing::EmptyVectorTile>()),
      nullptr, KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr),
      KVTTileFetcherImpl::initWithRequestMax(16), nullptr, nullptr, nullptr, true);
  auto consumer = std::make_shared<PhoneConsumer>();
  overlay->bindConsumer(consumer);
  // The phone screen's 390 x 844 points sizes the render-tile cache to 60 tiles.
  REQUIRE(overlay->tileCacheCapacity() == 60);

  // A 750 x 1688-point view tilted towards the horizon takes in 60 tiles at zoom 15.
  auto target = Make<FakeRenderTarget>("view", 1500, 3376, nullptr, 2);
  auto camera = Make<kvtcore::vector::Camera>(
      target, kvtcore::vector::CameraPosition(kvtcore::model::Point2D(1 << 20, 1 << 21), 15.0f, 0.9,
                                              0, 0, 0, 0.5235987901687622, 0, 0));
  std::vector<KVTTileCoordsPtr> missing;
  // The first frame asks for every tile; each arrives at once and is prepared off the frame.
  REQUIRE(overlay->tilesForCamera(*camera, false, &missing) != nullptr);
  overlay->waitForForegroundQueue();
  missing.clear();
  auto tiles = overlay->tilesForCamera(*camera, false, &missing);
  REQUIRE(tiles != nullptr);
  REQUIRE(missing.empty());
  REQUIRE(tiles->size() == 60);
  REQUIRE(overlay->neededCount() == 0);

  // The baseline: the same keys looked up in a render-tile cache of the same capacity.
  auto cache = KVTRenderTileLRUCache::initWithMaxEntries(60, "RenderTileCache");
  std::vector<KVTTileCoordsKey> keys;
  for (const auto& tile : *tiles) {
    keys.push_back(KVTTileCoordsKey{tile->coords()});
    cache->setObject(tile, keys.back());
  }

  kvt::bench::Compare(
      "tilesForCamera, still camera over 60 cached tiles", "60 KVTLRUCache lookups of the keys",
      kvt::bench::Goal::Within(2.0),
      [&] {
        missing.clear();
        auto drawn = overlay->tilesForCamera(*camera, false, &missing);
        kvt::bench::DoNotOptimize(drawn);
      },
      [&] {
        size_t found = 0;
        for (const auto& key : keys) found += cache->objectForKey(key) != nullptr ? 1 : 0;
        kvt::bench::DoNotOptimize(found);
      });
  KVTSetRenderTileProvider(previous);
}
