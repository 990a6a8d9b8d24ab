// The tile overlays: render-tile cache sizing, the tiles of a camera, tile-service statuses,
// dead tiles and their ancestors, the network going away, builds that end after the overlay
// left its map, fetches held for style tables, indoor flags and coordinates no tile service
// serves. Render tiles come from a recording provider; tiles are answered by a service the
// test drives; time is virtual.

#include "Vector/base/KVTVectorTile.h"
#include "Vector/styling/KVTMapClientStyler.h"
#include "Vector/styling/KVTRenderTile.h"
#include "Vector/styling/styling_test_util.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "model/geometry/triangle_list2d.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/scalar_array.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/layer_description.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTIndoorTileCoordsGenerator.h"
#include "tiles/KVTStyleTableService.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileFetcherImpl.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTTileServices.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTilesProviderImpl.h"
#include "tiles/label_source.h"
#include "tiles/overlays/KVTTileOverlay.h"
#include "tiles/overlays/KVTVectorTileOverlay.h"
#include "tiles/testing/overlay_stand_ins.h"

#include <doctest/doctest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kvt_tile_overlay_test {

using platform::foundation::Mutex;
using platform::foundation::MutexLock;

// A tile service that remembers what it was asked (network and cache-only separately) and
// answers when the test says so.
class DrivenService final : public kvt_overlay_testing::InertTileService {
 public:
  // One remembered request. A default-built Asked has null coords, which is how answer() tells
  // that its search found no match. Entries stay in asked_ after they are answered, so one request
  // can be answered more than once: first with a stale copy, then with the final one.
  struct Asked {
    KVTTileCoordsPtr coords;
    KVTTileCallbackTarget target;
    KVTTileCallback callback;
    bool cacheOnly = false;
  };
  DrivenService(const KVTTileType* type, std::shared_ptr<KVTTimingClock> clock)
      : InertTileService("driven", type, std::move(clock)) {}

  // Only records; the callback does not run before the test calls answer() or answerIndex(). An
  // overlay's request thus stays outstanding for as long as a test needs it to.
  void requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                   KVTTileCallback callback) override {
    MutexLock lock(mutex_);
    asked_.push_back({coords, std::move(target), std::move(callback), false});
  }
  void requestCachedTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                         KVTTileCallback callback) override {
    MutexLock lock(mutex_);
    asked_.push_back({coords, std::move(target), std::move(callback), true});
  }
  void removeTile(const KVTTileCoordsPtr& coords) override {
    MutexLock lock(mutex_);
    removed_.push_back(coords);
  }

  // Answers the latest request for the tile (at the zoom, x, y given).
  void answer(int32_t z, int32_t x, int32_t y, int32_t status, const KVTModelTile& tile) {
    // The request is copied under the lock and its callback invoked after the lock is released. An
    // answer can lead the overlay back into this service, for instance to removeTile(), which
    // takes the same mutex and would deadlock if it were still held.
    Asked a;
    {
      MutexLock lock(mutex_);
      // Searches from the newest entry, because a tile may be asked for several times. In the
      // network test 6/9/9 is requested again after each setShouldRefetch(true), and the answer
      // has to go to the latest of those requests.
      for (auto it = asked_.rbegin(); it != asked_.rend(); ++it) {
        if (it->coords->zoom() == z && it->coords->x() == x && it->coords->y() == y) {
          a = *it;
          break;
        }
      }
    }
    // Stops the test case when the tile was never requested. This method therefore belongs on the
    // test's own thread: a failed REQUIRE throws, and an exception that leaves a std::thread
    // function ends the process.
    REQUIRE(a.coords != nullptr);
    KVTTileServiceInvokeCallback(a.target, a.callback, this, a.coords, status, tile);
  }
  // Answers request `index` if there is one; safe from any thread.
  void answerIndex(size_t index, int32_t status, const KVTModelTile& tile) {
    Asked a;
    {
      MutexLock lock(mutex_);
      // An index past the end is ignored without a failure. The worker threads of the concurrency
      // test rely on this, since they poll for requests that the main thread may not have made
      // yet.
      if (index >= asked_.size()) return;
      a = asked_[index];
    }
    KVTTileServiceInvokeCallback(a.target, a.callback, this, a.coords, status, tile);
  }
  size_t count(bool cacheOnly) {
    MutexLock lock(mutex_);
    size_t n = 0;
    // Counts what was ever asked, answered or not, and never goes down. Tests therefore compare
    // running totals, such as 2 * perFrame after two rounds of fetching.
    for (const auto& a : asked_) n += a.cacheOnly == cacheOnly ? 1 : 0;
    return n;
  }
  size_t removedCount() {
    MutexLock lock(mutex_);
    return removed_.size();
  }

 private:
  // Guards both lists, which the main thread fills while worker threads read them. No callback may
  // run while it is held.
  Mutex mutex_;
  std::vector<Asked> asked_;
  std::vector<KVTTileCoordsPtr> removed_;
};

// A render tile that records what happens to it.
class RecordingRenderTile final : public kvt_overlay_testing::InertRenderTile {
 public:
  explicit RecordingRenderTile(KVTVectorRenderTileArgs args) : args(std::move(args)) {}
  void buildEntitiesWithEntityResources(const std::shared_ptr<KVTEntityResources>&,
                                        const std::shared_ptr<KVTServerResourceManager>&) override {
    // Atomic because builds may run on an overlay's render queue while the test reads the count.
    ++builds;
  }
  bool isEmpty() const override { return empty; }
  int32_t indoorFilterOption() const override { return args.filterFeatures; }
  // The pointer is borrowed from args and lives as long as this tile; it is null when the overlay
  // passed no style table.
  const KVTStyleTableProtocol* styleTableProtocol() const override { return args.styleTable.get(); }
  std::vector<std::shared_ptr<KVTModelFeature>>
  getFeaturesForFeatureType(uint32_t type) const override {
    std::vector<std::shared_ptr<KVTModelFeature>> out;
    for (const auto& feature : features) {
      if (feature->type() == type) out.push_back(feature);
    }
    return out;
  }
  std::vector<std::shared_ptr<const kvtcore::model::TriangleList2D>> indoorBounds() const override {
    return footprints;
  }

  // A copy of what the overlay passed when it asked for the tile. Settings changed on the overlay
  // afterwards do not show here.
  const KVTVectorRenderTileArgs args;
  std::atomic<int> builds{0};
  bool empty = false;
  std::vector<std::shared_ptr<KVTModelFeature>> features;
  std::vector<std::shared_ptr<const kvtcore::model::TriangleList2D>> footprints;
};

// Stands in for the process-wide render-tile provider. It keeps a reference to each tile it makes,
// so a test can still inspect a tile that the overlay has already replaced or dropped.
class RecordingProvider final : public KVTRenderTileProvider {
 public:
  std::shared_ptr<KVTVectorRenderTile>
  renderTileWithVectorTile(const KVTVectorRenderTileArgs& args) override {
    auto tile = std::make_shared<RecordingRenderTile>(args);
    // The tile is dressed before it is listed or returned, so nobody sees it without its features.
    // The hook runs outside the mutex: it may take its time, but any state it shares between
    // threads needs its own protection.
    if (dress) dress(*tile);
    MutexLock lock(mutex);
    made.push_back(tile);
    return tile;
  }
  std::shared_ptr<KVTVectorRenderTile>
  hybridRoadsTileWithVectorTile(const KVTVectorRenderTileArgs& args) override {
    // Both kinds of tile take the same path, so madeCount() covers hybrid road tiles too.
    return renderTileWithVectorTile(args);
  }
  size_t madeCount() {
    MutexLock lock(mutex);
    return made.size();
  }
  Mutex mutex;
  std::vector<std::shared_ptr<RecordingRenderTile>> made;
  // Gives each new tile its features or footprints; set before tiles arrive.
  std::function<void(RecordingRenderTile&)> dress;
};

