/*
 * Drives the indoor state through its public calls with small made-up buildings and checks the
 * active levels, the remembered levels and the announcements that follow. Level ids are derived
 * from the building number and the level's position, so an expected level can be written down
 * without holding on to the object. Changes are announced later on the main queue, so the cases
 * pump the main loop through the fixture before they look at what the recorder heard. The last
 * case adds and removes a building on a second thread while the main thread switches levels and
 * reads.
 */
#include "mapview/indoor/KVTIndoorState.h"
#include "model/geometry/triangle_list2d.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/application.h"
#include "renderer/vector/mutable_state.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <string>
#include <thread>
#include <vector>

namespace indoor_state_test {

// Building b has levels whose fingerprints are 0x100 * b + i.
KVTFeatureID BuildingID(uint64_t b) {
  // Buildings and levels share the first number, so building numbers must stay below 0x100 or they
  // run into level ids: building 0x102 would equal level 2 of building 1.
  return KVTFeatureIDMake(1, b);
}
// Level 2 of building 1 is 0x102. Indexes from 0x100 up would run into the next building's levels.
KVTFeatureID LevelID(uint64_t b, uint64_t i) {
  return KVTFeatureIDMake(1, 0x100 * b + i);
}

struct LevelFixture {
  int32_t relativeElevation;
  std::vector<uint64_t> enclosing;  // buildings besides the owner; empty: the owner alone
};

// Level i of the result has the id LevelID(b, i), so two calls with the same b give distinct
// objects with equal ids. Several cases use that to bring a building back.
std::shared_ptr<KVTCoreIndoorBuilding> Building(uint64_t b, std::vector<LevelFixture> fixtures,
                                                bool underground = false,
                                                uint64_t defaultIndex = 0) {
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    KVTFprintSet enclosing;
    // The owner goes into the set first, so a fixture has to name just the other buildings that
    // share the level.
    KVTFprintSetAdd(enclosing, BuildingID(b));
    for (uint64_t e : fixtures[i].enclosing) KVTFprintSetAdd(enclosing, BuildingID(e));
    levels.push_back(KVTCoreIndoorLevel::initWithIndoorID(LevelID(b, i), enclosing, "", "", 0,
                                                          fixtures[i].relativeElevation, 14));
  }
  return KVTCoreIndoorBuilding::initWithIndoorID(BuildingID(b), levels, KVTPoint2DMake(0, 0), 14,
                                                 underground, defaultIndex);
}

// Three floors, the ground floor the default.
std::shared_ptr<KVTCoreIndoorBuilding> Tower(uint64_t b) {
  // Tower(1) has the levels 0x100, 0x101 and 0x102 and starts on 0x101, which leaves a level free
  // on either side of the default to switch to.
  return Building(b, {{-1000, {}}, {0, {}}, {1000, {}}}, false, 1);
}

struct Change {
  KVTFeatureID to, from;
  bool onMain;
};

class Recorder final : public KVTIndoorStateListener {
 public:
  void indoorStateDidChangeActiveLevel(KVTIndoorState* state, KVTFeatureID level,
                                       KVTFeatureID from) override {
    // A listener may read the state from its callback.
    state->visibleLevels();
    // The label of the queue the callback runs on is compared with the main queue's, so a change
    // delivered elsewhere is recorded with onMain false.
    changes.push_back(
        {level, from,
         platform::dispatch::Queue::currentLabel() == platform::dispatch::Queue::main()->label()});
  }
  std::vector<Change> changes;
};

struct Fixture {
  // The state comes from init() because the plain constructor does not subscribe to memory
  // warnings, which one case below posts.
  std::shared_ptr<KVTIndoorState> state = KVTIndoorState::init();
  // The state holds its listeners weakly, so this reference is what keeps the recorder alive and
  // listening.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  Fixture() { state->addActiveLevelChangeListener(recorder); }
  // Runs the pending main-queue work, then takes the recorded changes and leaves the list empty,
  // so a result covers just what happened since the previous drain.
  std::vector<Change> drain() {
    KVTPumpMainRunLoop();
    return std::exchange(recorder->changes, {});
  }
};

bool SameID(KVTFeatureID a, KVTFeatureID b) {
  return KVTFeatureIDsAreEqual(a, b);
}

