#include "Vector/base/KVTVectorTile.h"
#include "Vector/indoor/KVTIndoorTileObserver.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/label_candidates_factory.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/application.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileServices.h"
#include "tiles/KVTTileType.h"
#include "tiles/testing/overlay_stand_ins.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace indoor_tile_observer_test {

using kvtcore::model::IndexedTriangleList2D;
using kvtcore::model::Point2D;
using platform::foundation::Object;

// A tile holding only the given features.
class FeatureTile final : public KVTVectorTile {
 public:
  explicit FeatureTile(std::vector<KVTFeature> features) : features_(std::move(features)) {}
  bool usesGlobalStyles() const override { return true; }
  int32_t majorEpoch() const override { return 1; }
  const std::shared_ptr<KVTStyleTableInternals>& embeddedStyleTable() const override {
    return table_;
  }
  const std::vector<KVTFeature>& features() const override { return features_; }
  const KVTTileType* tileType() const override { return KVTTileTypeBase(); }
  const KVTLabelCandidatesFactory& labelCandidatesFactory() const override { return factory_; }

 private:
  // Stays null; the tile says it uses the global styles.
  std::shared_ptr<KVTStyleTableInternals> table_;
  std::vector<KVTFeature> features_;
  KVTLabelCandidatesFactory factory_;
};

// A building area of building `b` (one level) covering a small square at `x`.
KVTFeature BuildingArea(uint64_t b, int32_t x) {
  auto level = ZJINDIndoorLevelProto::create();
  // Level ids are 0x100 times the building's number: building 7 has level 0x700, which stays clear
  // of the small building numbers used here.
  level->setId_p(KVTFeatureIDToString(KVTFeatureIDMake(1, 0x100 * b)));
  // Served levels name their building; one that does not is logged as malformed.
  level->enclosingBuildingArray()->addObject(
      ZRCString::create(KVTFeatureIDToString(KVTFeatureIDMake(1, b))));
  auto building = ZJINDIndoorBuildingProto::create();
  building->setId_p(KVTFeatureIDToString(KVTFeatureIDMake(1, b)));
  building->levelArray()->addObject(std::move(level));
  auto metadata = LQVRoutevoFeatureMetadata::create();
  metadata->setIndoorBuildingMetadata(std::move(building));
  auto info = KVTRenderOpInfo::initWithFeatureMetadata(std::move(metadata), nullptr, std::nullopt,
                                                       0, 0, 0, 0, nullptr);
  // A single triangle with legs of 10: for x = 50 its corners are (50, 0), (60, 0) and (50, 10).
  IndexedTriangleList2D triangles({Point2D(x, 0), Point2D(x + 10, 0), Point2D(x, 10)}, {0, 1, 2});
  std::vector<uint16_t> edges;
  // The area carries the same id as its building metadata. The observer's cache looks buildings up
  // by the area's id, so areas made with the same `b` in different tiles lead to one object.
  return KVTArea::initWithRenderOpInfo(std::move(info), KVTFeatureIDMake(1, b), nullptr, triangles,
                                       edges, nullptr, 0, nullptr);
}

struct Requests {
  std::vector<KVTTileCoordsPtr> cached, fetched, dropped;
};

// Notes what was asked for and never calls back; the answers come from the fixture.
class Service final : public kvt_overlay_testing::InertTileService {
 public:
  explicit Service(Requests* r) : InertTileService("base", KVTTileTypeBase(), nullptr), r_(r) {}
  void requestTile(const KVTTileCoordsPtr& c, KVTTileCallbackTarget, KVTTileCallback) override {
    // Goes to the same list as the Fetcher's requests, so a fetch by either route is seen.
    r_->fetched.push_back(c);
  }
  void requestCachedTile(const KVTTileCoordsPtr& c, KVTTileCallbackTarget,
                         KVTTileCallback) override {
    r_->cached.push_back(c);
  }

 private:
  Requests* r_;
};