class Consumer final : public KVTRenderTileConsumer {
 public:
  // The scale that bound overlays hand on to their render tiles; the flags test expects to find
  // 2.0 in args.uiScale.
  float uiScale() const override { return 2.0f; }
};

// A vector overlay whose style-table answers the test sets: the active epoch and whether the
// global table of a tile exists.
class EpochOverlay final : public KVTVectorTileOverlay {
 public:
  using KVTVectorTileOverlay::KVTVectorTileOverlay;
  static std::shared_ptr<EpochOverlay> make(std::shared_ptr<KVTTileService> service,
                                            std::shared_ptr<KVTStyleTableService> styles,
                                            std::shared_ptr<KVTTileFetcher> fetcher,
                                            int32_t activeEpoch) {
    auto overlay = std::make_shared<EpochOverlay>(
        Private{}, "vector", std::move(service), std::move(styles),
        KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr), std::move(fetcher),
        nullptr, nullptr, nullptr, true);
    // The epoch is set before start(), so the overlay never runs with the member's default of 0
    // when the test wanted another value. In these tests 0 stands for no active epoch.
    overlay->epoch = activeEpoch;
    overlay->start();
    return overlay;
  }
  void
  loadStyleTablesForMapStyle(int32_t, int32_t, std::shared_ptr<platform::dispatch::Queue>,
                             std::function<void(std::shared_ptr<KVTStyleTable>)> handler) override {
    // Answers before returning and ignores the queue it was given, so a test sees the outcome
    // without waiting. With tableExists at its default of false the handler receives null, which
    // is the missing global table.
    handler(tableExists ? KVTStyleTable::emptyStyleTable() : nullptr);
  }
  int32_t activeStyleEpoch() const override { return epoch.load(); }
  // Atomic so that a test can change the epoch while the overlay may be reading it on another
  // thread. Changing it tells the overlay nothing; the test posts the notification itself.
  std::atomic<int32_t> epoch{0};
  bool tableExists = false;
};

// Coordinates without request parameters. Each call makes a new object, so overlays have to match
// tiles by value and not by pointer for these tests to pass.
KVTTileCoordsPtr C(int32_t z, int32_t x, int32_t y) {
  return KVTTileCoords::initWithZoom(z, x, y);
}

// The token is opaque: tests read it before and after a step and check only whether it changed,
// never by how much.
int32_t Token(KVTTileOverlay& overlay) {
  return overlay.overlayState()->get_state_token();
}

// Shared set-up of the tests. The order of members matters: they are destroyed in reverse, so the
// registry, declared first, outlives everything that may look up a service in it.
struct Fixture {
  SRLScopedTestRegistry registry;
  // Overlays watch the network when made; a stand-in monitor, told nothing, keeps it reachable.
  KVTScopedNetworkProvider network;
  // The same clock drives the scheduling bound in the constructor and each service made by
  // service(), so one advance() moves time for all of them.
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();
  std::shared_ptr<KVTRenderTileProvider> previous;
  std::shared_ptr<KVTTileFetcherImpl> fetcher = KVTTileFetcherImpl::initWithRequestMax(16);
  std::shared_ptr<Consumer> consumer = std::make_shared<Consumer>();
  std::vector<std::shared_ptr<KVTTileOverlay>> bound;

  Fixture() {
    // These bindings have to be in place before the first overlay is made, because an overlay
    // starts watching the network on creation.
    KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(clock));
    registry.bindInstance(&SRLGenerated_KVTNetworkMonitoring_API,
                          std::make_shared<KVTTestNetworkMonitor>());
    // The render-tile provider is global. The one installed before is kept and put back in the
    // destructor, so that nothing leaks from one test case into the next.
    previous = KVTSetRenderTileProvider(provider);
  }
  // Render tiles are built on the overlays' render queues; that work reaches the registry, so
  // it ends before the registry does.
  ~Fixture() {
    // The order is wait, release, restore. The recording provider must stay installed until no
    // render work is left that could ask it for a tile, and the members go only after this body
    // has finished.
    for (const auto& overlay : bound) overlay->waitForRenderWork();
    bound.clear();
    KVTSetRenderTileProvider(previous);
  }
  // Binds the consumer and keeps the overlay until its render work is done.
  void bind(const std::shared_ptr<KVTTileOverlay>& overlay) {
    // The extra reference keeps the overlay alive past the test's own variable, which is destroyed
    // before the fixture. Without it, render work could still be running with nobody left to wait
    // for it.
    overlay->bindConsumer(consumer);
    bound.push_back(overlay);
  }

  // Each call makes a new service with empty lists, so counts start at zero for each overlay that
  // gets its own.
  std::shared_ptr<DrivenService> service(const KVTTileType* type = nullptr) {
    return std::make_shared<DrivenService>(type, clock);
  }
  // A bound "vector" overlay over a tile type without global styles.
  std::shared_ptr<KVTVectorTileOverlay> overlay(const std::shared_ptr<DrivenService>& s) {
    auto overlay = KVTVectorTileOverlay::vectorTileOverlayWithTileService(
        s, nullptr, KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr), fetcher,
        nullptr, nullptr, nullptr, true);
    bind(overlay);
    return overlay;
  }
};

// The default is a tile that needs no global style table, which lets a render tile be built from
// the tile alone. The epoch matters only when global is true.
KVTModelTile Plain(bool global = false, int32_t epoch = 1) {
  return std::make_shared<kvt_overlay_testing::EmptyVectorTile>(global, epoch);
}

TEST_CASE("the render-tile cache is sized by the screen in cells and never divides by zero") {
  struct Case {
    double width, height;
    int64_t cell;
    bool indoor;
    uint64_t capacity;
  };
  // Capacity is (whole cells across + 2) * (whole cells down + 2) * 4, and twice that for indoor
  // overlays. For 390 x 844 with 256-point cells: 390 / 256 gives 1 and 844 / 256 gives 3, so (1 +
  // 2) * (3 + 2) * 4 = 60, or 120 indoors.
  const Case cases[] = {
      {390, 844, 256, false, 60},
      {390, 844, 256, true, 120},
      // A cell edge that truncated to nothing counts as one point.
      {390, 844, 0, false, (390 + 2) * (844 + 2) * 4},
      {390, 844, 1, false, (390 + 2) * (844 + 2) * 4},
  };
  for (const auto& c : cases) {
    CAPTURE(c.cell);
    CHECK(KVTTileOverlayRenderTileCacheCapacity(c.width, c.height, c.cell, c.indoor) == c.capacity);
  }

  Fixture f;
  // Half of a 1-pixel maximum edge at scale 2 truncates to 0: still a cache.
  auto generator = KVTMultiZoomTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr);
  generator->setMaxTileEdgeLength(1);
  auto overlay = KVTVectorTileOverlay::vectorTileOverlayWithTileService(
      f.service(), nullptr, generator, f.fetcher, nullptr, nullptr, nullptr, false);
  // Bound before the check, because the consumer supplies the scale of 2 that the case depends on.
  f.bind(overlay);
  CHECK(overlay->tileCacheCapacity() > 0);
}