TEST_CASE("a building stays visible until every add is matched by a remove") {
  Fixture f;
  auto tower = Tower(1);
  f.state->addBuilding(tower);
  // The second add of the same building raises its count to 2 instead of listing it twice.
  f.state->addBuilding(tower);
  CHECK(SameID(f.state->activeLevelIDForBuildingID(BuildingID(1)), LevelID(1, 1)));
  f.state->removeBuilding(tower);
  CHECK(f.state->visibleBuildingWithID(BuildingID(1)) == tower);
  // The count is still 1 here. A level is remembered when its building goes out of view, so the
  // cache stays empty until the last remove.
  CHECK(f.state->activeLevelCacheCount() == 0);
  f.state->removeBuilding(tower);
  CHECK(f.state->visibleBuildingWithID(BuildingID(1)) == nullptr);
  CHECK(f.state->activeLevelCacheCount() == 1);
  // Compared by pointer: the state hands back the removed building's own level object and not a
  // copy.
  CHECK(f.state->findRecentVisibleLevelByID(LevelID(1, 1)) == tower->levels()[1]);
  CHECK(f.state->visibleLevels().empty());
}

TEST_CASE("a building that comes back starts on the level it had") {
  Fixture f;
  auto tower = Tower(1);
  f.state->addBuilding(tower);
  f.state->setActiveLevelID(LevelID(1, 2), BuildingID(1));
  f.state->removeBuilding(tower);
  // A new object with the same ids, which shows that the remembered level is matched by id.
  f.state->addBuilding(Tower(1));
  CHECK(SameID(f.state->activeLevelIDForBuildingID(BuildingID(1)), LevelID(1, 2)));
  // Re-adding takes the building out of the cache.
  CHECK(f.state->activeLevelCacheCount() == 0);
}

TEST_CASE("a queued level activates when its building arrives and is announced on main") {
  Fixture f;
  f.state->addBuilding(Tower(2));
  // Building 2 is in view but has no level 0x102, so the request waits for a building that does.
  // Waiting is no change, and the drain that follows finds nothing.
  f.state->setActiveLevelIDQueueIfNotVisible(LevelID(1, 2), true);
  CHECK(f.drain().empty());
  f.state->addBuilding(Tower(1));
  CHECK(SameID(f.state->activeLevelIDForBuildingID(BuildingID(1)), LevelID(1, 2)));
  // Not before the main queue runs.
  CHECK(f.recorder->changes.empty());
  f.state->setActiveLevelID(LevelID(2, 0), BuildingID(2));
  const auto changes = f.drain();
  // Both changes are still pending when the drain starts, and they arrive in the order they were
  // made.
  REQUIRE(changes.size() == 2);
  CHECK(SameID(changes[0].to, LevelID(1, 2)));
  // Building 1 had no level before it arrived, so its first change comes from the invalid id.
  CHECK_FALSE(KVTFeatureIDIsValid(changes[0].from));
  CHECK(SameID(changes[1].to, LevelID(2, 0)));
  CHECK(SameID(changes[1].from, LevelID(2, 1)));
  CHECK(changes[0].onMain);
  CHECK(changes[1].onMain);
}

TEST_CASE("an unqueued level for a building out of view is forgotten") {
  Fixture f;
  f.state->setActiveLevelIDQueueIfNotVisible(LevelID(1, 2), false);
  f.state->addBuilding(Tower(1));
  // With the request dropped, the tower starts on its default 0x101. Starting on a default level
  // is not announced.
  CHECK(SameID(f.state->activeLevelIDForBuildingID(BuildingID(1)), LevelID(1, 1)));
  CHECK(f.drain().empty());
}

TEST_CASE("clearing the level only leaves an underground building") {
  struct Case {
    const char* name;
    bool underground;
    bool cleared;
  };
  const Case cases[] = {{"above ground", false, false}, {"underground", true, true}};
  for (const auto& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    f.state->addBuilding(Building(1, {{-2000, {}}, {-1000, {}}}, c.underground, 1));
    // Moves off the default (index 1) to level 0, so a cleared level can be told from a building
    // that fell back to its default.
    f.state->setActiveLevelID(LevelID(1, 0), BuildingID(1));
    // Throws away the announcement of that switch, so the count below belongs to the clearing
    // alone.
    f.drain();
    f.state->setActiveLevelID(kKVTFeatureIDInvalid, BuildingID(1));
    const auto changes = f.drain();
    // The two sides must differ: a cleared building has no valid level, and one that was not
    // cleared has one.
    CHECK(KVTFeatureIDIsValid(f.state->activeLevelIDForBuildingID(BuildingID(1))) != c.cleared);
    REQUIRE(changes.size() == (c.cleared ? 1u : 0u));
    if (c.cleared) {
      CHECK_FALSE(KVTFeatureIDIsValid(changes[0].to));
      CHECK(SameID(changes[0].from, LevelID(1, 0)));
    }
  }
}

