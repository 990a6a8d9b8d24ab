/*
 * Checks the tile type registry first by its lookups, then through the properties of single types
 * and of the variants made for tests. Types are compared by address, so a lookup passes only when
 * it returns the very object its accessor gives.
 */
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

#include <set>

namespace kvt_tile_type_test {

TEST_CASE("the registry names types by flags, paint type and pipe, first slot winning") {
  CHECK(KVTTileType::allTileTypes().size() == 39);
  std::set<uint32_t> flags;
  // The set drops duplicates, so 39 entries after 39 inserts mean that no two types share flags. A
  // newly registered type changes both counts.
  for (const KVTTileType* type : KVTTileType::allTileTypes()) flags.insert(type->tileFlags());
  CHECK(flags.size() == 39);  // unique

  // The lookups run while the table is built; the loop below only compares pointers. `what` names
  // the row in a failure message.
  struct Case {
    const char* what;
    const KVTTileType* found;
    const KVTTileType* expected;
  };
  const Case cases[] = {
      {"flags 10", KVTTileType::tileTypeByTileFlags(10), KVTTileTypeBase()},
      {"flags 10 + 0x80000000", KVTTileType::tileTypeByTileFlags(10u + 0x80000000u),
       KVTTileTypePersonalPlaces()},
      {"flags 12", KVTTileType::tileTypeByTileFlags(12), KVTTileTypeTerrain()},
      {"flags 12 + 0x40000000", KVTTileType::tileTypeByTileFlags(12u + 0x40000000u),
       KVTTileTypeTerrainDark()},
      {"flags none", KVTTileType::tileTypeByTileFlags(9999), nullptr},
      {"paint 0", KVTTileType::tileTypeByPaintTileType(0), nullptr},
      {"paint 15", KVTTileType::tileTypeByPaintTileType(15), KVTTileTypeSatellite()},
      {"pipe empty", KVTTileType::tileTypeByPipe(""), nullptr},
      {"pipe absent", KVTTileType::tileTypeByPipe(std::nullopt), nullptr},
      {"pipe m", KVTTileType::tileTypeByPipe("m"), KVTTileTypeBase()},
      {"pipe traffic", KVTTileType::tileTypeByPipe("traffic"), KVTTileType::registryType(6)},
      {"pipe crisis2", KVTTileType::tileTypeByPipe("crisis2"), KVTTileTypeCrisisWildfires()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(c.found == c.expected);
  }
  // Slot 6 answers for this pipe, and the V2 traffic type must be a different object.
  CHECK(KVTTileType::tileTypeByPipe("traffic") != KVTTileTypeTrafficV2());
}

TEST_CASE("names, strings and multi-zoom-style types") {
  CHECK(KVTTileTypeBase()->name() == "TT10");
  // The digits are the whole flags value in decimal: 12 + 0x40000000 = 12 + 1073741824 =
  // 1073741836.
  CHECK(KVTTileTypeTerrainDark()->name() == "TT1073741836");
  CHECK(KVTTileTypePersonalPlaces()->name() == "TT2147483658");
  CHECK(KVTTileTypeBase()->stringValue() == "(mapType: 10)");
  // Here the same flags appear split, 12 as the map type and 1073741824 as the variant; a zero
  // variant is left out, as the line above shows.
  CHECK(KVTTileTypeTerrainDark()->stringValue() == "(mapType: 12, variant: 1073741824)");
  CHECK(KVTTileTypeBase()->multiZoomStylesTileType() == KVTTileTypeBaseRoutevo());
  // The mapping ends here: applying it a second time changes nothing.
  CHECK(KVTTileTypeBaseRoutevo()->multiZoomStylesTileType() == KVTTileTypeBaseRoutevo());
  CHECK(KVTTileTypeDestinationParking() == KVTTileType::registryType(37));
  CHECK(KVTTileTypeMapsDirections() == KVTTileType::registryType(38));
  CHECK(KVTTileTypeBase()->isStorable());
  CHECK_FALSE(KVTTileTypeSatellite()->usesDeviceDensity());
  CHECK(KVTTileTypeApiTileOverlay()->useOneToOneZoomTable());
  CHECK(KVTTileTypeBase()->paintLayerID() == "m");
  CHECK_FALSE(KVTTileTypeBaseRoutevo()->paintLayerID().has_value());
}

TEST_CASE("base-or-labels test and the unregistered test variants") {
  CHECK(KVTTileTypeBase()->isBaseOrLabelOnlyType());
  CHECK(KVTTileTypeLabelsOnly()->isBaseOrLabelOnlyType());
  CHECK_FALSE(KVTTileTypePersonalPlaces()->isBaseOrLabelOnlyType());
  const auto paintZoom = KVTTileType::testTypeForPaintZoom();
  const auto overlay = KVTTileType::testOverlayTypeForRenderTests();
  CHECK(paintZoom->usePaintZoomTable());
  CHECK(paintZoom->isBaseOrLabelOnlyType());
  CHECK_FALSE(overlay->isBaseOrLabelOnlyType());
  CHECK_FALSE(KVTTileType::testBaseTypeForRenderTests()->useGlobalStyles());
  // The variant must not displace the registered type that flags 10 find.
  CHECK(KVTTileType::tileTypeByTileFlags(10) != paintZoom.get());
  // The override takes a raw pointer, here to the variant itself, which `paintZoom` keeps alive
  // for the check.
  paintZoom->overrideMultiZoomStylesTileType(paintZoom.get());
  CHECK(paintZoom->multiZoomStylesTileType() == paintZoom.get());
}

}  // namespace kvt_tile_type_test