TEST_CASE("a camera without tiles empties the active set and the next camera posts nothing") {
  Fixture f;
  auto overlay = f.overlay(f.service(KVTTileTypeBase()));
  int posted = 0;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // Observes notices from this overlay only. The callback holds a reference to the local counter,
  // so the observer is removed at the end of the test, before the counter goes away.
  auto token = center->addObserver(kKVTTileOverlayBaseTileSetChanged, overlay.get(),
                                   [&](const platform::foundation::Notification&) { ++posted; });

  std::vector<KVTTileCoordsPtr> missing;
  // No tile is cached yet, so both coordinates are reported missing and both are requested. This
  // is the first active set, and it too posts no notice, as the later check for zero shows.
  REQUIRE(overlay->tilesForCoords({C(3, 1, 1), C(3, 2, 1)}, false, &missing) != nullptr);
  CHECK(missing.size() == 2);
  CHECK(overlay->neededCount() == 2);

  // An empty list of coordinates gives null, not an empty vector. That differs from a list whose
  // tiles are all dead, which gives an empty vector.
  CHECK(overlay->tilesForCoords({}, false, nullptr) == nullptr);
  CHECK(overlay->activeCount() == 0);
  // The active set goes from empty to one tile, which does not count as a change of the base set.
  // The later step from 3/5/5 to 3/6/5 replaces one non-empty set by another and posts exactly
  // once.
  overlay->tilesForCoords({C(3, 5, 5)}, false, nullptr);
  CHECK(posted == 0);
  // Coordinates that left the camera are no longer needed.
  CHECK(overlay->neededCount() == 1);

  overlay->tilesForCoords({C(3, 6, 5)}, false, nullptr);
  CHECK(posted == 1);
  center->removeObserver(token);
}

TEST_CASE("a still camera's tiles stay reserved across an emptied cache and a memory warning") {
  Fixture f;
  auto s = f.service();
  auto overlay = f.overlay(s);
  auto target = kvtcore::renderer::testing::Make<kvtcore::renderer::testing::FakeRenderTarget>(
      "t", 800, 600, nullptr, 2);
  auto camera = kvtcore::renderer::testing::Make<kvtcore::vector::Camera>(
      target, kvtcore::vector::CameraPosition(kvtcore::model::Point2D(0, 0), 16.0f, 0, 0, 0, 0,
                                              0.5235987901687622, 0, 0));
  // Draws one frame and answers its requests from index `first` on. The count is read anew on each
  // turn, so requests that an answer sets free in the fetcher are answered as well. The final wait
  // lets the tiles reach the cache.
  const auto frameAnsweringFrom = [&](size_t first) {
    REQUIRE(overlay->tilesForCamera(*camera, false, nullptr) != nullptr);
    for (size_t i = first; i < s->count(false); ++i) {
      s->answerIndex(i, KVTTileCallbackStatusSuccess, Plain());
    }
    overlay->waitForForegroundQueue();
  };
  frameAnsweringFrom(0);
  const size_t perFrame = s->count(false);
  REQUIRE(perFrame > 0);
  // A second frame from the filled cache returns one tile for each request of the first, which
  // fixes perFrame as the size of a complete frame.
  REQUIRE(overlay->tilesForCamera(*camera, false, nullptr)->size() == perFrame);

  // Emptied with its reservation, the cache is refilled by the same camera...
  overlay->removeTilesFromTileCacheKeepingVisibleTiles(false);
  // The first perFrame requests were answered before, so the new ones start at that index. Were
  // perFrame 12, the refill would be requests 12 to 23 and the total 24.
  frameAnsweringFrom(perFrame);
  CHECK(s->count(false) == 2 * perFrame);
  // ...which reserved its tiles again: a memory warning keeps every one of them.
  overlay->didReceiveMemoryWarning();
  // The total stays at 2 * perFrame after the warning. Had a reserved tile been evicted, this
  // frame would have come back short and asked for it again.
  auto tiles = overlay->tilesForCamera(*camera, false, nullptr);
  REQUIRE(tiles != nullptr);
  CHECK(tiles->size() == perFrame);
  CHECK(s->count(false) == 2 * perFrame);
}

TEST_CASE("a stale delivery keeps the request outstanding for the final one") {
  Fixture f;
  auto s = f.service();
  auto overlay = f.overlay(s);
  overlay->tilesForCoords({C(4, 3, 3)}, false, nullptr);

  // The stale status brings a tile that can be drawn and also says that a newer one is on its way.
  // The overlay has to cache it and still regard the coordinates as needed, or it would ignore the
  // final delivery.
  s->answer(4, 3, 3, KVTTileCallbackStatusStaleTileMakingServerRequest, Plain());
  overlay->waitForForegroundQueue();
  CHECK(overlay->isCoordsNeeded(C(4, 3, 3)));
  const int32_t before = Token(*overlay);

  // Answers the same recorded request a second time. Each delivery makes its own render tile,
  // hence two in the provider, and the cache must hold the later one.
  s->answer(4, 3, 3, KVTTileCallbackStatusSuccess, Plain());
  overlay->waitForForegroundQueue();
  CHECK(f.provider->madeCount() == 2);
  CHECK_FALSE(overlay->isCoordsNeeded(C(4, 3, 3)));
  CHECK(Token(*overlay) != before);
  auto cached = overlay->cachedTileForCoords(C(4, 3, 3));
  REQUIRE(cached != nullptr);
  // The final copy replaced one already on screen: it does not fade in again.
  CHECK(cached->hasBeenDisplayed());
  CHECK(cached == f.provider->made.back());
  // Without entity resources nothing is built, but the tile is still cached.
  CHECK(f.provider->made.back()->builds == 0);
}

TEST_CASE("failures are dead for 300 s, not-found for 1,200 s, and a cached ancestor stands in") {
  Fixture f;
  auto s = f.service();
  auto overlay = f.overlay(s);
  overlay->setTileFallbackForDeadCoords(true);
  overlay->tilesForCoords({C(4, 2, 2), C(5, 6, 6), C(5, 7, 7)}, false, nullptr);
  // Puts the ancestor of 5/5/5 in the cache: halving x and y gives 5 / 2 = 2 for both, so the
  // parent is 4/2/2. The tiles 5/6/6 and 5/7/7 have the parent 4/3/3, which is not cached.
  s->answer(4, 2, 2, KVTTileCallbackStatusSuccess, Plain());
  overlay->waitForForegroundQueue();

  const int32_t before = Token(*overlay);
  // Failures take effect before the answer returns, so nothing is waited for here. The changed
  // token shows that dead marks, too, alter the overlay's state.
  s->answer(5, 6, 6, KVTTileCallbackStatusFailure, nullptr);
  s->answer(5, 7, 7, KVTTileCallbackStatusNotFound, nullptr);
  CHECK(Token(*overlay) != before);
  CHECK(overlay->isDeadCoord(C(5, 6, 6)));
  CHECK(overlay->isDeadCoord(C(5, 7, 7)));

  // [5,6,6] and [5,7,7] lie under [4,3,3]; [5,5,5] under the cached [4,2,2].
  overlay->tilesForCoords({C(5, 5, 5)}, false, nullptr);
  s->answer(5, 5, 5, KVTTileCallbackStatusFailure, nullptr);
  // The first request for 5/5/5 failed, so this frame meets a dead coordinate and returns the
  // cached parent in its place. The list holds that parent alone, not an empty slot for the dead
  // tile.
  auto tiles = overlay->tilesForCoords({C(5, 5, 5)}, false, nullptr);
  REQUIRE(tiles != nullptr);
  REQUIRE(tiles->size() == 1);
  CHECK(tiles->front() == overlay->cachedTileForCoords(C(4, 2, 2)));

  // The clock counts milliseconds. At 301 s the failure's 300 s are over but the not-found tile's
  // 1,200 s are not; another 900 s brings the total to 1,201 s and ends that mark as well.
  f.clock->advance(301 * 1000);
  CHECK_FALSE(overlay->isDeadCoord(C(5, 6, 6)));
  CHECK(overlay->isDeadCoord(C(5, 7, 7)));
  f.clock->advance(900 * 1000);
  CHECK_FALSE(overlay->isDeadCoord(C(5, 7, 7)));
}

