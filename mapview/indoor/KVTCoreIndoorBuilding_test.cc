/*
 * Checks how indoor buildings are built from tile messages, how their default level and lookups
 * behave, and how their outlines answer hit tests. Small helpers assemble platform messages for
 * levels and buildings, and most cases pass them through `buildingFromProto`, then read the
 * result; one case takes the engine's C++ message instead. The default-level case skips messages
 * and constructs levels and building directly, so it can set every elevation. The outline case
 * depends on its order of calls, since each update adds to bounds that later checks read.
 */
#include "mapview/indoor/KVTCoreIndoorBuilding.h"
#include "model/geometry/frustum2d.h"
#include "model/geometry/triangle_list2d.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_protocol/indoor.schema.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace indoor_building_test {

using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2D;
using kvtcore::model::TriangleList2D;

// The id is passed on unchecked, so callers can make a level with an unparsable id. Leaving out
// `enclosing` gives a level that names no building, the case that gets logged during conversion.
ZRCRef<ZJINDIndoorLevelProto> LevelMessage(const std::string& id, int32_t numberE3,
                                           std::vector<std::string> enclosing = {}) {
  auto level = ZJINDIndoorLevelProto::create();
  level->setId_p(id);
  level->setName("Level " + id);
  level->setShortName(id);
  level->setNumberE3(numberE3);
  // Integer division: a numberE3 of 1000 gives 4 metres, and 0 gives 0.
  level->setAverageElevationMeters(numberE3 / 250);
  for (const auto& e : enclosing) level->enclosingBuildingArray()->addObject(ZRCString::create(e));
  return level;
}

// What served levels of building 0x1:0x10 name as their building.
const std::vector<std::string> kInBuilding = {"0x1:0x10"};

// Levels keep the order of the argument, which the tests rely on when they index `levels()`. The
// vector is taken by value so that its references can be moved into the message.
ZRCRef<ZJINDIndoorBuildingProto>
BuildingMessage(const std::string& id, std::vector<ZRCRef<ZJINDIndoorLevelProto>> levels) {
  auto building = ZJINDIndoorBuildingProto::create();
  building->setId_p(id);
  for (auto& level : levels) building->levelArray()->addObject(std::move(level));
  return building;
}

// A right triangle with its right angle at the origin and legs of `size` along both axes.
TriangleList2D Corner(int32_t x, int32_t y, int32_t size) {
  const Point2D points[] = {Point2D(x, y), Point2D(x + size, y), Point2D(x, y + size)};
  return TriangleList2D(points, 3);
}

// Each row breaks one thing against the valid first row. A level whose id doesn't parse counts as
// no level, so a building with only such a level gives null, just like one with an empty level
// list.
TEST_CASE("buildings come from tile messages only when their id and a level parse") {
  struct Case {
    const char* name;
    ZRCRef<ZJINDIndoorBuildingProto> message;
    bool made;
  };
  Case cases[] = {
      {"valid", BuildingMessage("0x1:0x10", {LevelMessage("0x1:0x11", 0, kInBuilding)}), true},
      {"unparsable id", BuildingMessage("tower", {LevelMessage("0x1:0x11", 0, kInBuilding)}),
       false},
      {"no levels", BuildingMessage("0x1:0x10", {}), false},
      {"only a bad level", BuildingMessage("0x1:0x10", {LevelMessage("first floor", 0)}), false},
  };
  for (auto& c : cases) {
    // Puts the row's name into the failure output, as all rows share one check.
    CAPTURE(c.name);
    CHECK((KVTCoreIndoorBuilding::buildingFromProto(c.message.get()) != nullptr) == c.made);
  }
  CHECK(KVTCoreIndoorBuilding::buildingFromProto(nullptr) == nullptr);
}

