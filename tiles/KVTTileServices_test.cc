#include "platform/foundation/mutex.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTSearchTileRequest.h"
#include "tiles/KVTStubTileDataCache.h"
#include "tiles/KVTTestPaintTileService.h"
#include "tiles/KVTTileDataCache.h"
#include "tiles/KVTTileServices.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kvt_tile_services_test {

// A set whose storable types get a persistent cache of 100 entries.
class SizedTileServices final : public KVTTileServices {
 public:
  using KVTTileServices::KVTTileServices;

 protected:
  std::pair<uint64_t, uint64_t> cacheSizeForTileType(const KVTTileType& tileType) override {
    return {0, tileType.isStorable() ? 100 : 0};
  }
};

struct Made {
  KVTTileServiceArguments arguments;
  std::shared_ptr<KVTTestPaintTileService> service;
};

struct Fixture {
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTOfflineTileDataCache> offline = std::make_shared<KVTStubTileDataCache>();
  platform::foundation::Mutex mutex;
  std::vector<Made> made;
  std::atomic<int> cachesMade{0};

  std::shared_ptr<KVTTileServices> Make() {
    KVTTileServices::Configuration configuration;
    configuration.offlineTileDataCache = offline;
    configuration.serviceMaker = [this](KVTTileServiceArguments arguments) {
      auto service = std::make_shared<KVTTestPaintTileService>();
      service->type = arguments.tileType;
      service->dataCache = arguments.tileDataCache;
      platform::foundation::MutexLock lock(mutex);
      made.push_back({std::move(arguments), service});
      return service;
    };
    configuration.tileDataCacheMaker = [this](auto&&...) -> std::shared_ptr<KVTTileDataCache> {
      ++cachesMade;
      return std::make_shared<KVTStubTileDataCache>();
    };
    return std::make_shared<SizedTileServices>(std::move(configuration));
  }

  Made MadeFor(const KVTTileType* type) {
    platform::foundation::MutexLock lock(mutex);
    for (const Made& m : made) {
      if (m.arguments.tileType == type) return m;
    }
    FAIL("no service was made for " << type->name());
    return {};
  }
};

}  // namespace kvt_tile_services_test

namespace tst = kvt_tile_services_test;

TEST_CASE("threads asking for one tile type get one service") {
  tst::Fixture fixture;
  auto services = fixture.Make();
  const std::vector<const KVTTileType*> types = {KVTTileTypeBase(), KVTTileTypeSatellite(),
                                                 KVTTileTypeTransit()};
  std::vector<std::vector<std::shared_ptr<KVTTileService>>> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (const KVTTileType* type : types)
          seen[t].push_back(services->tileServiceForTileType(type));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  CHECK(fixture.made.size() == types.size());
  CHECK(services->activeTileServices().size() == types.size());
  for (const auto& list : seen) {
    for (size_t i = 0; i < list.size(); ++i) {
      CHECK(list[i] == services->tileServiceForTileType(types[i % types.size()]));
    }
  }
  // One persistent cache per storable type, however many callers raced.
  CHECK(fixture.cachesMade == 2);
}

TEST_CASE("each tile type's service gets the builder, caches and flags of its kind") {
  tst::Fixture fixture;
  auto services = fixture.Make();
  struct Case {
    const KVTTileType* type;
    const char* builder;  // "vector", "search", "image"
    bool persistentCache;
    bool offlineCache;
  };
  const std::vector<Case> cases = {
      {KVTTileTypeBase(), "vector", true, true},
      {KVTTileTypeTransit(), "vector", false, false},
      {KVTTileTypeSatellite(), "image", true, false},
      {KVTTileTypeSpotlit(), "vector", false, false},
      {KVTTileTypeCategoricalSearch(), "none", false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.type->name());
    auto service = services->tileServiceForTileType(c.type);
    if (std::string(c.builder) == "none") {
      CHECK(service == nullptr);
      continue;
    }
    REQUIRE(service != nullptr);
    const tst::Made made = fixture.MadeFor(c.type);
    const KVTTileServiceArguments& arguments = made.arguments;
    const bool image = std::string(c.builder) == "image";
    CHECK(arguments.imageTileFormats == image);
    CHECK(arguments.needsZoomShift == image);
    CHECK(arguments.tileEdgeLength == 256);
    CHECK(arguments.hasPaintService);
    CHECK((arguments.tileDataCache != nullptr) == c.persistentCache);
    CHECK((arguments.offlineTileDataCache == fixture.offline) == c.offlineCache);
    if (image) {
      const KVTTileRequestBuilder& builder = *arguments.requestBuilder;
      CHECK(typeid(builder) == typeid(KVTTileRequestBuilder));
    } else {
      CHECK(dynamic_cast<KVTVectorTileRequestBuilder*>(arguments.requestBuilder.get()) != nullptr);
    }
    CHECK(services->tileDataCacheTypes().contains(c.type->tileFlags()) == c.persistentCache);
  }
  SUBCASE("a type without a request builder is asked again and never served") {
    const KVTTileType* clickable = KVTTileType::tileTypeByTileFlags(8);
    REQUIRE(clickable != nullptr);
    CHECK(services->tileServiceForTileType(clickable) == nullptr);
    CHECK(services->tileServiceForTileType(clickable) == nullptr);
    CHECK(services->activeTileServices().size() == 4);
  }
}

TEST_CASE("search-result types are built with the search builder") {
  tst::Fixture fixture;
  auto services = fixture.Make();
  const KVTTileType* search = nullptr;
  for (uint32_t flags = 0; flags < 128 && search == nullptr; ++flags) {
    const KVTTileType* type = KVTTileType::tileTypeByTileFlags(flags);
    if (type != nullptr && type->dataType() == 7) search = type;
  }
  REQUIRE(search != nullptr);
  REQUIRE(services->tileServiceForTileType(search) != nullptr);
  CHECK(dynamic_cast<KVTSearchTileRequestBuilder*>(
            fixture.MadeFor(search).arguments.requestBuilder.get()) != nullptr);
}

TEST_CASE("deleting a set's caches sweeps the shared store once") {
  tst::Fixture fixture;
  auto services = fixture.Make();
  for (const KVTTileType* type :
       {KVTTileTypeBase(), KVTTileTypeSatellite(), KVTTileTypeTransit()}) {
    services->tileServiceForTileType(type);
  }
  services->deleteTileCaches();
  for (const KVTTileType* type :
       {KVTTileTypeBase(), KVTTileTypeSatellite(), KVTTileTypeTransit()}) {
    CHECK(fixture.MadeFor(type).service->deleteTileCachesCalls == 1);
  }
  services->deleteOnlineTileCaches();
  CHECK(fixture.MadeFor(KVTTileTypeBase()).service->deleteTileCachesCalls == 2);
}

TEST_CASE("epoch invalidation answers on the main queue once every service has") {
  for (int count : {0, 2}) {
    CAPTURE(count);
    tst::Fixture fixture;
    auto services = fixture.Make();
    if (count > 0) {
      services->tileServiceForTileType(KVTTileTypeBase());
      services->tileServiceForTileType(KVTTileTypeTransit());
    }
    int called = 0;
    services->invalidateTileEpochsInCachesWithCompletionHandler([&] { ++called; });
    // Never at once: the handler is queued on the main queue.
    CHECK(called == 0);
    KVTPumpMainRunLoop();
    CHECK(called == 1);
    if (count > 0) CHECK(fixture.MadeFor(KVTTileTypeTransit()).service->invalidations == 1);
  }
}