// Client parameters of the base map's zoom tables as the local service gives them: the country
// map's tile zooms 0-8 everywhere, and over one region of zoom 10 the street zooms 13-18 too.
class RegionParameters final : public KVTCoreClientParameters {
 public:
  explicit RegionParameters(Private key) : KVTCoreClientParameters(key) {}
  static std::shared_ptr<RegionParameters> make(int32_t regionX, int32_t regionY) {
    auto params = makeWithStoragePath<RegionParameters>(std::nullopt);
    // Builds one zoom mapping: a list of tile zooms, the tile z/x/y over which it holds, and the
    // flags of the base tile type it applies to. The region 0/0/0 covers the whole world.
    auto mapping = [](std::vector<int32_t> zooms, int32_t z, int32_t x, int32_t y) {
      auto m = KVTx_RNVRegionalZoomMappingProto::create();
      auto tileZooms = KVTx_ZRCInt32Array::array();
      for (int32_t zoom : zooms) tileZooms->addValue(zoom);
      m->setTileZoomArray(tileZooms);
      auto region = KVTx_RNVMfeTileProto::create();
      region->setZoomLevel(z);
      region->setTileIndexX(x);
      region->setTileIndexY(y);
      auto flags = KVTx_ZRCInt32Array::array();
      flags->addValue(static_cast<int32_t>(KVTTileTypeBase()->tileFlags()));
      region->setTileFlagsArray(flags);
      auto regions = ZRCObjectArray::array();
      regions->addObject(ZRCMessageRef(region));
      m->setRegionArray(regions);
      return m;
    };
    auto mappings = ZRCObjectArray::array();
    mappings->addObject(ZRCMessageRef(mapping({0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 0, 0)));
    // The list reads by position: entry 8 is 8, entries 9 to 12 repeat 8, and entry 13 is 13.
    // Within the region, then, zooms 9 to 12 are drawn with country tiles of zoom 8, and street
    // tiles begin at 13.
    mappings->addObject(ZRCMessageRef(mapping(
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 13, 14, 15, 16, 17, 18}, 10, regionX, regionY)));
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(RNVParameterGroupProto_Type_TileZoomProgression);
    group->tileZoomProgression()->setZoomMappingArray(mappings);
    // Fails the test at once if the parameters do not take the group; otherwise the generator
    // would work from other zoom tables and the ancestors below would differ for no visible
    // reason.
    REQUIRE(params->updateTypedParamGroup(group.get()));
    return params;
  }
};

TEST_CASE(
    "a dead tile beside the street zooms' region is replaced by its tile of the country map") {
  Fixture f;
  // The tiles provider is global as well, and the fixture does not look after it. It is remembered
  // here and put back on the last line of the test.
  const std::shared_ptr<KVTTilesProvider> previous = KVTInstalledTilesProvider();
  KVTInstallTilesProvider();
  auto s = f.service();
  {
    // A view centred in the region takes tiles of zoom 13 from the region's table, across its
    // edge too; there the table stops at zoom 8.
    auto overlay = KVTVectorTileOverlay::vectorTileOverlayWithTileService(
        s, nullptr,
        KVTTileCoordsGenerator::generatorForTileTypeForZoomTable(KVTTileTypeBase(),
                                                                 RegionParameters::make(262, 380)),
        f.fetcher, nullptr, nullptr, nullptr, true);
    f.bind(overlay);
    overlay->setTileFallbackForDeadCoords(true);
    struct Case {
      const char* what;
      KVTTileCoordsPtr dead, ancestor;
    };
    // The region 10/262/380 spans x 262 * 8 = 2096 to 2103 at zoom 13. Beside it, 2104 / 32 = 65
    // and 3044 / 32 = 95 give 8/65/95, five zooms up. Inside it, the next zoom up exists, so
    // 15/8407/12190 halves to 14/4203/6095.
    const Case cases[] = {
        // x 2104 lies east of the region's tiles 2096-2103.
        {"beside the region", C(13, 2104, 3044), C(8, 65, 95)},
        {"in the region", C(15, 8407, 12190), C(14, 4203, 6095)},
    };
    for (const Case& c : cases) {
      INFO(c.what);
      // Each case goes through four steps: request the tile, mark it dead with a not-found, see
      // the next frame list the ancestor as missing in its place, then deliver the ancestor and
      // see it drawn for the dead tile.
      overlay->tilesForCoords({c.dead}, false, nullptr);
      s->answer(c.dead->zoom(), c.dead->x(), c.dead->y(), KVTTileCallbackStatusNotFound, nullptr);
      std::vector<KVTTileCoordsPtr> missing;
      overlay->tilesForCoords({c.dead}, false, &missing);
      REQUIRE(missing.size() == 1);
      // The strings are compared because the generator makes its own coordinates object, so the
      // pointers would differ even for the right tile.
      CHECK(missing.front()->stringValue() == c.ancestor->stringValue());
      s->answer(c.ancestor->zoom(), c.ancestor->x(), c.ancestor->y(), KVTTileCallbackStatusSuccess,
                Plain());
      overlay->waitForForegroundQueue();
      auto tiles = overlay->tilesForCoords({c.dead}, false, nullptr);
      REQUIRE(tiles != nullptr);
      REQUIRE(tiles->size() == 1);
      CHECK(tiles->front() == overlay->cachedTileForCoords(c.ancestor));
    }
  }
  KVTSetTilesProvider(previous);
}

TEST_CASE("with fallback off, dead coordinates are neither drawn nor listed as missing") {
  Fixture f;
  auto s = f.service();
  auto overlay = f.overlay(s);
  overlay->tilesForCoords({C(5, 1, 1)}, false, nullptr);
  s->answer(5, 1, 1, KVTTileCallbackStatusNotFound, nullptr);
  std::vector<KVTTileCoordsPtr> missing;
  // Fallback was never turned on for this overlay. The dead tile is left out of both results:
  // listing it as missing would have callers wait for a tile that is not being fetched.
  auto tiles = overlay->tilesForCoords({C(5, 1, 1)}, false, &missing);
  REQUIRE(tiles != nullptr);
  CHECK(tiles->empty());
  CHECK(missing.empty());
  CHECK_FALSE(overlay->isCoordsNeeded(C(5, 1, 1)));
}

TEST_CASE("with the network gone a failure keeps the cached tile") {
  Fixture f;
  auto s = f.service();
  auto overlay = f.overlay(s);
  overlay->tilesForCoords({C(6, 9, 9)}, false, nullptr);
  s->answer(6, 9, 9, KVTTileCallbackStatusSuccess, Plain());
  overlay->waitForForegroundQueue();
  auto cached = overlay->cachedTileForCoords(C(6, 9, 9));
  REQUIRE(cached != nullptr);

  overlay->networkWasLost();
  // A cached tile is not requested again by itself. The flag makes the next frame fetch it once
  // more, and only then is there an outstanding request that can fail.
  cached->setShouldRefetch(true);
  overlay->tilesForCoords({C(6, 9, 9)}, false, nullptr);
  REQUIRE(overlay->isCoordsNeeded(C(6, 9, 9)));
  // A failure without a network says nothing about the tile. The old copy stays in the cache, the
  // very same object, and the coordinates get no dead mark, so they can be asked for again.
  s->answer(6, 9, 9, KVTTileCallbackStatusFailure, nullptr);
  CHECK(overlay->cachedTileForCoords(C(6, 9, 9)) == cached);
  CHECK_FALSE(overlay->isDeadCoord(C(6, 9, 9)));

  // With the network back, the same failure marks the tile dead.
  overlay->networkWasFound();
  cached->setShouldRefetch(true);
  overlay->tilesForCoords({C(6, 9, 9)}, false, nullptr);
  s->answer(6, 9, 9, KVTTileCallbackStatusFailure, nullptr);
  CHECK(overlay->isDeadCoord(C(6, 9, 9)));
}

