#include "model/tile/KVTPointOfInterestFunctions.h"
#include "sdk/api/mapview/KVTIndoorDisplay.h"
#include "sdk/api/values/KVTIndoorBuilding.h"
#include "sdk/logging/map_instance_event_logger.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace indoor_display_test {

// Building b has levels whose fingerprints are 0x100 * b + i; index 1 is the default.
std::shared_ptr<KVTCoreIndoorBuilding> CoreBuilding(uint64_t b, bool underground) {
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels;
  const int32_t elevations[] = {-1000, 0, 1000};
  for (uint64_t i = 0; i < 3; ++i) {
    KVTFprintSet enclosing;
    KVTFprintSetAdd(enclosing, KVTFeatureIDMake(1, b));
    levels.push_back(KVTCoreIndoorLevel::initWithIndoorID(KVTFeatureIDMake(1, 0x100 * b + i),
                                                          enclosing, "L" + std::to_string(i), "", 0,
                                                          elevations[i], 14));
  }
  return KVTCoreIndoorBuilding::initWithIndoorID(KVTFeatureIDMake(1, b), levels,
                                                 KVTPoint2DMake(0, 0), 14, underground, 1);
}

class Logger final : public KVTMapInstanceEventLogger {
 public:
  void reportMapInstanceEvent(int32_t eventType) override { events.push_back(eventType); }
  void reportMapInstanceEvent(int32_t eventType, std::string_view,
                              ZRCRef<WZRPMapEventMetadata>) override {
    events.push_back(eventType);
  }
  std::vector<int32_t> events;
};

// Records what it hears as "building <name or none>" and "level <name or none>".
class Host final : public KVTIndoorDisplayDelegate {
 public:
  explicit Host(bool implementsAll = true) : implementsAll(implementsAll) {}
  bool implements(Method) const override { return implementsAll; }
  void didChangeActiveBuilding(const std::shared_ptr<KVTIndoorBuilding>& building) override {
    calls.push_back(building == nullptr
                        ? "building none"
                        : "building " + std::to_string(building->indoorID().fprint));
  }
  void didChangeActiveLevel(const std::shared_ptr<KVTIndoorLevel>& level) override {
    calls.push_back(level == nullptr ? "level none" : "level " + level->name());
  }
  const bool implementsAll;
  std::vector<std::string> calls;
};

// A map's indoor state showing an ordinary tower (building 1) and an underground station
// (building 2), and the display focused on one of them at its default level.
struct Fixture {
  std::shared_ptr<KVTIndoorState> state = KVTIndoorState::init();
  std::shared_ptr<KVTCoreIndoorBuilding> coreTower = CoreBuilding(1, false);
  std::shared_ptr<KVTCoreIndoorBuilding> coreStation = CoreBuilding(2, true);
  std::shared_ptr<KVTIndoorBuilding> tower =
      KVTIndoorBuilding::buildingFromCoreBuilding(coreTower.get());
  std::shared_ptr<KVTIndoorBuilding> station =
      KVTIndoorBuilding::buildingFromCoreBuilding(coreStation.get());
  std::shared_ptr<Logger> logger = std::make_shared<Logger>();
  std::shared_ptr<Host> host = std::make_shared<Host>();
  std::shared_ptr<KVTIndoorDisplay> display = KVTIndoorDisplay::initWithLogger(logger);

  Fixture() {
    state->addBuildings({coreTower, coreStation});
    display->setDelegate(host);
  }
  void focus(const std::shared_ptr<KVTIndoorBuilding>& building) {
    display->updateFocusedBuilding(building, building->levels()[1], state);
    settle();
  }
  // Runs the state's announcements and forgets what was heard so far.
  void settle() {
    KVTPumpMainRunLoop();
    host->calls.clear();
    logger->events.clear();
  }
  KVTFeatureID stateLevel(const std::shared_ptr<KVTIndoorBuilding>& building) const {
    return state->activeLevelIDForBuildingID(building->indoorID());
  }
};

