// The vector map view's indoor display: the indoor state, its tile observer and the dimmer, the
// level below or above ground, new tile services, the real tiles provider, and the level under a
// coordinate.

#include "mapview/KVTVectorMapView_test_util.h"

#include <doctest/doctest.h>

namespace kvt_vector_map_view_test {

// Building 1 with a basement, a ground floor (the default) and a first floor; levels are
// 0x100 + index. Underground buildings start on no level.
std::shared_ptr<KVTCoreIndoorBuilding> IndoorBuilding(bool underground) {
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels;
  const int32_t elevations[] = {-1000, 0, 1000};
  for (uint64_t i = 0; i < 3; ++i) {
    KVTFprintSet enclosing;
    KVTFprintSetAdd(enclosing, KVTFeatureIDMake(1, 1));
    levels.push_back(KVTCoreIndoorLevel::initWithIndoorID(KVTFeatureIDMake(1, 0x100 + i), enclosing,
                                                          "", "", 0, elevations[i], 14));
  }
  return KVTCoreIndoorBuilding::initWithIndoorID(KVTFeatureIDMake(1, 1), levels,
                                                 KVTPoint2DMake(0, 0), 14, underground, 1);
}

TEST_CASE("indoor display brings an indoor state, its tile observer and the dimmer, and takes "
          "them away") {
  Map map;
  map.take();
  auto& tiles = *map.maker->tiles;
  map.view->setIndoorEnabled(true);
  REQUIRE(map.view->isIndoorEnabled());
  CHECK(tiles.indoor == map.view->indoorState());
  CHECK(tiles.observers ==
        std::set<std::shared_ptr<KVTTileObserver>>{map.view->indoorTileObserver()});
  CHECK(map.take() == Log{"dimmer:bound"});
  map.view->setIndoorEnabled(true);  // already on: nothing new
  CHECK(map.take().empty());

  // The focus manager focuses the basement of a building: the owner hears of it, the tiles draw
  // it and the dimmer comes on.
  auto building = IndoorBuilding(false);
  map.view->indoorState()->addBuilding(building);
  map.view->indoorState()->setActiveLevelID(building->levels()[0]->indoorID(),
                                            building->indoorID());
  KVTPumpMainRunLoop();  // nothing has focus yet: the level change alone dims nothing
  CHECK(map.take().empty());
  map.view->indoorFocusManager()->setFocusedBuilding(building);
  KVTPumpMainRunLoop();
  CHECK(map.delegate->focus == std::vector<std::string>{"none -> 1"});
  CHECK(map.view->indoorState()->focusedBuilding() == building);
  CHECK(map.take() == Log{"dimmer:on animated"});

  // Off while focused: focus goes to none first, the dimmer goes out and away.
  map.view->setIndoorEnabled(false);
  CHECK_FALSE(map.view->isIndoorEnabled());
  CHECK(map.delegate->focus == std::vector<std::string>{"none -> 1", "1 -> none"});
  CHECK(map.take() == Log{"dimmer:off animated", "dimmer:released"});
  CHECK(tiles.indoor == nullptr);
  CHECK(tiles.observers.empty());
  CHECK(map.view->indoorFocusManager() == nullptr);
  CHECK(map.view->indoorTileObserver() == nullptr);
}

TEST_CASE("the dimmer follows the focused building's level below or above ground") {
  struct Case {
    const char* name;
    bool underground;
    int from, to;  // level indexes; -1 for none
    const char* dimmer;
  } cases[] = {
      {"down to the basement", false, 1, 0, "dimmer:on animated"},
      {"back to the ground floor", false, 0, 1, "dimmer:off animated"},
      {"up to the first floor", false, 1, 2, "dimmer:off animated"},
      {"underground, down to the lowest level", true, 1, 0, "dimmer:on animated"},
      {"underground, no level", true, 0, -1, "dimmer:off animated"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Map map;
    map.view->setIndoorEnabled(true);
    auto building = IndoorBuilding(c.underground);
    auto& state = *map.view->indoorState();
    state.addBuilding(building);
    const auto level = [&](int index) {
      return index < 0 ? kKVTFeatureIDInvalid : building->levels()[index]->indoorID();
    };
    state.setActiveLevelID(level(c.from), building->indoorID());
    map.view->indoorFocusManager()->setFocusedBuilding(building);
    KVTPumpMainRunLoop();
    map.take();
    state.setActiveLevelID(level(c.to), building->indoorID());
    KVTPumpMainRunLoop();
    CHECK(map.take() == Log{c.dimmer});
  }
}

class Registry final : public KVTTileServiceRegistry {
 public:
  std::shared_ptr<KVTTileService> tileServiceForTileType(const KVTTileType*) override {
    return nullptr;
  }
  uint64_t cacheSpaceAvailable() const override { return 0; }
  std::vector<std::shared_ptr<KVTTileService>> activeTileServices() const override { return {}; }
  void deleteTileCaches() override {}
  void toggleNetworkFetchingForTesting(bool) override {}
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()>) override {}
};

TEST_CASE("new tile services take the indoor tile observer along, paused as it was") {
  Map map;
  auto& tiles = *map.maker->tiles;
  // The same (absent) services and no style tables to reload: the tiles hear nothing.
  map.view->setTileServiceRegistry(nullptr);
  CHECK(tiles.registries.empty());

  map.view->setIndoorEnabled(true);
  const auto old = map.view->indoorTileObserver();
  old->setPauseUpdates(true);
  auto registry = std::make_shared<Registry>();
  map.view->setTileServiceRegistry(registry);
  CHECK(map.view->tileServiceRegistry() == registry);
  REQUIRE(tiles.registries.size() == 1);
  CHECK(tiles.registries[0] == registry);
  const auto replacement = map.view->indoorTileObserver();
  CHECK(replacement != old);
  CHECK(replacement->pauseUpdates());
  CHECK(old->delegate() == nullptr);
  CHECK(tiles.observers == std::set<std::shared_ptr<KVTTileObserver>>{replacement});
  // Once the base map is complete, the observer goes on.
  map.view->lastUpdateHadAllTiles();
  CHECK_FALSE(replacement->pauseUpdates());
}

TEST_CASE("the real tiles provider takes the indoor state and its focused building") {
  RealMap map;
  const auto& view = map.view;
  const auto& tiles = view->tilesEntityProvider();
  REQUIRE(tiles != nullptr);
  const size_t providers = view->entityProviders().size();
  view->setIndoorEnabled(true);
  CHECK(tiles->indoorState() == view->indoorState());
  // The dimmer is attached beside the map's own providers.
  CHECK(view->entityProviders().size() == providers + 1);

  auto building = IndoorBuilding(false);
  view->indoorState()->addBuilding(building);
  view->indoorFocusManager()->setFocusedBuilding(building);
  KVTPumpMainRunLoop();
  CHECK(view->indoorState()->focusedBuilding() == building);
  // No indoor tiles are drawn in this map: no level is known anywhere.
  CHECK_FALSE(KVTFeatureIDIsValid(tiles->levelIDForCoordinate({0, 0})));

  view->setIndoorEnabled(false);
  CHECK(tiles->indoorState() == nullptr);
  CHECK(view->entityProviders().size() == providers);
}

TEST_CASE("the indoor level under a coordinate arrives later on the given queue") {
  Map map;
  std::vector<KVTFeatureID> levels;
  map.view->getIndoorLevelIDForCoordinate({10, 0}, nullptr,
                                          [&](KVTFeatureID id) { levels.push_back(id); });
  map.view->getIndoorLevelIDForCoordinate({-10, 0}, platform::dispatch::Queue::main(),
                                          [&](KVTFeatureID id) { levels.push_back(id); });
  map.view->getIndoorLevelIDForCoordinate({10, 0}, nullptr, nullptr);
  CHECK(levels.empty());
  KVTPumpMainRunLoop();
  REQUIRE(levels.size() == 2);
  CHECK(KVTFeatureIDsAreEqual(levels[0], KVTFeatureIDMake(1, 0x101)));
  CHECK_FALSE(KVTFeatureIDIsValid(levels[1]));
}

}  // namespace kvt_vector_map_view_test