TEST_CASE("empty, unbuildable and throwing builds end the request with a dead mark") {
  Fixture f;
  // Throwing builds are reported (written only outside a test runner); nothing else is logged.
  platform::oslog::ScopedCapture log;
  // doctest runs the whole test case again for each SUBCASE, so each one starts with its own
  // fixture and its own log capture.
  SUBCASE("an empty render tile, and a build throwing what is no standard exception") {
    // Makes an empty tile, or throws an int.
    struct Provider final : KVTRenderTileProvider {
      explicit Provider(bool throws) : throws(throws) {}
      std::shared_ptr<KVTVectorRenderTile>
      renderTileWithVectorTile(const KVTVectorRenderTileArgs& args) override {
        // An int does not derive from std::exception, so only a catch-all handler stops it. If it
        // escaped, the request would never end.
        if (throws) throw 7;
        auto tile = std::make_shared<RecordingRenderTile>(args);
        tile->empty = true;
        return tile;
      }
      std::shared_ptr<KVTVectorRenderTile>
      hybridRoadsTileWithVectorTile(const KVTVectorRenderTileArgs& args) override {
        return renderTileWithVectorTile(args);
      }
      const bool throws;
    };
    for (const bool throws : {false, true}) {
      CAPTURE(throws);
      auto s = f.service();
      auto overlay = f.overlay(s);
      // Replaces the fixture's recording provider for the rest of this run; the fixture's
      // destructor still puts back the one that was installed before it.
      KVTSetRenderTileProvider(std::make_shared<Provider>(throws));
      overlay->tilesForCoords({C(7, 1, 1)}, false, nullptr);
      s->answer(7, 1, 1, KVTTileCallbackStatusSuccess, Plain());
      // Both outcomes end alike: nothing is cached, the coordinates are dead and no longer needed.
      // Each pass uses a new service and overlay, so the dead mark of the first pass cannot
      // satisfy the checks of the second.
      CHECK(overlay->cachedTileForCoords(C(7, 1, 1)) == nullptr);
      CHECK(overlay->isDeadCoord(C(7, 1, 1)));
      CHECK_FALSE(overlay->isCoordsNeeded(C(7, 1, 1)));
    }
  }
  SUBCASE("the base overlay's hook throws: reported, removed from the service") {
    auto s = f.service();
    auto overlay = KVTTileOverlay::initWithName(
        "base", s, KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr), f.fetcher,
        nullptr, nullptr, nullptr, false);
    f.bind(overlay);
    // This overlay is the plain base class, whose own build hook throws when the tile arrives.
    // Besides the dead mark, the tile must leave the service and the fetcher's slot must be free
    // again, or each such tile would use up one slot for good.
    overlay->tilesForCoords({C(7, 2, 2)}, false, nullptr);
    s->answer(7, 2, 2, KVTTileCallbackStatusSuccess, Plain());
    CHECK(s->removedCount() == 1);
    CHECK(overlay->isDeadCoord(C(7, 2, 2)));
    CHECK(overlay->neededCount() == 0);
    CHECK(f.fetcher->inFlightCount() == 0);
  }
  // Render work still running may log into the capture: it ends first.
  for (const auto& overlay : f.bound) overlay->waitForRenderWork();
  for (const std::string& line : log.messages()) {
    CHECK(line.find("Exception building GLTile for coords") != std::string::npos);
  }
}

// A base overlay whose builds end when the test says: each build's handler is held.
class HeldBuildsOverlay final : public KVTTileOverlay {
 public:
  using KVTTileOverlay::KVTTileOverlay;
  static std::shared_ptr<HeldBuildsOverlay> make(std::shared_ptr<KVTTileService> service,
                                                 std::shared_ptr<KVTTileFetcher> fetcher) {
    auto overlay = std::make_shared<HeldBuildsOverlay>(
        Private{}, "held", std::move(service),
        KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr), std::move(fetcher),
        nullptr, nullptr, nullptr, false);
    overlay->start();
    return overlay;
  }
  void buildRenderTileFromModelTile(const KVTModelTile&, const KVTTileCoordsPtr&,
                                    BuildHandler handler) override {
    // Takes the handler and reports nothing, which leaves the build unfinished until the test
    // calls it. The list has no lock: the test answers from its own thread and expects the handler
    // to be there as soon as the answer returns.
    held.push_back(std::move(handler));
  }
  std::vector<BuildHandler> held;
};

TEST_CASE("a build that ends after its overlay left the map is not counted; on the map it is") {
  struct Case {
    int32_t result;
    std::string counter;
  };
  // Each way a build can end has its own counter: a built tile is timed, a dropped one counts as a
  // failure, and a kept one counts as an epoch flip.
  const Case cases[] = {
      {KVTRenderTileBuildResultBuilt, "TilePrepTime"},
      {KVTRenderTileBuildResultDrop, "TileRenderingFailureErrorCount"},
      {KVTRenderTileBuildResultKeep, "TileRenderingFailureMajorEpochFlipCount"},
  };
  for (const Case& c : cases) {
    for (const bool onMap : {true, false}) {
      CAPTURE(c.counter);
      CAPTURE(onMap);
      Fixture f;
      auto logger = std::make_shared<RecordingAnalyticsLogger>();
      // Bound before the overlay is made, so that whatever the overlay logs goes to this recorder.
      // A new fixture for each of the six combinations keeps the entries apart.
      f.registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API, logger);
      auto s = f.service(KVTTileTypeApiTileOverlay());
      auto overlay = HeldBuildsOverlay::make(s, f.fetcher);
      f.bind(overlay);
      overlay->tilesForCoords({C(7, 1, 1)}, false, nullptr);
      s->answer(7, 1, 1, KVTTileCallbackStatusSuccess, Plain());
      REQUIRE(overlay->held.size() == 1);
      // The map lets the overlay go while the tile is still being built.
      if (!onMap) overlay->unbind();
      KVTRenderTilePtr tile;
      if (c.result == KVTRenderTileBuildResultBuilt) {
        // Only a finished build comes with a tile; for the drop and keep results the handler gets
        // null.
        tile = std::make_shared<RecordingRenderTile>(KVTVectorRenderTileArgs{});
      }
      overlay->held.front()(tile, c.result);
      overlay->waitForRenderWork();
      int counted = 0;
      // Adds one for each entry with the expected name, as the comparison yields 0 or 1. The
      // render work was waited for first, because an entry might otherwise arrive after the count.
      for (const auto& entry : logger->entries()) counted += entry.counterName == c.counter;
      CHECK(counted == (onMap ? 1 : 0));
      // Holds on and off the map: a late build is left out of the counters, but its request still
      // has to end.
      CHECK_FALSE(overlay->isCoordsNeeded(C(7, 1, 1)));
    }
  }
}

TEST_CASE("global-style tiles wait for an active epoch, then go to the network") {
  Fixture f;
  auto s = f.service(KVTTileTypeBase());
  REQUIRE(KVTTileTypeBase()->useGlobalStyles());
  auto styles =
      KVTStyleTableService::initWithFetcherService(nullptr, nullptr, nullptr, {}, 1, nullptr);
  auto overlay = EpochOverlay::make(s, styles, f.fetcher, 0);
  f.bind(overlay);
  CHECK(overlay->blockNetworkFetchesPendingStyleTables());

  // While fetches are held the overlay asks the service for a cached copy only, so the request
  // shows up under count(true) and the network count stays at zero.
  overlay->tilesForCoords({C(8, 1, 1)}, false, nullptr);
  CHECK(s->count(true) == 1);
  CHECK(s->count(false) == 0);
  // A miss in the cache during the hold does not make the tile dead. It is parked until an epoch
  // becomes active, and the frame after it still sends nothing to the network.
  s->answer(8, 1, 1, KVTTileCallbackStatusFailure, nullptr);
  CHECK(overlay->isCoordsPendingStyleEpoch(C(8, 1, 1)));
  CHECK(overlay->isExpectingTileReloads());
  overlay->tilesForCoords({C(8, 1, 1)}, false, nullptr);
  CHECK(s->count(false) == 0);

  // The epoch has to change before the notice is posted, because the overlay looks up the active
  // epoch in reaction to it. The sender is the overlay's own style-table service.
  overlay->epoch = 5;
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTStyleTableServiceActiveEpochUpdate, styles);
  CHECK_FALSE(overlay->blockNetworkFetchesPendingStyleTables());
  CHECK_FALSE(overlay->isCoordsPendingStyleEpoch(C(8, 1, 1)));
  overlay->tilesForCoords({C(8, 1, 1)}, false, nullptr);
  CHECK(s->count(false) == 1);
}