class Fetcher final : public KVTTileFetcher {
 public:
  explicit Fetcher(Requests* r) : r_(r) {}
  std::shared_ptr<KVTTileFetcherContext> requestTileCoords(std::shared_ptr<const KVTTileCoords> c,
                                                           std::shared_ptr<KVTTileService>,
                                                           std::weak_ptr<void>, Callback,
                                                           bool) override {
    r_->fetched.push_back(c);
    // Nothing is in flight, so there is no context to hand back, and dropRequest has nothing to
    // do.
    return nullptr;
  }
  void dropRequest(const std::shared_ptr<KVTTileFetcherContext>&) override {}

 private:
  Requests* r_;
};

class Registry final : public KVTTileServiceRegistry {
 public:
  explicit Registry(std::shared_ptr<KVTTileService> s) : service(std::move(s)) {}
  std::shared_ptr<KVTTileService> tileServiceForTileType(const KVTTileType* type) override {
    // Any type other than the base type has no service here.
    return type == KVTTileTypeBase() ? service : nullptr;
  }
  uint64_t cacheSpaceAvailable() const override { return 0; }
  std::vector<std::shared_ptr<KVTTileService>> activeTileServices() const override { return {}; }
  void deleteTileCaches() override {}
  void toggleNetworkFetchingForTesting(bool) override {}
  // Calls the handler at once, so a caller waiting for it is not held up.
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> h) override { h(); }
  std::shared_ptr<KVTTileService> service;
};

// Lets a case tell a finished batch from one that still waits for tiles.
class Batches final : public KVTIndoorTileObserverDelegate {
 public:
  void indoorTileObserverProcessedTileBatch(KVTIndoorTileObserver*) override { ++count; }
  int count = 0;
};

struct Fixture {
  Fixture() {
    observer->setDelegate(batches);
    // Makes the base map current; as the last case shows, the observer requests nothing while
    // another type is selected.
    observer->didSwitchToBaseTileType(KVTTileTypeBase());
  }
  void show(KVTTileCoordsSet added, KVTTileCoordsSet removed = {}) {
    observer->viewportTilesAdded(added, removed, KVTTileTypeBase(),
                                 kvtcore::model::WrappedFrustum2D::EmptyWrappedFrustum2D());
  }
  void deliver(const KVTTileCoordsPtr& c, int32_t status, std::shared_ptr<Object> tile) {
    // Enters the observer where the service's answer to a cached request would, and the cases
    // check the effects right after the call.
    observer->tileServiceCachedCoords(service.get(), c, status, tile);
  }

  // Declared first because the service and the fetcher keep raw pointers to it: members are built
  // in this order and destroyed in reverse.
  Requests requests;
  std::shared_ptr<Service> service = std::make_shared<Service>(&requests);
  std::shared_ptr<KVTIndoorState> state = KVTIndoorState::init();
  std::shared_ptr<Batches> batches = std::make_shared<Batches>();
  std::shared_ptr<KVTIndoorTileObserver> observer = KVTIndoorTileObserver::initWithIndoorState(
      state, std::make_shared<Registry>(service), std::make_shared<Fetcher>(&requests), nullptr);
};

// The last coordinate is always 0, so zoom and x alone tell the tiles apart. Each call makes a new
// object, even for the same tile.
KVTTileCoordsPtr At(int32_t z, int32_t x) {
  return KVTTileCoords::initWithZoom(z, x, 0);
}

