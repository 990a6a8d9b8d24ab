// The tile updater's frame with a still camera: Commit over 300 visible render tiles in 4
// overlays. With nothing moving, the frame should cost little beyond what it cannot avoid: the
// tiles' own updates and the one summary each frame sends to the provider on the main queue.
//
// Commit runs as the kit runs it: no summary handler is installed, so its summary goes to the
// main queue, and each frame ends with one pass of the main run loop, on every side, as the
// display link's frame does. Against the tiles' updates alone (the information row) it read
// 1.20-1.27 with a handler that dropped the summary and 1.43-1.98 as the kit runs it (runs on one
// core of a busy machine): the difference is the summary's hop, the block, its queue and timing
// and the pass that runs it, which the goal's baseline now carries (1.07, 1.08, 1.30 against it).

#include "Vector/base/model_renderer_value.h"
#include "Vector/indoor/building_group_fade_behavior.h"
#include "Vector/tiles_provider/KVTTileOverlayState.h"
#include "Vector/tiles_provider/tile_label_provider.h"
#include "Vector/tiles_provider/tile_updater_behavior.h"
#include "Vector/tiles_provider/tiles_provider_test_util.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

namespace kvtcore::vector::tile_updater_bench {

using KVTx_base::reffed_ptr;
using namespace kvt_tiles_provider_testing;

TEST_CASE("the tile updater's frame over 300 still tiles") {
  constexpr int kOverlays = 4;
  constexpr int kTilesPerOverlay = 75;
  reffed_ptr<renderer::RenderTarget> target(
      new renderer::testing::FakeRenderTarget("bench", 1024, 1024, nullptr),
      KVTx_base::kAdoptReference);
  reffed_ptr<Camera> camera(
      new Camera(target,
                 CameraPosition(model::Point2D(0, 0), 14, 0, 0, 0, 0, 0.5235987901687622, 0, 0),
                 std::vector<renderer::KVTPassID>{}),
      KVTx_base::kAdoptReference);
  Registry registry;
  reffed_ptr<TileUpdaterBehavior> behavior(
      new TileUpdaterBehavior({}, nullptr, nullptr, camera, nullptr, nullptr,
                              std::make_shared<TileLabelProvider>(), nullptr, nullptr),
      KVTx_base::kAdoptReference);
  const KVTTileType* types[kOverlays] = {KVTTileTypeBase(), KVTTileTypeLabelsOnly(),
                                         KVTTileTypeTransit(), KVTTileTypeBicyclingOverlay()};
  std::vector<std::shared_ptr<KVTRenderTile>> all;
  for (int o = 0; o < kOverlays; ++o) {
    auto overlay = Overlay::make(registry.service(types[o]));
    for (int i = 0; i < kTilesPerOverlay; ++i) {
      auto tile =
          std::make_shared<Tile>(KVTTileCoords::initWithZoom(14, 8000 + i % 15, 8000 + i / 15),
                                 /*labels=*/o < 2);
      overlay->tiles.push_back(tile);
      all.push_back(tile);
    }
    behavior->InsertOverlayState(
        KVTTileOverlayState::initWithTileOverlay(overlay, o == 0, false, false, {}), o);
  }
  behavior->Initialize(nullptr);
  behavior->Commit(nullptr);  // the first frame adds and places every tile
  const auto main = platform::foundation::RunLoop::main();
  main->runOnce(platform::foundation::TimePoint::min());

  const auto tiles_update = [&] {
    uint32_t result = 0;
    for (const auto& tile : all) {
      result |= tile->updateWithRenderer(nullptr, behavior.get(), camera.get(), true, false);
    }
    kvt::bench::DoNotOptimize(result);
  };
  const auto commit = [&] {
    kvt::bench::DoNotOptimize(behavior->Commit(nullptr));
    main->runOnce(platform::foundation::TimePoint::min());
  };
  // What a still frame cannot avoid: the tiles' own updates and the one summary each frame sends
  // to the provider on the main queue, posted and run as Commit posts it.
  std::weak_ptr<KVTTilesEntityProvider> no_provider;
  const auto floor = [&] {
    tiles_update();
    KVTTileUpdateSummary summary;
    platform::dispatch::Queue::main()->async(
        [self = behavior, provider = no_provider, summary = std::move(summary)] {
          if (auto p = provider.lock()) p->tileUpdaterBehaviorDidUpdate(self, summary);
        });
    main->runOnce(platform::foundation::TimePoint::min());
  };

  kvt::bench::Compare(
      "Vector_tiles_provider: TileUpdaterBehavior::Commit, still camera, 300 tiles in 4 overlays",
      "updateWithRenderer on the same 300 tiles and the frame's summary to the main queue",
      kvt::bench::Goal::Within(1.3), commit, floor);
  kvt::bench::Compare(
      "Vector_tiles_provider: TileUpdaterBehavior::Commit, still camera, 300 tiles in 4 overlays",
      "updateWithRenderer on the same 300 tiles alone", kvt::bench::Goal::Information(), commit,
      [&] {
        tiles_update();
        main->runOnce(platform::foundation::TimePoint::min());
      });
}

}  // namespace kvtcore::vector::tile_updater_bench
