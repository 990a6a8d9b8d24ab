/*
 * Converts internal indoor buildings to public ones and checks that the names, elevations, zoom
 * and ids come across, that the default level is corrected where needed, and that bounds sent to a
 * building reach its levels. One helper builds the internal building for every test.
 */
#include "model/geometry/triangle_list2d.h"
#include "sdk/api/values/KVTIndoorBuilding.h"

#include <doctest/doctest.h>

namespace public_indoor_test {

using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2D;

// Makes three levels with ids 0x11 to 0x13 inside building 0x10. The default index is passed on as
// given, so a caller can ask for one that is out of range.
std::shared_ptr<KVTCoreIndoorBuilding> CoreBuilding(bool underground, uint64_t defaultIndex) {
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels;
  // The levels are not sorted by height: index 2, at 1000, is the lowest one that is not below
  // zero, which sets it apart from the first, the lowest and the highest.
  const int32_t elevations[] = {-1000, 2000, 1000};
  for (size_t i = 0; i < 3; ++i) {
    levels.push_back(KVTCoreIndoorLevel::initWithIndoorID(
        KVTFeatureIDMake(1, 0x11 + i), {0x10}, "Level " + std::to_string(i), std::to_string(i),
        elevations[i] / 250, elevations[i], 17));
  }
  return KVTCoreIndoorBuilding::initWithIndoorID(
      KVTFeatureIDMake(1, 0x10), levels, KVTPoint2DMake(5, 6), 17, underground, defaultIndex);
}

TEST_CASE("public buildings mirror internal ones and re-derive an out-of-range default") {
  struct Case {
    const char* name;
    bool underground;
    uint64_t index, expected;
  };
  // With three levels, 9 is out of range. It becomes 2 above ground but stays 9 underground, so
  // code that reads this index must check it against the level count.
  const Case cases[] = {
      {"in range", false, 0, 0},
      {"out of range", false, 9, 2},
      {"underground keeps it", true, 9, 9},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    auto core = CoreBuilding(c.underground, c.index);
    auto building = KVTIndoorBuilding::buildingFromCoreBuilding(core.get());
    REQUIRE(building != nullptr);
    CHECK(building->defaultLevelIndex() == c.expected);
    CHECK(building->levels().size() == 3);
    CHECK(building->minRenderingZoom() == 17);
    CHECK(building->isUnderground() == c.underground);
    CHECK(KVTPoint2DsAreEqual(building->center(), KVTPoint2DMake(5, 6)));
    const auto& level = *building->levels()[2];
    CHECK(level.name() == "Level 2");
    CHECK(level.shortName() == "2");
    CHECK(level.relativeElevation() == 1000);
    // The internal level was made with 1000 / 250, which gives 4.
    CHECK(level.elevation() == 4);
    CHECK(level.enclosingBuildingIDs() == KVTFprintSet{0x10});
    CHECK(level.requestParams() == core->levels()[2]->requestParams());
  }
  CHECK(KVTIndoorBuilding::buildingFromCoreBuilding(nullptr) == nullptr);
  CHECK(KVTIndoorLevel::levelFromCoreLevel(nullptr) == nullptr);
}

TEST_CASE("public buildings compare by id and answer not-found for other buildings' levels") {
  // The internal building is a temporary that goes away after this statement, so the public one
  // must not depend on it.
  auto a = KVTIndoorBuilding::buildingFromCoreBuilding(CoreBuilding(false, 0).get());
  auto b = KVTIndoorBuilding::initWithIndoorID(
      KVTFeatureIDMake(1, 0x10),
      {KVTIndoorLevel::initWithIndoorID(KVTFeatureIDMake(1, 0x99), {}, "", "", 0, 0, 14)},
      KVTPoint2DMake(0, 0), 14, false, 0);
  // The two share an id but differ in levels, centre and zoom; equality and hash must look at the
  // id alone.
  CHECK(a->isEqual(b.get()));
  CHECK(a->hash() == b->hash());
  // This level belongs to the other building. Being equal to that building does not make its
  // levels known here.
  CHECK(a->levelIndexForIndoorID(KVTFeatureIDMake(1, 0x99)) == kKVTIndoorLevelIndexNotFound);
  CHECK(a->levelIndexForIndoorID(KVTFeatureIDMake(1, 0x12)) == 1);
  CHECK(a->description().find("3 levels, id=0x1:0x10") != std::string::npos);
}

TEST_CASE("public levels start without bounds and follow every outline update") {
  auto building = KVTIndoorBuilding::buildingFromCoreBuilding(CoreBuilding(false, 0).get());
  const auto& level = building->levels()[0];
  CHECK(level->approximateBounds() == Rectangle2D::InvalidRectangle());
  const Point2D points[] = {Point2D(0, 0), Point2D(100, 0), Point2D(0, 100)};
  building->updateWithBoundingPolygon(kvtcore::model::TriangleList2D(points, 3), {16, 1, 1}, 0);
  CHECK(level->approximateBounds() == Rectangle2D(0, 0, 100, 100));
  const Rectangle2D wide(-5, -5, 500, 500);
  building->updateWithBoundingRect(wide);
  // The rectangle reaches a level that had no outline of its own.
  CHECK(building->levels()[1]->approximateBounds() == wide);

  auto core = CoreBuilding(false, 0);
  const Point2D far[] = {Point2D(1000, 0), Point2D(1100, 0), Point2D(1000, 100)};
  core->updateWithBoundingPolygon(kvtcore::model::TriangleList2D(far, 3), {16, 2, 1}, 0);
  building->mergeBoundsFromBuilding(*core);
  // The result spans the two outlines only, x from 0 to 1100 and y from 0 to 100; the wide
  // rectangle sent in between leaves no trace on this level.
  CHECK(level->approximateBounds() == Rectangle2D(0, 0, 1100, 100));
}

}  // namespace public_indoor_test
