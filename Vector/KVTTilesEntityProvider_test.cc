/*
 * Checks the two static mapping functions row by row against tables of modes, flags and expected
 * results. Tile types are compared by address, so the tests rely on each type function returning
 * the same object every time. CAPTURE adds the two modes to a failure message; rows with the same
 * modes have to be told apart by the values in the failed CHECK.
 */
#include "Vector/KVTTilesEntityProvider.h"

#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

namespace kvt_tiles_provider_test {

TEST_CASE("the map's modes choose the base, roads, labels and extra tile types") {
  // Rows are filled by position, and neighbouring bools swap without a compile error, so a new
  // field needs its place checked in every row.
  struct Case {
    int32_t image, vector;
    bool hasIndoor, navigating, dark;
    const KVTTileType* base;
    const KVTTileType* roads;
    const KVTTileType* extra;
    bool needIndoor;
  };
  // The two dark terrain rows differ only in `navigating`, which switches the base from dark to
  // plain terrain. Vector modes 0 and 9 cover "none" and "unknown", which must both leave the
  // vector slots null, and 0 does so even with indoor data present.
  const Case cases[] = {
      {0, 1, true, false, false, KVTTileTypeBase(), nullptr, nullptr, true},
      {1, 0, true, false, false, KVTTileTypeSatellite(), nullptr, nullptr, false},
      {1, 1, false, false, false, KVTTileTypeSatellite(), KVTTileTypeBase(), nullptr, false},
      {2, 1, false, false, true, KVTTileTypeTerrainDark(), KVTTileTypeBase(), nullptr, false},
      {2, 1, false, true, true, KVTTileTypeTerrain(), KVTTileTypeBase(), nullptr, false},
      {0, 2, false, false, false, KVTTileTypeBase(), nullptr, KVTTileTypeTransit(), false},
      {0, 2, true, true, false, KVTTileTypeBase(), nullptr, nullptr, false},
      {0, 3, false, false, false, KVTTileTypeBase(), nullptr, nullptr, false},
      {0, 0, true, false, false, nullptr, nullptr, nullptr, false},
      {0, 9, false, false, false, nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.image);
    CAPTURE(c.vector);
    const KVTOverlayConfig config = KVTTilesEntityProvider::overlayConfigForImageMode(
        c.image, c.vector, false, c.hasIndoor, c.navigating, c.dark);
    CHECK(config.baseTileType == c.base);
    CHECK(config.roadsTileType == c.roads);
    CHECK(config.extraOverlayTileType == c.extra);
    CHECK(config.needIndoor == c.needIndoor);
    // Only presence is checked: vector modes 1 to 8 must bring labels, whatever the image mode, so
    // satellite with vector 0 has none and satellite with vector 1 has them.
    CHECK((config.labelsTileType != nullptr) == (c.vector >= 1 && c.vector <= 8));
  }
}

TEST_CASE("the map style follows the modes and display settings") {
  struct Case {
    int32_t image, vector;
    bool navigating, dark, night, highContrast, highDetail, bicycle;
    int32_t style;
  };
  // Several rows form pairs that isolate one flag: image 2 gives 45 when dark and 44 once
  // navigating, and vector 5 in navigation gives 4 with the bicycle flag and 8 without. The high
  // contrast row is not navigating, which pins that the preference applies there too.
  const Case cases[] = {
      {2, 1, false, true, false, false, false, false, 45},
      {2, 1, true, true, false, false, false, false, 44},
      {2, 1, false, false, false, false, false, false, 44},
      {3, 1, false, false, false, false, false, false, 25},
      {1, 7, true, false, false, false, false, false, 43},
      {1, 1, true, false, false, false, false, false, 11},
      {0, 2, false, true, false, false, false, false, 30},
      {0, 8, false, false, false, false, false, false, 48},
      {0, 5, true, false, false, false, false, true, 4},
      {0, 5, true, false, false, false, false, false, 8},
      {0, 1, false, false, false, true, false, false, 4},
      {0, 1, true, false, true, false, true, false, 38},
      {0, 1, true, false, false, false, false, false, 4},
      {0, 1, false, true, false, false, false, false, 27},
  };
  for (const Case& c : cases) {
    CAPTURE(c.image);
    CAPTURE(c.vector);
    CHECK(KVTTilesEntityProvider::mapStyleForImageMode(c.image, c.vector, false, c.navigating,
                                                       c.dark, c.night, c.highContrast,
                                                       c.highDetail, c.bicycle) == c.style);
  }
}

}  // namespace kvt_tiles_provider_test