TEST_CASE("a level is picked only among the focused building's levels") {
  struct Case {
    const char* name;
    bool underground;    // focus the station instead of the tower
    int level;           // index in the focused building; -1 none; 3 a level of the other one
    bool accepted;       // usage event 1804
    const char* told;    // what the delegate hears, or nothing
    int64_t shownLevel;  // index of the state's active level; -1 none
  } cases[] = {
      {"another building's level", false, 3, false, nullptr, 1},
      {"none above ground", false, -1, false, nullptr, 1},
      {"none underground", true, -1, true, "level none", -1},
      {"another level", false, 2, true, "level L2", 2},
      {"the level already shown", false, 1, true, nullptr, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    const auto& focused = c.underground ? f.station : f.tower;
    const auto& other = c.underground ? f.tower : f.station;
    f.focus(focused);
    const std::shared_ptr<KVTIndoorLevel> level = c.level < 0    ? nullptr
                                                  : c.level == 3 ? other->levels()[0]
                                                                 : focused->levels()[c.level];
    f.display->setActiveLevel(level);
    CHECK(f.logger->events == (c.accepted ? std::vector<int32_t>{1804} : std::vector<int32_t>{}));
    CHECK(f.host->calls ==
          (c.told == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.told}));
    KVTPumpMainRunLoop();
    const KVTFeatureID shown = f.stateLevel(focused);
    if (c.shownLevel < 0) {
      CHECK_FALSE(KVTIndoorIDIsValid(shown));
    } else {
      CHECK(KVTIndoorIDsAreEqual(shown, focused->levels()[c.shownLevel]->indoorID()));
    }
    f.logger->events.clear();
    const std::shared_ptr<KVTIndoorLevel> active = f.display->activeLevel();
    CHECK(f.logger->events == std::vector<int32_t>{1805});
    if (c.shownLevel < 0) {
      CHECK(active == nullptr);
    } else {
      REQUIRE(active != nullptr);
      CHECK(active->isEqual(focused->levels()[c.shownLevel].get()));
    }
  }
}

TEST_CASE("level changes made through the indoor state reach the delegate") {
  Fixture f;
  f.focus(f.tower);
  // The floor picker moves the tower up a floor.
  f.state->setActiveLevelID(f.tower->levels()[2]->indoorID(), f.tower->indoorID());
  CHECK(f.host->calls.empty());  // announced later, on the main queue
  KVTPumpMainRunLoop();
  CHECK(f.host->calls == std::vector<std::string>{"level L2"});
  CHECK(f.display->activeLevel() == f.tower->levels()[2]);

  // Changes in a building without focus are not the display's business.
  f.host->calls.clear();
  f.state->setActiveLevelID(f.station->levels()[0]->indoorID(), f.station->indoorID());
  KVTPumpMainRunLoop();
  CHECK(f.host->calls.empty());

  // The underground station, once focused, may lose its level altogether.
  f.focus(f.station);
  f.state->setActiveLevelID(kKVTFeatureIDInvalid, f.station->indoorID());
  KVTPumpMainRunLoop();
  CHECK(f.host->calls == std::vector<std::string>{"level none"});
}

TEST_CASE("a focus change always tells the building and then the level") {
  Fixture f;
  f.focus(f.tower);
  f.display->updateFocusedBuilding(f.tower, f.tower->levels()[1], f.state);
  CHECK(f.host->calls == std::vector<std::string>{"building 1", "level L1"});
  CHECK(f.display->currentIndoorState() == f.state);
  f.logger->events.clear();
  CHECK(f.display->activeBuilding() == f.tower);
  CHECK(f.logger->events == std::vector<int32_t>{1806});

  // Losing focus clears the level, even when one is given, and stops following the state.
  f.host->calls.clear();
  f.display->updateFocusedBuilding(nullptr, f.tower->levels()[2], f.state);
  CHECK(f.host->calls == std::vector<std::string>{"building none", "level none"});
  CHECK(f.display->currentIndoorState() == nullptr);
  f.host->calls.clear();
  f.state->setActiveLevelID(f.tower->levels()[0]->indoorID(), f.tower->indoorID());
  KVTPumpMainRunLoop();
  CHECK(f.host->calls.empty());
  // Nothing has focus: a pick is ignored.
  f.display->setActiveLevel(f.tower->levels()[0]);
  CHECK(f.host->calls.empty());
}

TEST_CASE("a delegate that implements nothing hears nothing, and none is needed") {
  Fixture f;
  auto silent = std::make_shared<Host>(false);
  f.display->setDelegate(silent);
  CHECK(f.display->delegate() == silent);
  f.focus(f.tower);
  f.display->setActiveLevel(f.tower->levels()[0]);
  KVTPumpMainRunLoop();
  CHECK(silent->calls.empty());

  f.display->setDelegate(nullptr);
  CHECK(f.display->delegate() == nullptr);
  f.display->setActiveLevel(f.tower->levels()[2]);
  CHECK(
      KVTIndoorIDsAreEqual(f.display->activeLevel()->indoorID(), f.tower->levels()[2]->indoorID()));

  // A delegate that went away is not called.
  auto gone = std::make_shared<Host>();
  f.display->setDelegate(gone);
  gone.reset();
  CHECK(f.display->delegate() == nullptr);
  f.display->setActiveLevel(f.tower->levels()[1]);
}

TEST_CASE("a display that goes away stops listening to the state") {
  Fixture f;
  f.focus(f.tower);
  std::weak_ptr<KVTIndoorDisplay> weak = f.display;
  f.display.reset();
  CHECK(weak.expired());
  f.state->setActiveLevelID(f.tower->levels()[2]->indoorID(), f.tower->indoorID());
  KVTPumpMainRunLoop();
  CHECK(f.host->calls.empty());
}

}  // namespace indoor_display_test
