// One frame of a vector overlay for a still camera whose tiles are all cached: what the tiles
// provider asks every frame while nothing moves. The overlay lists the camera's tiles (the
// generator answers from its last answer), checks each against its dead marks and render-tile
// cache and keeps its needed requests; it may take at most twice the time of looking the same
// keys up in a render-tile LRU cache of the same size.

#include "Vector/KVTRenderTile.h"
#include "Vector/KVTVectorTile.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/bench_report.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileFetcherImpl.h"
#include "tiles/KVTTileOverlay.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTVectorTileOverlay.h"

#include <catch2/catch.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kvt_tile_overlay_bench {

using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::testing::FakeRenderTarget;
using kvtcore::renderer::testing::Make;

// Answers every request at once with a tile, as a tile service does from its memory cache.
class ImmediateService final : public KVTTileService {
 public:
  ImmediateService(std::shared_ptr<KVTTimingClock> clock, KVTModelTile tile)
      : clock_(std::move(clock)), tile_(std::move(tile)) {}
  void requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                   KVTTileCallback callback) override {
    KVTTileServiceInvokeCallback(target, callback, this, coords, KVTTileCallbackStatusSuccess,
                                 tile_);
  }
  void requestCachedTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                         KVTTileCallback callback) override {
    requestTile(coords, std::move(target), std::move(callback));
  }
  void prefetchTile(const KVTTileCoordsPtr&, int32_t, KVTTileCallbackTarget,
                    KVTTileCallback) override {}
  void removeTile(const KVTTileCoordsPtr&) override {}
  void cancelCallback(const void*) override {}
  void reserveSetInDataCache(const KVTTileCoordsSet&, const void*) override {}
  void cancelDataCacheReservationForClient(const void*) override {}
  void deleteTileCaches() override {}
  void toggleNetworkFetchingForTesting(bool) override {}
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> h) override { h(); }
  std::shared_ptr<KVTTimingClock> timingClock() const override { return clock_; }
  std::shared_ptr<KVTTileTypeExpirations> expirations() const override { return nullptr; }
  int32_t dataVersion() const override { return 0; }
  int32_t majorEpoch() const override { return 0; }
  std::string name() const override { return "bench"; }
  const KVTTileType* serverTileType() const override { return KVTTileTypeBase(); }

 private:
  const std::shared_ptr<KVTTimingClock> clock_;
  const KVTModelTile tile_;
};

class EmptyVectorTile final : public KVTVectorTile {
 public:
  bool usesGlobalStyles() const override { return false; }
  int32_t majorEpoch() const override { return 1; }
  const std::shared_ptr<KVTStyleTableInternals>& embeddedStyleTable() const override {
    return table_;
  }
  const std::vector<KVTFeature>& features() const override { return features_; }
  const KVTTileType* tileType() const override { return nullptr; }
  const KVTLabelCandidatesFactory& labelCandidatesFactory() const override { return factory_; }

 private:
  std::shared_ptr<KVTStyleTableInternals> table_;
  std::vector<KVTFeature> features_;
  KVTLabelCandidatesFactory factory_;
};

// A render tile with nothing to draw; the frame reads only what the overlay keeps of it.
class StillRenderTile final : public KVTVectorRenderTile {
 public:
  void buildEntitiesWithEntityResources(const std::shared_ptr<KVTEntityResources>&,
                                        const std::shared_ptr<KVTServerResourceManager>&) override {}
  void addToRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                     bool) override {}
  void removeFromRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                          bool) override {}
  void applyTransform(const kvtcore::math::Matrix4f&, const kvtcore::vector::Camera*) override {}
  uint32_t updateWithRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                              const kvtcore::vector::Camera*, bool, bool) override {
    return 0;
  }
  bool isEmpty() const override { return false; }
  bool isTileStoreTile() const override { return false; }
  bool contributesLabels() const override { return true; }
  int32_t indoorFilterOption() const override { return 1; }
  const KVTTileType* sourceTileType() const override { return nullptr; }
  int32_t sourceTileDataVersion() const override { return 0; }
  std::vector<std::string> copyrights() const override { return {}; }
  std::vector<std::string> imageryCopyrights() const override { return {}; }
  int32_t copyrightYear() const override { return 0; }
  std::shared_ptr<KVTTileExpirationState> expirationState() const override { return nullptr; }
  bool usesGlobalStyles() const override { return false; }
  const KVTStyleTableProtocol* styleTable() const override { return nullptr; }
  std::vector<std::shared_ptr<KVTModelFeature>> getFeaturesForFeatureType(
      uint32_t) const override {
    return {};
  }
  const std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>>& annotations() const override {
    return annotations_;
  }

 private:
  std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>> annotations_;
};

class StillProvider final : public KVTRenderTileProvider {
 public:
  std::shared_ptr<KVTVectorRenderTile>
  renderTileWithVectorTile(const KVTVectorRenderTileArgs&) override {
    return std::make_shared<StillRenderTile>();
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
  using namespace kvt_tile_overlay_bench;
  SRLScopedTestRegistry registry;
  auto clock = std::make_shared<KVTTestTimingClock>();
  KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(clock));
  auto previous = KVTSetRenderTileProvider(std::make_shared<StillProvider>());

  auto overlay = KVTVectorTileOverlay::vectorTileOverlayWithTileService(
      std::make_shared<ImmediateService>(clock, std::make_shared<EmptyVectorTile>()), nullptr,
      KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr),
      KVTTileFetcherImpl::initWithRequestMax(16), nullptr, nullptr, nullptr, true);
  auto consumer = std::make_shared<PhoneConsumer>();
  overlay->bindConsumer(consumer);
  // The phone screen's 390 x 844 points sizes the render-tile cache to 60 tiles.
  REQUIRE(overlay->tileCacheCapacity() == 60);

  // A 750 x 1688-point view tilted towards the horizon takes in 60 tiles at zoom 15.
  auto target = Make<FakeRenderTarget>("view", 1500, 3376, nullptr, 2);
  auto camera = Make<kvtcore::vector::Camera>(
      target, kvtcore::vector::CameraPosition(kvtcore::model::Point2D(1 << 20, 1 << 21), 15.0f, 0.9, 0, 0, 0, 0.5235987901687622, 0, 0));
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