TEST_CASE("a missing global table drops the tile for the active epoch and keeps it otherwise") {
  struct Case {
    int32_t tileEpoch;
    size_t removed;
  };
  // The active epoch is 5. A tile of epoch 5 without its table is removed from the service, so it
  // can be fetched afresh; a tile of epoch 4 stays there. In both cases no render tile is made and
  // the coordinates are dead.
  const Case cases[] = {{5, 1}, {4, 0}};
  for (const auto& c : cases) {
    CAPTURE(c.tileEpoch);
    Fixture f;
    auto s = f.service(KVTTileTypeBase());
    auto styles =
        KVTStyleTableService::initWithFetcherService(nullptr, nullptr, nullptr, {}, 1, nullptr);
    auto overlay = EpochOverlay::make(s, styles, f.fetcher, 5);
    f.bind(overlay);
    overlay->tilesForCoords({C(9, 1, 1)}, false, nullptr);
    REQUIRE(s->count(false) == 1);
    s->answer(9, 1, 1, KVTTileCallbackStatusSuccess, Plain(true, c.tileEpoch));
    CHECK(s->removedCount() == c.removed);
    CHECK(f.provider->madeCount() == 0);
    CHECK(overlay->isDeadCoord(C(9, 1, 1)));
  }
}

TEST_CASE("render-tile flags follow the overlay's settings") {
  Fixture f;
  auto s = f.service();
  auto overlay = KVTVectorTileOverlay::overlayvectorTileOverlayWithTileService(
      s, nullptr, KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr), f.fetcher,
      nullptr, nullptr, true);
  f.bind(overlay);
  // The settings are changed before the tile is requested, since the flags are worked out when the
  // render tile is made and kept in its args.
  overlay->extractIndoorMetadataForLabels = true;
  overlay->growBuildingsOnZoomDisabled = true;
  overlay->setBuildingsEnabled(false);
  overlay->tilesForCoords({C(3, 0, 0)}, false, nullptr);
  s->answer(3, 0, 0, KVTTileCallbackStatusSuccess, Plain());
  REQUIRE(f.provider->madeCount() == 1);
  const auto& args = f.provider->made.front()->args;
  // Of the low seven bits, five are expected, 0x67 in all. The two left out, 0x08 and 0x10, are
  // the ones the indoor overlay sets for levels below and above the default one. Higher bits are
  // masked off and not checked.
  CHECK((args.flags & 0x7F) == (0x01 | 0x02 | 0x04 | 0x20 | 0x40));
  CHECK(args.uiScale == 2.0f);
  // With one-to-one zoom levels the highest zoom at which the tile is used is its own, here 3.
  CHECK(args.tileMaxZoom == 3);
  REQUIRE(args.labelSource != nullptr);
  CHECK(args.labelSource->name() == "KVTVectorTileOverlay:driven:0");
}

TEST_CASE("callbacks on service threads meet frames on the main thread") {
  Fixture f;
  auto s = f.service();
  auto overlay = f.overlay(s);
  overlay->setTileFallbackForDeadCoords(true);
  constexpr int kFrames = 200;
  constexpr int kWorkers = 3;
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // Worker w starts at request w and moves on by kWorkers, so the three share out the requests
    // without overlap: 0, 3, 6 and so on for the first. A step of 3 over 4 statuses also lets each
    // worker send every status.
    workers.emplace_back([&, w] {
      const int32_t statuses[] = {KVTTileCallbackStatusSuccess, KVTTileCallbackStatusFailure,
                                  KVTTileCallbackStatusStaleTileMakingServerRequest,
                                  KVTTileCallbackStatusNotFound};
      size_t next = static_cast<size_t>(w);
      while (!done.load()) {
        s->answerIndex(next, statuses[next % 4], Plain());
        // Moves on only once the list has grown past this index; until then the worker tries the
        // same one again.
        if (next < s->count(false)) next += kWorkers;
      }
    });
  }
  for (int frame = 0; frame < kFrames; ++frame) {
    std::vector<KVTTileCoordsPtr> coords;
    // Six neighbouring tiles that shift by one every 20 frames, so most coordinates stay wanted
    // while their answers arrive. The remainder keeps x within the 64 tiles of zoom 6.
    for (int i = 0; i < 6; ++i) coords.push_back(C(6, (frame / 20 + i) % 64, 3));
    std::vector<KVTTileCoordsPtr> missing;
    overlay->tilesForCoords(coords, false, &missing);
    for (const auto& missed : missing) overlay->bestTileForCoords(missed, 5);
    overlay->visibleTiles();
    // The network goes at frames 0, 50, 100 and 150 and returns at 25, 75, 125 and 175, so
    // failures arrive in both states and the run ends with the network back.
    if (frame % 50 == 0) overlay->networkWasLost();
    if (frame % 50 == 25) overlay->networkWasFound();
  }
  // The workers use local variables by reference, so they are stopped and joined before anything
  // they touch goes away.
  done = true;
  for (auto& worker : workers) worker.join();
  overlay->waitForForegroundQueue();
  // Some requests may still be unanswered when the workers stop, so the count in flight need not
  // be zero. It must only keep to the fetcher's limit of 16.
  CHECK(f.fetcher->inFlightCount() <= 16);
  for (const auto& tile : overlay->allTiles()) CHECK(tile->coords() != nullptr);
}

class OneServiceRegistry final : public KVTTileServiceRegistry {
 public:
  explicit OneServiceRegistry(std::shared_ptr<KVTTileService> service)
      : service_(std::move(service)) {}
  std::shared_ptr<KVTTileService> tileServiceForTileType(const KVTTileType* type) override {
    // Knows the base tile type alone and gives null for others, which is what the second half of
    // the test needs.
    return type == KVTTileTypeBase() ? service_ : nullptr;
  }
  uint64_t cacheSpaceAvailable() const override { return 0; }
  std::vector<std::shared_ptr<KVTTileService>> activeTileServices() const override { return {}; }
  void deleteTileCaches() override {}
  void toggleNetworkFetchingForTesting(bool) override {}
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> h) override { h(); }

 private:
  std::shared_ptr<KVTTileService> service_;
};

TEST_CASE("an overlay built for a tile type asks that type's service with the pipe metadata") {
  Fixture f;
  auto s = f.service(KVTTileTypeBase());
  KVTTileOverlayBuilder builder;
  builder.tileServiceRegistry = std::make_shared<OneServiceRegistry>(s);
  builder.tileType = KVTTileTypeBase();
  builder.tileFetcher = f.fetcher;
  auto pipe = KVTx_LQVPipeMetadata::create();
  builder.setPipeMetadata(pipe.get());
  auto overlay = builder.build();
  REQUIRE(overlay != nullptr);
  CHECK(overlay->name() == "vector");
  CHECK(overlay->tileService() == s);
  CHECK(overlay->contributesLabels());
  REQUIRE(overlay->requestParams().has_value());
  CHECK(overlay->requestParams()->contains(kKVTTileCoordsPipeMetadataKey));

  // Only the tile type changes. The registry has no service for it, and the builder must then
  // return null instead of an overlay without a service.
  builder.tileType = KVTTileTypeApiTileOverlay();
  CHECK(builder.build() == nullptr);
}

