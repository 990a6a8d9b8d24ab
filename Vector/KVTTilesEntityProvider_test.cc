#include "Vector/KVTTilesEntityProvider.h"

#include "Vector/tiles_provider_test_util.h"
#include "tiles/KVTImageTileOverlay.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTVectorTileOverlay.h"

#include <doctest/doctest.h>

namespace kvt_tiles_provider_test {

using namespace kvt_tiles_provider_testing;

struct ProviderFixture {
  std::shared_ptr<Map> map = std::make_shared<Map>();
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  std::shared_ptr<KVTTilesEntityProvider> provider;

  explicit ProviderFixture(double scale = 1) {
    map = std::make_shared<Map>(scale);
    provider = KVTTilesEntityProvider::initWithMap(map, registry, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, 0, nullptr);
  }
  std::vector<const KVTTileType*> types() const {
    std::vector<const KVTTileType*> out;
    for (const auto& o : provider->tileOverlays()) out.push_back(o->tileService()->serverTileType());
    return out;
  }
};

TEST_CASE("switching the normal map to satellite puts a raster base first and tells observers") {
  ProviderFixture f;
  auto observer = std::make_shared<Observer>(KVTTileTypeBase());
  f.provider->addTileObserver(observer);
  REQUIRE(f.types() ==
          std::vector<const KVTTileType*>{KVTTileTypeBase(), KVTTileTypeLabelsOnly()});

  f.provider->setMapImageMode(1, 0);
  CHECK(f.types() == std::vector<const KVTTileType*>{KVTTileTypeSatellite()});
  CHECK(std::dynamic_pointer_cast<KVTImageTileOverlay>(f.provider->tileOverlays()[0]) != nullptr);
  CHECK(f.provider->baseTileType() == KVTTileTypeSatellite());
  REQUIRE(observer->switches.size() == 2);
  CHECK(observer->switches[0] == KVTTileTypeBase());
  CHECK(observer->switches[1] == KVTTileTypeSatellite());
}

TEST_CASE("hybrid draws vector roads of the base type over satellite") {
  ProviderFixture f;
  f.provider->setMapImageMode(1, 1);
  const auto types = f.types();
  REQUIRE(types.size() == 3);
  CHECK(types[0] == KVTTileTypeSatellite());
  CHECK(types[1] == KVTTileTypeLabelsOnly());
  CHECK(types[2] == KVTTileTypeBase());
  CHECK(std::dynamic_pointer_cast<KVTVectorTileOverlay>(f.provider->tileOverlays()[2]) != nullptr);
}

TEST_CASE("re-applying the current modes keeps every overlay") {
  ProviderFixture f;
  f.provider->setMapImageMode(1, 1);
  const auto before = f.provider->tileOverlays();
  f.provider->setMapImageMode(1, 1);
  CHECK(f.provider->tileOverlays() == before);
}

TEST_CASE("a new indoor overlay stands in no floor plan below zoom 14") {
  ProviderFixture f;
  f.provider->setIndoorState(std::make_shared<IndoorState>());
  std::shared_ptr<KVTTileOverlay> indoor;
  for (const auto& o : f.provider->tileOverlays()) {
    if (std::dynamic_pointer_cast<KVTIndoorVectorTileOverlay>(o)) indoor = o;
  }
  REQUIRE(indoor != nullptr);
  CHECK(indoor->tileFallbackLowerLimit == 14);
  CHECK(f.provider->tileOverlays()[2] == indoor);

  // Navigating, or a raster base, takes the floor plans away.
  f.provider->setNavigating(true);
  for (const auto& o : f.provider->tileOverlays()) {
    CHECK(std::dynamic_pointer_cast<KVTIndoorVectorTileOverlay>(o) == nullptr);
  }
}

TEST_CASE("a raster tile splits past 0.9 of 256 points times the screen scale") {
  ProviderFixture f(3);
  CHECK(f.provider->maxTileEdgeLength() == 691);
}

TEST_CASE("terrain overlays get the dark style only when dark and not navigating") {
  ProviderFixture f;
  f.provider->setDarkMode(true);
  f.provider->setMapImageMode(2, 1);
  auto roads = f.provider->tileOverlays().back();
  REQUIRE(roads->tileService()->serverTileType() == KVTTileTypeBase());
  CHECK(roads->mapStyle() == 45);
  CHECK(f.provider->tileOverlays()[0]->tileService()->serverTileType() ==
        KVTTileTypeTerrainDark());
  f.provider->setNavigating(true);
  CHECK(f.provider->tileOverlays().back()->mapStyle() == 44);
}

TEST_CASE("an overlay is listed once and unbound only when its last holder lets go") {
  ProviderFixture f;
  auto overlay = Overlay::make(f.registry->service(KVTTileTypeTransit()));
  const size_t count = f.provider->tileOverlays().size();
  f.provider->addTileOverlay(overlay);
  f.provider->addTileOverlay(overlay);
  f.provider->addTileOverlay(nullptr);
  CHECK(f.provider->tileOverlays().size() == count + 1);
  CHECK(overlay->consumer() != nullptr);

  f.provider->bindTileOverlay(overlay);  // a second holder, as the behaviour is
  f.provider->removeTileOverlay(overlay);
  CHECK(overlay->consumer() != nullptr);
  f.provider->unbindTileOverlay(overlay);
  CHECK(overlay->consumer() == nullptr);
  f.provider->removeTileOverlay(overlay);  // not listed: nothing
  CHECK(f.provider->tileOverlays().size() == count);
}

TEST_CASE("the map's modes choose the base, roads, labels and extra tile types") {
  struct Case {
    int32_t image, vector;
    bool hasIndoor, navigating, dark;
    const KVTTileType* base;
    const KVTTileType* roads;
    const KVTTileType* extra;
    bool needIndoor;
  };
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
    CHECK((config.labelsTileType != nullptr) == (c.vector >= 1 && c.vector <= 8));
  }
}

TEST_CASE("the map style follows the modes and display settings") {
  struct Case {
    int32_t image, vector;
    bool navigating, dark, night, highContrast, highDetail, bicycle;
    int32_t style;
  };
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