// Three levels go in and two come out: the one with id "bad" is dropped and the others keep their
// order, so 0x12 ends up at index 1.
TEST_CASE("a building message gives its levels in order with the building's zoom") {
  auto message =
      BuildingMessage("0x1:0x10", {LevelMessage("0x1:0x11", 0, {"0x1:0x10", "0x1:0x20"}),
                                   LevelMessage("bad", 0), LevelMessage("0x1:0x12", 1000)});
  message->setMinRenderingZoom(16);
  // The capture has to exist before the conversion, because the warning is logged while the
  // message is being read.
  platform::oslog::ScopedCapture log;
  auto building = KVTCoreIndoorBuilding::buildingFromProto(message.get());
  REQUIRE(building != nullptr);
  // The exact match also shows that the dropped level logs no missing-building warning, although
  // it names no building either.
  CHECK(log.messages() ==
        std::vector<std::string>{"Encountered indoor level with missing enclosing_building field: "
                                 "0x1:0x12"});
  REQUIRE(building->levels().size() == 2);
  CHECK(building->minRenderingZoom() == 16);
  const auto& ground = *building->levels()[0];
  CHECK(ground.name() == "Level 0x1:0x11");
  CHECK(ground.minRenderingZoom() == 16);
  // The set holds just the second half of each id, so "0x1:0x20" is found as 0x20.
  CHECK(ground.enclosingBuildingIDs() == KVTFprintSet{0x10, 0x20});
  CHECK(ground.requestParams().at("kKVTMapTileServiceCoordsIndoorLevelID") ==
        platform::foundation::Value(std::string("0x1:0x11")));
  // A level that names no building belongs to the one that lists it.
  CHECK(building->levels()[1]->enclosingBuildingIDs() == KVTFprintSet{0x10});
  CHECK(building->levels()[1]->relativeElevation() == 1000);

  // Clearing the presence flag, not the value, is what makes the conversion use the default zoom
  // of 14.
  message->setHasMinRenderingZoom(false);
  CHECK(KVTCoreIndoorBuilding::buildingFromProto(message.get())->minRenderingZoom() == 14);
}

// Mirrors the platform test for the C++ message type: the same warning, the same default zoom of
// 14, and the same fallback to the listing building's id.
TEST_CASE("engine building messages convert like platform ones") {
  maps::indoor::IndoorBuildingProto message;
  message.set_id("0x1:0x10");
  auto* level = message.add_level();
  level->set_id("0x1:0x11");
  level->set_number_e3(-1000);
  auto* upper = message.add_level();
  upper->set_id("0x1:0x12");
  upper->add_enclosing_building("0x1:0x30");
  // There are two levels, so index 5 is out of range. The first level is at -1000 and the second
  // leaves its number unset, which reads as 0, so the default becomes index 1.
  message.set_default_level_index(5);
  platform::oslog::ScopedCapture log;
  auto building = KVTCoreIndoorBuilding::buildingFromCppProto(&message);
  REQUIRE(building != nullptr);
  CHECK(log.messages() ==
        std::vector<std::string>{"Encountered indoor level with missing enclosing_building field: "
                                 "0x1:0x11"});
  CHECK(building->levels().size() == 2);
  CHECK(building->minRenderingZoom() == 14);
  CHECK(building->defaultLevelIndex() == 1);
  CHECK(building->levels()[0]->enclosingBuildingIDs() == KVTFprintSet{0x10});
  CHECK(building->levels()[1]->enclosingBuildingIDs() == KVTFprintSet{0x30});

  message.set_id("");
  CHECK(KVTCoreIndoorBuilding::buildingFromCppProto(&message) == nullptr);
}

// The fallback compares elevations, not positions: in {-1000, 2000, 1000} the result is index 2,
// because 1000 is the lowest value not below 0. Equal elevations give the first of them, and with
// none at or above ground the result is 0. An underground building keeps its index even when out
// of range, so 7 stays 7 with two levels.
TEST_CASE("an out-of-range default level falls to the lowest level at or above ground") {
  struct Case {
    const char* name;
    uint64_t index;
    bool underground;
    std::vector<int32_t> elevations;
    uint64_t expected;
  };
  const Case cases[] = {
      {"in range", 1, false, {-1000, 0, 1000}, 1},
      {"too large", 3, false, {-1000, 2000, 1000}, 2},
      {"negative from the message", static_cast<uint64_t>(int64_t{-1}), false, {-1000, 0, 0}, 1},
      {"all below ground", 7, false, {-2000, -1000}, 0},
      {"underground keeps it", 7, true, {-2000, -1000}, 7},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels;
    for (size_t i = 0; i < c.elevations.size(); ++i) {
      // Ids count up from 0x100 so that no two levels of a row share one.
      levels.push_back(KVTCoreIndoorLevel::initWithIndoorID(KVTFeatureIDMake(1, 0x100 + i), {}, "",
                                                            "", 0, c.elevations[i], 14));
    }
    auto building = KVTCoreIndoorBuilding::initWithIndoorID(
        KVTFeatureIDMake(1, 0x10), levels, KVTPoint2DMake(0, 0), 14, c.underground, c.index);
    CHECK(building->defaultLevelIndex() == c.expected);
  }
}