TEST_CASE("a restyle refetches the styled tiles on screen and drops those off screen") {
  Fixture f;
  auto s = f.service();
  auto styler = KVTMapClientStyler::init();
  auto overlay = KVTVectorTileOverlay::vectorTileOverlayWithTileService(
      s, nullptr, KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr), f.fetcher,
      nullptr, nullptr, styler, true);
  f.bind(overlay);
  // The overlay needs the styler when it is made, and the styler needs the overlay to report a
  // restyle to, so the delegate is set in a second step.
  styler->setDelegate(overlay);
  // The tiles arrive in this order: a park, a road, a park.
  const std::string kinds[] = {"PARK", "ROAD", "PARK"};
  size_t next = 0;
  // Each new tile takes the next kind in the order of delivery, which makes the order of the three
  // answers below matter. There are only three kinds, so no fourth tile may be made: the refetch
  // at the end is left unanswered.
  f.provider->dress = [&](RecordingRenderTile& tile) {
    tile.features.push_back(kvt_styling_test::Area(next + 1, kvt_styling_test::StyleIndexed(0),
                                                   KVTMapsAPIMetadata{{"_?f", kinds[next]}}));
    ++next;
  };
  const auto park = C(5, 1, 1), road = C(5, 2, 1), offScreenPark = C(5, 3, 1);
  overlay->tilesForCoords({park, road, offScreenPark}, false, nullptr);
  s->answer(5, 1, 1, KVTTileCallbackStatusSuccess, Plain());
  s->answer(5, 2, 1, KVTTileCallbackStatusSuccess, Plain());
  s->answer(5, 3, 1, KVTTileCallbackStatusSuccess, Plain());
  overlay->waitForForegroundQueue();
  REQUIRE(f.provider->madeCount() == 3);
  // The third tile is left out of this frame. It stays cached but is now off screen, while the
  // other two are served from the cache without a new request.
  overlay->tilesForCoords({park, road}, false, nullptr);
  REQUIRE(s->count(false) == 3);

  const int32_t before = Token(*overlay);
  // The key picks out features whose metadata value is PARK. Of the tiles with such a feature, the
  // one off screen is dropped, and the one on screen is kept and flagged for refetching, so the
  // map shows no hole in the meantime.
  styler->restyleWithClientStyleHandler(
      [](const KVTMapsAPIMetadata&) { return KVTInternalFeatureStyle{0xFF00FF00, 0, 0, 0, 1}; },
      KVTMapClientStyleHandlerKey("_?f", "PARK"));
  CHECK(Token(*overlay) != before);
  CHECK(overlay->cachedTileForCoords(offScreenPark) == nullptr);
  auto parkTile = overlay->cachedTileForCoords(park);
  REQUIRE(parkTile != nullptr);
  CHECK(parkTile->shouldRefetch());
  REQUIRE(overlay->cachedTileForCoords(road) != nullptr);
  CHECK_FALSE(overlay->cachedTileForCoords(road)->shouldRefetch());

  // The next frame still draws the park while it is fetched again; the road is left alone.
  auto tiles = overlay->tilesForCoords({park, road}, false, nullptr);
  REQUIRE(tiles != nullptr);
  CHECK(tiles->size() == 2);
  // Three first requests and one refetch of the park make four; the road's style did not change,
  // so it causes none.
  CHECK(s->count(false) == 4);
  CHECK(overlay->isCoordsNeeded(park));
  CHECK_FALSE(overlay->isCoordsNeeded(road));
}

// ----- Indoor

std::shared_ptr<KVTCoreIndoorLevel> Level(const std::string& id, int32_t elevation,
                                          kvtcore::model::Rectangle2D bounds = {}) {
  // A level with the given elevation, where 0 is the ground. The bounds default to an empty
  // rectangle, which is enough for tests that pass coordinates themselves instead of taking them
  // from a camera.
  auto level = KVTCoreIndoorLevel::initWithIndoorID(KVTFeatureIDMakeFromString(id), {}, "", "", 0,
                                                    elevation, 0);
  level->setApproximateBounds(bounds);
  return level;
}

class Indoor final : public KVTIndoorState {
 public:
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> mutationState() const override {
    return state;
  }
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> visibleLevels() const override { return levels; }
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>>
  visibleLevelsThatAreDefault(bool) const override {
    return {};
  }
  std::shared_ptr<KVTCoreIndoorLevel> findVisibleLevelByID(KVTFeatureID id) const override {
    // Reads the ID back from the level's request parameters, the same value that its tiles carry.
    // A level whose parameter is no string is passed over, and null means that no visible level
    // matches.
    for (const auto& level : levels) {
      const auto* text =
          level->requestParams().at(kKVTMapTileServiceCoordsIndoorLevelID).getIf<std::string>();
      if (text != nullptr && KVTFeatureIDsAreEqual(KVTFeatureIDMakeFromString(*text), id)) {
        return level;
      }
    }
    return nullptr;
  }
  // Adopting takes over the reference a new object starts with. Adding another would keep the
  // state alive after this object is gone.
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> state{
      new kvtcore::vector::MutableState, kvtcore::KVTx_base::kAdoptReference};
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels;
};

// Like C(), but with the level in the request parameters. That parameter is what sets the tiles of
// two levels at the same z/x/y apart.
KVTTileCoordsPtr AtLevel(int32_t z, int32_t x, int32_t y, const std::string& id) {
  KVTTileRequestParams params;
  params[kKVTMapTileServiceCoordsIndoorLevelID] = id;
  return KVTTileCoords::initWithZoom(z, x, y, params);
}

TEST_CASE("indoor levels below and above the default one flag their tiles") {
  Fixture f;
  auto indoor = std::make_shared<Indoor>();
  const std::string below = "0x1:0x11", above = "0x1:0x12", ground = "0x1:0x13";
  indoor->levels = {Level(below, -1), Level(above, 2), Level(ground, 0)};
  auto overlay = KVTIndoorVectorTileOverlay::indoorVectorTileOverlayWithIndoorState(
      indoor, f.service(KVTTileTypeBase()), f.service(), nullptr, f.fetcher, nullptr, nullptr);
  struct Case {
    std::string id;
    uint32_t flags;
  };
  // Elevation -1 gives 0x08, elevation 2 gives 0x10 and elevation 0 gives no flag. The last ID
  // belongs to none of the visible levels, and it too gets no flag.
  const Case cases[] = {{below, 0x08}, {above, 0x10}, {ground, 0}, {"0x1:0x99", 0}};
  for (const auto& c : cases) {
    CAPTURE(c.id);
    CHECK(overlay->tileFlagsForTileCoords(AtLevel(17, 1, 1, c.id), kKVTFeatureIDInvalid) ==
          c.flags);
  }

  kvtcore::vector::LabelSourceSet sources;
  // Before the overlay is bound it offers no label sources. After binding and an update there is
  // one for each of the three visible levels. The set can be used twice because the first call
  // left it empty.
  overlay->collectLabelSources(&sources);
  CHECK(sources.size() == 0);
  f.bind(overlay);
  overlay->updateLabelSources();
  overlay->collectLabelSources(&sources);
  CHECK(sources.size() == 3);
}

TEST_CASE("indoor coordinates without a tile service end at once and free their fetcher slot") {
  Fixture f;
  auto indoor = std::make_shared<Indoor>();
  // A fetcher with a single slot of its own: if the request without a service kept its slot, all
  // later ones would wait behind it.
  auto fetcher = KVTTileFetcherImpl::initWithRequestMax(1);
  auto overlay = KVTIndoorVectorTileOverlay::indoorVectorTileOverlayWithIndoorState(
      indoor, f.service(KVTTileTypeBase()), f.service(), nullptr, fetcher, nullptr, nullptr);
  f.bind(overlay);
  // Neither from the generator's sets nor carrying a level: no service serves it.
  const int32_t before = Token(*overlay);
  // The request ends within this very call, with no service involved and nothing to wait for. The
  // coordinates become dead, so the next frame does not try them again.
  overlay->tilesForCoords({C(17, 5, 5)}, false, nullptr);
  CHECK(overlay->neededCount() == 0);
  CHECK(overlay->isDeadCoord(C(17, 5, 5)));
  CHECK(fetcher->inFlightCount() == 0);
  CHECK(fetcher->waitingCount() == 0);
  CHECK(Token(*overlay) != before);
}