TEST_CASE("a level shared by two buildings is active in both or in neither") {
  Fixture f;
  // Building 1's level 1 is also building 2's level 0 (the shared concourse).
  auto one = Building(1, {{0, {}}, {1000, {2}}}, false, 0);
  auto shared = one->levels()[1];
  // Building 2 gets its own object for the shared level, with the same id 0x101 and the same
  // enclosing set, and starts on its private level 0x201.
  auto two = KVTCoreIndoorBuilding::initWithIndoorID(
      BuildingID(2),
      {KVTCoreIndoorLevel::initWithIndoorID(shared->indoorID(), shared->enclosingBuildingIDs(), "",
                                            "", 0, 1000, 14),
       KVTCoreIndoorLevel::initWithIndoorID(LevelID(2, 1), {0x2}, "", "", 0, 0, 14)},
      KVTPoint2DMake(0, 0), 14, false, 1);
  f.state->addBuildings({one, two});
  // Names building 1 alone. Building 2 has to follow because the level's enclosing set holds both
  // buildings.
  f.state->setActiveLevelID(shared->indoorID(), BuildingID(1));
  CHECK(SameID(f.state->activeLevelIDForBuildingID(BuildingID(2)), shared->indoorID()));
  // Each building holds its own level object.
  CHECK(f.state->visibleLevels().size() == 1);

  // A building arriving on a level that conflicts with its neighbour's shared one starts
  // without an active level.
  Fixture g;
  g.state->addBuilding(one);
  g.state->setActiveLevelID(LevelID(1, 0), BuildingID(1));
  g.state->setActiveLevelID(shared->indoorID(), BuildingID(2));  // remembered, out of view
  g.state->removeBuilding(one);
  g.state->addBuilding(Building(1, {{0, {}}, {1000, {2}}}, false, 0));
  g.state->setActiveLevelID(LevelID(1, 0), BuildingID(1));
  // Building 2 would start on the remembered 0x101, but building 1 is in view on 0x100 and shares
  // 0x101. The two would disagree, so building 2 gets no level, not even its default 0x201.
  g.state->addBuilding(two);
  CHECK_FALSE(KVTFeatureIDIsValid(g.state->activeLevelIDForBuildingID(BuildingID(2))));
}

TEST_CASE("a memory warning forgets levels of buildings out of view only") {
  Fixture f;
  auto one = Tower(1);
  f.state->addBuildings({one, Tower(2)});
  f.state->removeBuilding(one);
  CHECK(f.state->activeLevelCacheCount() == 1);
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      platform::uikit::kApplicationDidReceiveMemoryWarningNotification);
  // Read without pumping the main loop, so the warning has to be handled while it is being posted.
  CHECK(f.state->activeLevelCacheCount() == 0);
  // The active level of a visible building is kept in its visible entry and not in the cache, so
  // it outlives the warning.
  CHECK(SameID(f.state->activeLevelIDForBuildingID(BuildingID(2)), LevelID(2, 1)));
}

TEST_CASE("default levels count as shown unless default tiles are requested without the labeler") {
  struct Case {
    const char* name;
    bool requestDefaults, ravud;
    size_t defaults, nonDefaults;
  };
  const Case cases[] = {
      {"flags off", false, false, 1, 1},
      {"default tiles requested", true, false, 0, 2},
      {"default tiles with the labeler", true, true, 1, 1},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    f.state->setDefaultLevelFlagsForTesting(
        KVTIndoorState::DefaultLevelFlags{c.requestDefaults, c.ravud});
    f.state->addBuildings({Tower(1), Tower(2)});
    // Building 1 stays on its default and building 2 goes to its upper floor: one visible level of
    // each kind when defaults count as shown.
    f.state->setActiveLevelID(LevelID(2, 2), BuildingID(2));
    CHECK(f.state->visibleLevelsThatAreDefault(true).size() == c.defaults);
    CHECK(f.state->visibleLevelsThatAreDefault(false).size() == c.nonDefaults);
    // The flags move a level from one list to the other, but the visible levels together stay two.
    CHECK(f.state->visibleLevels().size() == 2);
    // Building 2's ground floor is hidden behind its upper floor.
    const auto hidden = f.state->hiddenDefaultLevels();
    CHECK(std::any_of(hidden.begin(), hidden.end(),
                      [](const auto& l) { return SameID(l->indoorID(), LevelID(2, 1)); }));
  }
}

