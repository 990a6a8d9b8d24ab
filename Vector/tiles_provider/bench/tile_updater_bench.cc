// The tile updater's frame with a still camera: Commit over 300 visible render tiles in 4
// overlays, against a loop calling those tiles' updateWithRenderer directly. With nothing moving,
// the frame should cost little beyond the tiles' own updates.
//
// Commit runs as the kit runs it: its summary goes to the provider on the main queue (no
// handler is installed), and each frame ends with one pass of the main run loop, on both sides,
// as the display link's frame does. With a handler that dropped the summary the row read
// 1.20-1.27 (three runs, one core); as the kit runs it, 1.63-1.92: the difference is the
// summary's hop to the main queue every frame (the block, its queue and timing, the pass that
// runs it), beside the fixed reads of four overlays' clocks and trackers.

#include "Vector/base/model_renderer_value.h"
#include "Vector/indoor/building_group_fade_behavior.h"
#include "Vector/tiles_provider/KVTTileOverlayState.h"
#include "Vector/tiles_provider/tile_label_provider.h"
#include "Vector/tiles_provider/tile_updater_behavior.h"
#include "Vector/tiles_provider/tiles_provider_test_util.h"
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

  kvt::bench::Compare(
      "Vector_tiles_provider: TileUpdaterBehavior::Commit, still camera, 300 tiles in 4 overlays",
      "updateWithRenderer on the same 300 tiles", kvt::bench::Goal::Within(1.3),
      [&] {
        kvt::bench::DoNotOptimize(behavior->Commit(nullptr));
        main->runOnce(platform::foundation::TimePoint::min());
      },
      [&] {
        uint32_t result = 0;
        for (const auto& tile : all) {
          result |= tile->updateWithRenderer(nullptr, behavior.get(), camera.get(), true, false);
        }
        kvt::bench::DoNotOptimize(result);
        main->runOnce(platform::foundation::TimePoint::min());
      });
}

}  // namespace kvtcore::vector::tile_updater_bench
