// The pieces tile services are built from: the memory cache with its not-found marks, the stub
// on-disk cache of types that keep nothing on disk, and the per-type cache sizes and flags.

#include "tiles/KVTTileMemCache.h"

#include "platform/foundation/notification_center.h"
#include "platform/uikit/application.h"
#include "tiles/KVTStubTileDataCache.h"
#include "tiles/KVTTileServiceSizing.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

#include <future>
#include <thread>

namespace kvt_tile_mem_cache_test {

KVTModelTile Tile() { return std::make_shared<platform::foundation::Object>(); }

KVTTileCoordsPtr At(int32_t zoom, int32_t x, int32_t y) {
  return KVTTileCoords::initWithZoom(zoom, x, y);
}

TEST_CASE("a not-found mark wins over stored tiles until the cache is emptied") {
  auto marker = KVTNotFoundMarkerTile::init();
  auto cache = KVTTileMemCache::initWithMaxCount(4, false, marker);
  auto tile = Tile();
  cache->markKeyAsNotFound(At(5, 1, 2));
  cache->setObject(tile, At(5, 1, 2));
  // Equal coordinates made anew find the same entry: keys compare by value.
  CHECK(cache->objectForKey(At(5, 1, 2)) == marker);
  CHECK(cache->removeObjectForKey(At(5, 1, 2)) == tile);
  CHECK(cache->objectForKey(At(5, 1, 2)) == marker);
  cache->removeAllObjects();
  CHECK(cache->objectForKey(At(5, 1, 2)) == nullptr);
  CHECK(cache->notFoundCount() == 0);
}

TEST_CASE("coordinates with request parameters are another key") {
  auto cache = KVTTileMemCache::initWithMaxCount(4, false, KVTNotFoundMarkerTile::init());
  platform::foundation::Dictionary params;
  params.emplace("seconds_into_week", platform::foundation::Value(int64_t{30}));
  auto plain = Tile();
  cache->setObject(plain, At(5, 1, 2));
  CHECK(cache->objectForKey(KVTTileCoords::initWithZoom(5, 1, 2, params)) == nullptr);
  CHECK(cache->objectForKey(At(5, 1, 2)) == plain);
}

TEST_CASE("the cache keeps its most recently used tiles within its count") {
  auto cache = KVTTileMemCache::initWithMaxCount(2, false, KVTNotFoundMarkerTile::init());
  cache->setObject(Tile(), At(3, 0, 0));
  cache->setObject(Tile(), At(3, 0, 1));
  REQUIRE(cache->objectForKey(At(3, 0, 0)) != nullptr);  // now the youngest
  cache->setObject(Tile(), At(3, 0, 2));
  CHECK(cache->count() == 2);
  CHECK(cache->objectForKey(At(3, 0, 1)) == nullptr);
  CHECK(cache->objectForKey(At(3, 0, 0)) != nullptr);
  CHECK(KVTTileMemCache::initWithMaxCount(0, false, nullptr) == nullptr);
}

TEST_CASE("a memory warning drops unreserved tiles and keeps reserved ones and the marks") {
  auto marker = KVTNotFoundMarkerTile::init();
  auto cache = KVTTileMemCache::initWithMaxCount(8, true, marker);
  cache->setObject(Tile(), At(4, 1, 1));
  cache->setObject(Tile(), At(4, 1, 2));
  cache->markKeyAsNotFound(At(4, 1, 3));
  int client = 0;
  cache->reserveSet({At(4, 1, 1)}, &client);
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      platform::uikit::kApplicationDidReceiveMemoryWarningNotification);
  CHECK(cache->objectForKey(At(4, 1, 1)) != nullptr);
  CHECK(cache->objectForKey(At(4, 1, 2)) == nullptr);
  CHECK(cache->objectForKey(At(4, 1, 3)) == marker);
}

