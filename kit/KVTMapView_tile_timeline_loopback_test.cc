// A map view as a host makes it, against the local map-data service, watched through the kit's
// tile timeline: every tile that reaches the screen was asked of the service, received,
// decoded, built and drawn, in that order, on each back end, in a fresh process with a fresh
// home (so that nothing comes from a cache).

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"
#include "platform/uikit/window.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/interfaces/mapview.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileTimeline.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kvt_map_view_tile_timeline_test {

constexpr double kSide = 256;
constexpr int32_t kZoom = 7;

using kvt_kit_testing::SnapshotReady;

// Each tile's stages, in the order the kit reported them, and when; tiles by zoom and name.
class Stages {
 public:
  using Tile = std::pair<int32_t, std::string>;
  using Reported =
      std::vector<std::pair<KVTTileTimelineStage, std::chrono::system_clock::time_point>>;

  void Add(const KVTTileTimelineEvent& event) {
    std::lock_guard lock(mutex_);
    auto& stages = byTile_[{event.coords->zoom(), event.coords->stringValue()}];
    stages.push_back({event.stage, event.at});
  }
  std::map<Tile, Reported> ByTile() {
    std::lock_guard lock(mutex_);
    return byTile_;
  }

 private:
  std::mutex mutex_;
  std::map<Tile, Reported> byTile_;
};

void ShowMapAndCheckTimeline(bool metal) {
  Stages stages;
  KVTSetTileTimelineListener([&stages](const KVTTileTimelineEvent& event) { stages.Add(event); });
  auto window = platform::uikit::Window::initWithFrame({{0, 0}, {kSide, kSide}});
  window->makeKeyAndVisible();
  auto options = KVTMapViewOptions::init();
  options->setFrame({{0, 0}, {kSide, kSide}});
  options->setCamera(KVTCameraPosition::cameraWithLatitude(38.7223, -9.1393, kZoom));
  auto view = KVTMapView::initWithOptions(options);
  REQUIRE(view != nullptr);
  REQUIRE(view->isMetalActive() == metal);
  auto delegate = std::make_shared<SnapshotReady>();
  view->setDelegate(delegate);
  window->addSubview(view);
  view->layoutIfNeeded();
  REQUIRE(kvt_kit_testing::PumpMainLoopUntil([&] { return delegate->ready; },
                                             std::chrono::seconds(60)));
  KVTSetTileTimelineListener(nullptr);

  const std::vector<KVTTileTimelineStage> road = {
      KVTTileTimelineStage::kRequested, KVTTileTimelineStage::kReceived,
      KVTTileTimelineStage::kDecoded, KVTTileTimelineStage::kBuilt,
      KVTTileTimelineStage::kFirstDrawn};
  int drawn = 0;
  for (const auto& [tile, reported] : stages.ByTile()) {
    CAPTURE(tile.second);
    std::vector<KVTTileTimelineStage> order;
    for (size_t i = 0; i < reported.size(); ++i) {
      order.push_back(reported[i].first);
      if (i > 0) CHECK(reported[i - 1].second <= reported[i].second);
    }
    // Tiles the map asked for but did not show yet (its parents, tiles beyond the edge) may
    // stop early; every tile on screen went the whole road, once.
    if (order.empty() || order.back() != KVTTileTimelineStage::kFirstDrawn) {
      CHECK(order.size() < road.size());
      CHECK(std::equal(order.begin(), order.end(), road.begin()));
      continue;
    }
    if (tile.first == kZoom) ++drawn;
    CHECK(order == road);
  }
  // A 256-point view on a whole zoom meets at least one tile of that zoom, at most four; a
  // parent drawn in their place while they load (on a slow machine) goes the same road.
  CHECK(drawn >= 1);
  CHECK(drawn <= 4);
  view->removeFromSuperview();
}

constexpr char kTimelineTest[] =
    "a map view's tiles are requested, received, decoded, built and first drawn, in order";
TEST_CASE(kTimelineTest) {
  kvt_kit_testing::RunOnEachBackEnd(kTimelineTest, ShowMapAndCheckTimeline);
}

}  // namespace kvt_map_view_tile_timeline_test