// Not-found is a sentinel and not a usable index, so callers must compare against it before
// indexing `levels()`.
TEST_CASE("level lookups answer not-found for ids of other buildings") {
  auto building = KVTCoreIndoorBuilding::buildingFromProto(
      BuildingMessage("0x1:0x10", {LevelMessage("0x1:0x11", 0, kInBuilding),
                                   LevelMessage("0x1:0x12", 1000, kInBuilding)})
          .get());
  CHECK(building->levelIndexForIndoorID(KVTFeatureIDMake(1, 0x12)) == 1);
  CHECK(building->levelIndexForIndoorID(KVTFeatureIDMake(1, 0x99)) == kKVTIndoorLevelIndexNotFound);
  CHECK(building->levelIndexForIndoorID(kKVTFeatureIDInvalid) == kKVTIndoorLevelIndexNotFound);
}

TEST_CASE("outlines grow by tile, keep the first area of a feature and hit-test triangles") {
  auto building = KVTCoreIndoorBuilding::buildingFromProto(
      BuildingMessage("0x1:0x10", {LevelMessage("0x1:0x11", 0, kInBuilding)}).get());
  // The level is held by reference across the updates below, to show that it reports the
  // building's bounds as they grow rather than a copy from its creation.
  const auto& level = building->levels()[0];
  CHECK(level->approximateBounds() == Rectangle2D::InvalidRectangle());

  const KVTIndoorBoundsTileKey tile{16, 3, 4};
  building->updateWithBoundingPolygon(Corner(0, 0, 100), tile, 0);
  // The same feature again with a larger outline: the first area stays for hit tests, though
  // the rectangle widens.
  building->updateWithBoundingPolygon(Corner(0, 0, 1000), tile, 0);
  // The point (500, 10) is in the widened rectangle, but 500 + 10 exceeds the first triangle's leg
  // of 100, so the hit test misses. For (10, 10) the sum is 20, which is inside.
  CHECK(level->approximateBounds() == building->bounds()->boundingRect());
  CHECK(building->bounds()->boundingRect().ContainsPoint(KVTPoint2DMake(500, 10)));
  CHECK_FALSE(building->bounds()->containsPoint(KVTPoint2DMake(500, 10)));
  CHECK(building->bounds()->containsPoint(KVTPoint2DMake(10, 10)));
  // Inside the rectangle, beyond the hypotenuse.
  CHECK_FALSE(building->bounds()->containsPoint(KVTPoint2DMake(90, 90)));

  // The same building read from a neighbouring tile is merged into the first object.
  auto other = KVTCoreIndoorBuilding::buildingFromProto(
      BuildingMessage("0x1:0x10", {LevelMessage("0x1:0x11", 0, kInBuilding)}).get());
  // A different tile key makes this a second entry instead of a repeat of the first, hence the
  // tile count of 2 after the merge.
  other->updateWithBoundingPolygon(Corner(2000, 0, 100), {16, 4, 4}, 0);
  building->mergeBoundsFromBuilding(*other);
  CHECK(building->bounds()->tileCount() == 2);
  CHECK(building->bounds()->containsPoint(KVTPoint2DMake(2010, 10)));
  CHECK(level->approximateBounds().ContainsPoint(KVTPoint2DMake(2010, 10)));

  // Corners go in pairs, left then right along one edge and then along the opposite one, not
  // around the perimeter. This region starts at 5000, past the outlines' largest x of 2100 and y
  // of 1000.
  const kvtcore::model::Frustum2D far(Point2D(5000, 5000), Point2D(6000, 5000), Point2D(5000, 6000),
                                      Point2D(6000, 6000));
  // This square lies wholly inside the first triangle, since its farthest corner sums to 40
  // against 100. No outline edge crosses it, so the overlap must be found by containment.
  const kvtcore::model::Frustum2D near(Point2D(5, 5), Point2D(20, 5), Point2D(5, 20),
                                       Point2D(20, 20));
  CHECK_FALSE(building->bounds()->intersectsRegion2D(far));
  CHECK(building->bounds()->intersectsRegion2D(near));
}

// Membership uses only the second half of an id: 0x42 added with first half 7 is found and removed
// with first half 0. The results of add and remove tell whether the set changed.
TEST_CASE("fingerprint sets ignore invalid ids") {
  KVTFprintSet set;
  CHECK_FALSE(KVTFprintSetAdd(set, kKVTFeatureIDInvalid));
  CHECK(set.empty());
  CHECK(KVTFprintSetAdd(set, KVTFeatureIDMake(7, 0x42)));
  CHECK(KVTFprintSetContains(set, KVTFeatureIDMake(0, 0x42)));
  CHECK_FALSE(KVTFprintSetContains(set, kKVTFeatureIDInvalid));
  CHECK_FALSE(KVTFprintSetRemove(set, KVTFeatureIDMake(0, 0x43)));
  CHECK(KVTFprintSetRemove(set, KVTFeatureIDMake(0, 0x42)));
}

}  // namespace indoor_building_test