TEST_CASE("a building split over tiles is one object and leaves with its last tile") {
  // Set up before the fixture so that messages from the whole case are captured.
  platform::oslog::ScopedCapture log;
  Fixture f;
  const auto west = At(16, 1), east = At(16, 2);
  f.show({west, east});
  CHECK(f.requests.cached.size() == 2);
  f.deliver(west, 1,
            std::make_shared<FeatureTile>(
                std::vector<KVTFeature>{BuildingArea(7, 0), BuildingArea(8, 100)}));
  // The east tile is still outstanding, so the batch is not finished.
  CHECK(f.batches->count == 0);
  f.deliver(east, 1, std::make_shared<FeatureTile>(std::vector<KVTFeature>{BuildingArea(7, 50)}));
  CHECK(f.batches->count == 1);
  auto building = f.state->visibleBuildingWithID(KVTFeatureIDMake(1, 7));
  REQUIRE(building != nullptr);
  // Building 7 has an outline from each tile, hence 2. The three delivered areas make two
  // buildings, 7 and 8, not three.
  CHECK(building->bounds()->tileCount() == 2);
  CHECK(f.state->visibleBuildings().size() == 2);
  // The areas name their enclosing building: nothing is reported.
  CHECK_MESSAGE(log.messages().empty(), log.messages());

  // Building 7 stays, as the same object, because the east tile still has it; building 8 was in
  // the west tile alone and goes.
  f.show({}, {west});
  CHECK(f.state->visibleBuildingWithID(KVTFeatureIDMake(1, 7)) == building);
  CHECK(f.state->visibleBuildingWithID(KVTFeatureIDMake(1, 8)) == nullptr);
  f.show({}, {east});
  CHECK(f.state->visibleBuildings().empty());
}

TEST_CASE("tiles below zoom 14 are never fetched or reported") {
  Fixture f;
  f.show({At(13, 1), At(12, 3)});
  CHECK(f.requests.cached.empty());
  CHECK(f.requests.fetched.empty());
  // Both tiles count as visible though neither was requested. With nothing to wait for, the batch
  // ends at once.
  CHECK(f.observer->visibleCount() == 2);
  CHECK(f.batches->count == 1);
}

TEST_CASE("a permanently unavailable tile is tombstoned until a memory warning") {
  Fixture f;
  const auto gone = At(16, 5);
  f.show({gone});
  f.deliver(gone, 5, nullptr);
  CHECK(f.observer->isDeadCoord(gone));
  // A dead tile is no longer waited for, so it cannot hold up later changes.
  CHECK(f.observer->outstandingCount() == 0);
  f.show({}, {gone});
  f.show({gone});
  // The one request is from the first show; showing the dead tile again asks for nothing.
  CHECK(f.requests.cached.size() == 1);
  // Reaches the observer through the notifications that its factory method set it up to observe.
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      platform::uikit::kApplicationDidReceiveMemoryWarningNotification);
  CHECK_FALSE(f.observer->isDeadCoord(gone));
}

TEST_CASE("changes wait for outstanding tiles; one that came and went ends removed") {
  Fixture f;
  const auto first = At(16, 1), passing = At(16, 2);
  f.show({first});
  f.show({passing});
  f.show({}, {passing});
  // `first` has not been answered yet, so `passing` is held back and only `first` was requested.
  CHECK(f.requests.cached.size() == 1);
  // Adding and then removing `passing` leaves one pending entry, not two.
  CHECK(f.observer->pendingCount() == 1);
  // A tile missing from the caches goes to the fetcher.
  f.deliver(first, 4, nullptr);
  CHECK(f.requests.fetched.size() == 1);
  // An empty tile is answer enough: it settles the last outstanding request, and the pending
  // change can run.
  f.observer->tileServiceRequestedCoords(f.service.get(), first, 1,
                                         std::make_shared<FeatureTile>(std::vector<KVTFeature>{}));
  CHECK(f.observer->pendingCount() == 0);
  CHECK(f.observer->visibleCount() == 1);
  // Still the request for `first` alone: `passing` was gone again before its turn came, so it was
  // never asked for.
  CHECK(f.requests.cached.size() == 1);
}

TEST_CASE("switching the base map away stops the observer and clears its state") {
  Fixture f;
  f.observer->didSwitchToBaseTileType(KVTTileTypeSatellite());
  f.show({At(16, 1)});
  CHECK(f.requests.cached.empty());
  f.observer->didSwitchToBaseTileType(KVTTileTypeBase());
  f.show({At(16, 1)});
  // The request list is never reset, so this one request comes from the second show; the first,
  // made under the satellite type, added none.
  CHECK(f.requests.cached.size() == 1);
}

}  // namespace indoor_tile_observer_test