// A building of two levels around the world's centre, seen straight down at zoom 16 by an
// 800 x 600 pixel view: the generator gives each level the tiles the building meets. The
// ground level's footprint is a triangle in the south-west, the upper one's in the north-east.
struct CameraIndoorFixture : Fixture {
  const std::string groundID = "0x1:0x2", upperID = "0x1:0x3";
  std::shared_ptr<Indoor> indoor = std::make_shared<Indoor>();
  std::shared_ptr<DrivenService> base = service(KVTTileTypeApiTileOverlay());
  std::shared_ptr<KVTIndoorVectorTileOverlay> overlay;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::testing::FakeRenderTarget> target =
      kvtcore::renderer::testing::Make<kvtcore::renderer::testing::FakeRenderTarget>("t", 800, 600,
                                                                                     nullptr, 2);
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera =
      kvtcore::renderer::testing::Make<kvtcore::vector::Camera>(
          target, kvtcore::vector::CameraPosition(kvtcore::model::Point2D(0, 0), 16.0f, 0, 0, 0, 0,
                                                  0.5235987901687622, 0, 0));
  size_t perLevel = 0;

  // A right-angled triangle with its corner at (x0, y0) and two legs of length edge. A point lies
  // inside when its offsets from that corner are not negative and add up to no more than edge.
  static std::shared_ptr<const kvtcore::model::TriangleList2D> Triangle(int32_t x0, int32_t y0,
                                                                        int32_t edge) {
    const kvtcore::model::Point2D corners[] = {{x0, y0}, {x0 + edge, y0}, {x0, y0 + edge}};
    return std::make_shared<const kvtcore::model::TriangleList2D>(corners, 3);
  }

  CameraIndoorFixture() {
    const kvtcore::model::Rectangle2D building(kvtcore::model::Point2D(-8192, -8192),
                                               kvtcore::model::Point2D(8192, 8192));
    // Both levels cover the same square, so the generator gives each of them the same tiles.
    // frameWithTiles() and the checks for twins depend on that.
    indoor->levels = {Level(groundID, 0, building), Level(upperID, 1, building)};
    overlay = KVTIndoorVectorTileOverlay::indoorVectorTileOverlayWithIndoorState(
        indoor, base, service(), nullptr, fetcher, nullptr, nullptr);
    bind(overlay);
    const auto ground = Triangle(-6000, -6000, 5000), upper = Triangle(1000, 1000, 5000);
    const KVTFeatureID groundLevel = KVTFeatureIDMakeFromString(groundID);
    // Set before any tile is requested. The lambda holds copies and not the fixture, and chooses
    // the footprint by the level in the tile's args: the ground level's for that level, the upper
    // one's for any other.
    provider->dress = [ground, upper, groundLevel](RecordingRenderTile& tile) {
      tile.footprints.push_back(
          KVTFeatureIDsAreEqual(tile.args.indoorLevelID, groundLevel) ? ground : upper);
    };
  }

  // One frame of the camera; every request it makes is answered with a tile.
  void frameWithTiles() {
    REQUIRE(overlay->tilesForCamera(*camera, false, nullptr) != nullptr);
    // The total includes requests left open by an earlier frame of the same camera. It must be
    // even, as the two levels share it equally, and half of it is the number of tiles per level.
    const size_t asked = base->count(false);
    REQUIRE(asked > 0);
    REQUIRE(asked % 2 == 0);
    perLevel = asked / 2;
    for (size_t i = 0; i < asked; ++i) {
      base->answerIndex(i, KVTTileCallbackStatusSuccess, Plain());
    }
    overlay->waitForForegroundQueue();
    // One cached tile for each request shows that no tile was asked for twice and that none was
    // lost.
    REQUIRE(overlay->allTiles().size() == asked);
  }
};

TEST_CASE("the level under a point is the one whose footprint in a cached tile holds it") {
  CameraIndoorFixture f;
  const auto at = [](int32_t x, int32_t y) { return kvtcore::model::Point2D(x, y).coordinate(); };
  // Before any tile is cached nothing answers, even inside a footprint.
  REQUIRE(f.overlay->tilesForCamera(*f.camera, false, nullptr) != nullptr);
  // The requests are out but unanswered, so there is no footprint to test the point against, and
  // the ID returned is invalid.
  CHECK(KVTFeatureIDIsValid(f.overlay->levelIDForCoordinate(at(-4000, -4000))) == false);

  f.frameWithTiles();
  struct Case {
    const char* where;
    int32_t x, y;
    std::string level;  // empty: none
  };
  // For (-4000, -4000) the offsets from the ground corner (-6000, -6000) are 2000 + 2000 = 4000,
  // within the edge of 5000. For (2000, 2000) the offsets from the upper corner (1000, 1000) add
  // up to 2000. The point (-4000, 4000) is in the building but in neither triangle.
  const Case cases[] = {
      {"ground footprint", -4000, -4000, f.groundID},
      {"upper footprint (the ground tile there has no hit)", 2000, 2000, f.upperID},
      {"inside the building, outside both footprints", -4000, 4000, ""},
      {"outside every tile of the camera", 1 << 20, 1 << 20, ""},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.where));
    const KVTFeatureID found = f.overlay->levelIDForCoordinate(at(c.x, c.y));
    if (c.level.empty()) {
      CHECK_FALSE(KVTFeatureIDIsValid(found));
    } else {
      CHECK(KVTFeatureIDsAreEqual(found, KVTFeatureIDMakeFromString(c.level)));
    }
  }
}

TEST_CASE("a level change collects the tiles of the old level and their twins on the new one") {
  CameraIndoorFixture f;
  f.frameWithTiles();
  const KVTFeatureID ground = KVTFeatureIDMakeFromString(f.groundID);
  const KVTFeatureID upper = KVTFeatureIDMakeFromString(f.upperID);
  const KVTFeatureID unseen = KVTFeatureIDMakeFromString("0x1:0x99");
  struct Case {
    const char* name;
    KVTFeatureID from, to;
    size_t out, in;
  };
  // Incoming tiles are found as partners of the outgoing ones. That is why the last case gives
  // nothing at all: the upper level has tiles, but no outgoing tile leads to them.
  const Case cases[] = {
      {"ground to upper", ground, upper, f.perLevel, f.perLevel},
      {"upper to ground", upper, ground, f.perLevel, f.perLevel},
      {"to no level: nothing comes in", ground, kKVTFeatureIDInvalid, f.perLevel, 0},
      {"to a level without tiles", upper, unseen, f.perLevel, 0},
      {"from a level without tiles", unseen, upper, 0, 0},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.name));
    std::vector<KVTRenderTilePtr> out, in;
    // The return value is the number of tiles added to both lists together.
    CHECK(f.overlay->collectTilesForAnimationFromLevelID(c.from, c.to, &out, &in) == c.out + c.in);
    CHECK(out.size() == c.out);
    CHECK(in.size() == c.in);
    for (const auto& tile : out) {
      // A tile without coordinates counts as having no level, so it fails this check for any valid
      // level instead of being dereferenced.
      CHECK(KVTIndoorIDsAreEqual(tile->coords() != nullptr ? tile->coords()->kvt_indoorID()
                                                           : kKVTFeatureIDInvalid,
                                 c.from));
    }
    for (const auto& tile : in) {
      CHECK(KVTIndoorIDsAreEqual(
          tile->coords() != nullptr ? tile->coords()->kvt_indoorID() : kKVTFeatureIDInvalid, c.to));
    }
  }
}

}  // namespace kvt_tile_overlay_test