TEST_CASE("snapshots restore levels and announce each distinct change once") {
  Fixture f;
  f.state->addBuildings({Tower(1), Tower(2)});
  const KVTIndoorStateSnapshot snapshot = f.state->snapshotState();
  CHECK(snapshot.visibleBuildingIDs.size() == 2);
  f.state->setActiveLevelID(LevelID(1, 2), BuildingID(1));
  f.state->setActiveLevelID(LevelID(2, 0), BuildingID(2));
  f.drain();
  // Taken after both level switches, so the comparison below covers the restore alone.
  const auto token = f.state->mutationState()->get_state_token();
  f.state->restoreState(&snapshot);
  CHECK(f.state->mutationState()->get_state_token() == token);
  CHECK(SameID(f.state->activeLevelIDForBuildingID(BuildingID(1)), LevelID(1, 1)));
  const auto changes = f.drain();
  REQUIRE(changes.size() == 2);
  // Ordered by the previous level's fingerprint.
  CHECK(SameID(changes[0].from, LevelID(1, 2)));
  // 0x102 sorts before 0x200, so building 1's change is first.
  CHECK(SameID(changes[1].from, LevelID(2, 0)));

  {
    // Reported as a misuse, though only outside test runs it reaches the log.
    platform::oslog::ScopedCapture log;
    f.state->restoreState(nullptr);
    CHECK(f.drain().empty());
    for (const std::string& line : log.messages()) {
      CHECK(line.find("Indoor state snapshot is nil.") != std::string::npos);
    }
  }
}

TEST_CASE("a focus change advances the mutation token") {
  Fixture f;
  kvtcore::vector::MutableStateTracker tracker(f.state->mutationState());
  // A new tracker reports a change on its first check. That has to be used up before the focus
  // change can be seen by itself.
  CHECK(tracker.CheckForChange());
  CHECK_FALSE(tracker.CheckForChange());
  // The focused building was never added, which is why the description below still counts no
  // visible buildings.
  f.state->setFocusedBuilding(Tower(1));
  CHECK(tracker.CheckForChange());
  CHECK(f.state->description().find("0 visible buildings, 0 active levels cached") !=
        std::string::npos);
}

TEST_CASE("tiles come and go on another thread while the main thread switches levels") {
  Fixture f;
  auto tower = Tower(1);
  f.state->addBuilding(Tower(2));
  std::thread tiles([&] {
    for (int i = 0; i < 200; ++i) {
      f.state->addBuilding(tower);
      // Rewrites the bounds of the tower while the main thread reads them through bounds(), so the
      // building's own locking is exercised as well as the state's.
      tower->updateWithBoundingPolygon(kvtcore::model::TriangleList2D(nullptr, 0), {16, i, 0}, 0);
      f.state->removeBuilding(tower);
    }
  });
  for (int i = 0; i < 200; ++i) {
    f.state->setActiveLevelID(LevelID(2, i % 3), BuildingID(2));
    f.state->visibleLevels();
    // Building 1 may be in or out of view at this moment, so the answer is not checked. The call
    // is there to overlap with the adds and removes.
    f.state->activeLevelIDForBuildingID(BuildingID(1));
    tower->bounds()->containsPoint(KVTPoint2DMake(0, 0));
  }
  // The thread uses the fixture and the tower by reference, and the final checks hold only after
  // its last remove, so it must end first.
  tiles.join();
  f.drain();
  CHECK(f.state->visibleBuildingWithID(BuildingID(1)) == nullptr);
  CHECK(f.state->visibleBuildings().size() == 1);
}

}  // namespace indoor_state_test