TEST_CASE("the update predicate decides over an existing tile only") {
  int asked = 0;
  auto cache = KVTTileMemCache::initWithMaxCount(
      4, false, KVTNotFoundMarkerTile::init(),
      [&asked](const KVTModelTile&, const KVTModelTile&) {
        ++asked;
        return false;
      });
  auto first = Tile();
  cache->setObject(first, At(6, 2, 2));
  CHECK(asked == 0);
  cache->setObject(Tile(), At(6, 2, 2));
  CHECK(asked == 1);
  CHECK(cache->objectForKey(At(6, 2, 2)) == first);
}

TEST_CASE("the marker answers fixed values") {
  auto marker = KVTNotFoundMarkerTile::init();
  CHECK(marker->majorEpoch() == -1);
  CHECK(marker->dataVersion() == -1);
  CHECK(marker->copyrightYear() == -1);
  CHECK(marker->coords() == nullptr);
  CHECK(marker->tileType() == nullptr);
  CHECK_FALSE(marker->versionID().has_value());
  CHECK_FALSE(marker->isTileStoreTile());
  CHECK(KVTTileFromObject(marker.get()) == marker.get());
  CHECK(KVTCustomNotFoundMarkerTile::init()->majorEpoch() == 0);
}

TEST_CASE("the stub cache finds nothing, keeps properties and never answers on the caller") {
  KVTStubTileDataCache cache;
  const auto caller = std::this_thread::get_id();
  std::promise<std::pair<bool, bool>> loaded;  // (found, on the calling thread)
  cache.loadTileForTileCoords(At(7, 1, 1), 0,
                              [&](bool found, std::optional<std::string>,
                                  std::optional<std::string>, uint32_t options, int64_t time) {
                                CHECK(options == 0);
                                CHECK(time == -1);
                                loaded.set_value({found, std::this_thread::get_id() == caller});
                              });
  const auto [found, onCaller] = loaded.get_future().get();
  CHECK_FALSE(found);
  CHECK_FALSE(onCaller);

  std::promise<bool> stored;
  cache.storeTileCoords(At(7, 1, 1), 0, 0, std::nullopt, std::string("x"),
                        [&](bool ok) { stored.set_value(ok); });
  CHECK_FALSE(stored.get_future().get());

  std::promise<bool> set;
  cache.setProperty(platform::foundation::Value(int64_t{42}), "epoch",
                    [&](bool ok) { set.set_value(ok); });
  CHECK(set.get_future().get());
  auto value = cache.propertyForKey("epoch");
  REQUIRE(value.has_value());
  CHECK(std::get<platform::foundation::Value>(*value) == platform::foundation::Value(int64_t{42}));
  CHECK_FALSE(cache.propertyForKey("other").has_value());
  CHECK(cache.waitForQueueWithTimeout(30));
}

const KVTTileType* TypeOfDataKind(int32_t kind) {
  for (int slot = 0; slot < KVTTileType::kRegistrySize; ++slot) {
    const KVTTileType* type = KVTTileType::registryType(slot);
    if (type != nullptr && type->dataType() == kind) return type;
  }
  return nullptr;
}

TEST_CASE("memory-cache sizes and service flags by tile type on a phone") {
  struct Case {
    const KVTTileType* type;
    uint64_t size;
    uint32_t flags;
  };
  const Case cases[] = {
      {KVTTileTypeBase(), 32, 0},           {KVTTileTypeSatellite(), 32, 8},
      {KVTTileTypeTrafficV2(), 96, 0},      {KVTTileTypeApiTileOverlay(), 96, 0},
      {KVTTileTypeCategoricalSearch(), 96, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.type->name());
    CHECK(KVTMemCacheSizeForTileType(*c.type) == c.size);
    CHECK(KVTServiceFlagsForTileType(*c.type) == c.flags);
  }
  const KVTTileType* clickable = TypeOfDataKind(1);
  REQUIRE(clickable != nullptr);
  CHECK(KVTMemCacheSizeForTileType(*clickable) == 0);
}

}  // namespace kvt_tile_mem_cache_test
