/*
 * Checks a set of tile services from outside, through stub makers that record what the set hands
 * them. Fixture supplies the makers and keeps each argument bundle with the stub service returned
 * for it, so a test asks the set for types and then looks up what was made. The tests cover racing
 * callers, the arguments per kind of type, cache deletion and epoch invalidation. One test swaps a
 * stub cache for a real one over a temporary store, because only real rows can show that a sweep
 * happened.
 */
#include "platform/coredata/persistent_store_coordinator.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/mutex.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTSearchTileRequest.h"
#include "tiles/KVTStubTileDataCache.h"
#include "tiles/KVTTestPaintTileService.h"
#include "tiles/KVTTileDataCache.h"
#include "tiles/KVTTileDataCacheImpl.h"
#include "tiles/KVTTileServices.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kvt_tile_services_test {

// A set whose storable types get a persistent cache of 100 entries.
class SizedTileServices final : public KVTTileServices {
 public:
  using KVTTileServices::KVTTileServices;

 protected:
  // The second number decides whether a cache exists at all: Base is storable and gets {0, 100},
  // while Transit is not and gets {0, 0}, so the cache maker is never run for it.
  std::pair<uint64_t, uint64_t> cacheSizeForTileType(const KVTTileType& tileType) override {
    return {0, tileType.isStorable() ? 100 : 0};
  }
};

// One run of the service maker: the arguments as the set passed them, and the stub it got back,
// whose call counters the tests read later.
struct Made {
  KVTTileServiceArguments arguments;
  std::shared_ptr<KVTTestPaintTileService> service;
};

// The makers capture this fixture by pointer, so it must outlive the sets it makes; the tests
// declare it first for that reason. Its mutex guards made, which MadeFor reads without holding the
// set's lock.
struct Fixture {
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTOfflineTileDataCache> offline = std::make_shared<KVTStubTileDataCache>();
  platform::foundation::Mutex mutex;
  std::vector<Made> made;
  std::atomic<int> cachesMade{0};
  // Makes the persistent cache of a type; the stub when unset or when it answers null.
  std::function<std::shared_ptr<KVTTileDataCache>(const KVTTileType&)> cacheFor;

  std::shared_ptr<KVTTileServices> Make() {
    KVTTileServices::Configuration configuration;
    configuration.offlineTileDataCache = offline;
    configuration.serviceMaker = [this](KVTTileServiceArguments arguments) {
      auto service = std::make_shared<KVTTestPaintTileService>();
      // The type and cache are copied out of arguments before the push below moves it into made;
      // after that move they could no longer be read.
      service->type = arguments.tileType;
      service->dataCache = arguments.tileDataCache;
      platform::foundation::MutexLock lock(mutex);
      made.push_back({std::move(arguments), service});
      return service;
    };
    configuration.tileDataCacheMaker = [this](const auto&, const KVTTileType& type,
                                              auto&&...) -> std::shared_ptr<KVTTileDataCache> {
      ++cachesMade;
      // A null answer from cacheFor falls through to the stub, so a test can replace the cache of
      // one type and leave the others alone.
      if (auto cache = cacheFor ? cacheFor(type) : nullptr) return cache;
      return std::make_shared<KVTStubTileDataCache>();
    };
    return std::make_shared<SizedTileServices>(std::move(configuration));
  }

  // Returns a copy, so the result stays valid if made grows later. FAIL ends the test case by
  // throwing; the empty return after it only satisfies the function's signature.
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

// Eight threads ask 20 times for each of 3 types, 480 requests in all, and exactly 3 services may
// come of them. Base and Satellite are storable and Transit is not, hence the 2 caches expected at
// the end.
TEST_CASE("threads asking for one tile type get one service") {
  tst::Fixture fixture;
  auto services = fixture.Make();
  const std::vector<const KVTTileType*> types = {KVTTileTypeBase(), KVTTileTypeSatellite(),
                                                 KVTTileTypeTransit()};
  std::vector<std::vector<std::shared_ptr<KVTTileService>>> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    // t is captured by value because the loop goes on changing it. Each thread appends only to its
    // own seen[t], and the outer vector is never resized, so no lock is needed.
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
      // Each list repeats the types in order, so entry i belongs to type i % 3: entry 4, for
      // example, is Satellite's from the second round.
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
    // With no builder for the type the set answers null, and there are no recorded arguments to
    // look at.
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
      // typeid demands the plain builder class itself; a dynamic_cast would also accept the vector
      // builder, which derives from it.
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
    // Four of the five cases above produced a service. Neither the refused categorical search type
    // nor the two refusals here may leave an entry behind.
    CHECK(services->activeTileServices().size() == 4);
  }
}

TEST_CASE("search-result types are built with the search builder") {
  tst::Fixture fixture;
  auto services = fixture.Make();
  const KVTTileType* search = nullptr;
  // Finds the type by its data type, since no accessor names it. Many flag values below 128 belong
  // to no type, so null answers are skipped.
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
  // The counter runs on from the check above: one call from deleteTileCaches and one more from
  // deleteOnlineTileCaches make 2.
  CHECK(fixture.MadeFor(KVTTileTypeBase()).service->deleteTileCachesCalls == 2);
}

TEST_CASE("the store sweep goes through a cache that deletes rows, not a stub before it") {
  tst::Fixture fixture;
  fixture.registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API,
                                std::make_shared<RecordingAnalyticsLogger>());
  kvt_testing::TempDirectory dir;
  const std::filesystem::path bundle = dir.path() / "Model.bundle";
  std::filesystem::create_directories(bundle);
  std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd");
  auto descriptor = KVTCacheStorageDescriptorImpl::initWithName(
      "Tiles", platform::foundation::Bundle::bundleWithPath(bundle), std::nullopt, dir.path());
  // Rows of a type no cache of the set keeps.
  auto& store = *descriptor->cacheStorage()->persistentStoreCoordinator();
  // No service or cache is ever made for type 99, so deleting type by type would leave these two
  // rows; only a sweep of the whole store removes them.
  REQUIRE(store.performTransaction([](platform::coredata::Connection& c) {
    return c.execute("INSERT INTO KVTCachedTile (type, zoom, xCoord, yCoord) VALUES "
                     "(99, 1, 0, 0), (99, 1, 1, 0)");
  }));
  // Services are asked in the order of their types' addresses: only the last type with a cache
  // has a real one, so a stub is asked first.
  std::vector<const KVTTileType*> types;
  for (const KVTTileType* type : {KVTTileTypeBase(), KVTTileTypeSatellite(), KVTTileTypeTerrain(),
                                  KVTTileTypeTransit(), KVTTileTypeBicyclingOverlay()}) {
    if (type->isStorable()) types.push_back(type);
  }
  // With a single storable type the real cache would be asked first, and the case of a stub
  // standing before it would go untested.
  REQUIRE(types.size() >= 2);
  const KVTTileType* real = *std::max_element(types.begin(), types.end());
  std::shared_ptr<KVTTileDataCacheImpl> realCache;
  fixture.cacheFor = [&](const KVTTileType& type) -> std::shared_ptr<KVTTileDataCache> {
    if (&type != real) return nullptr;
    realCache = KVTTileDataCacheImpl::initWithCacheStorageDescriptor(descriptor, type.tileFlags(),
                                                                     100, 0, nullptr, nullptr);
    realCache->startWithCompletionHandler(nullptr);
    return realCache;
  };
  auto services = fixture.Make();
  for (const KVTTileType* type : types) services->tileServiceForTileType(type);
  // realCache is set only inside the maker, so this proves the set asked for that type's cache
  // before the deletion is judged.
  REQUIRE(realCache != nullptr);
  services->deleteTileCaches();
  // The deletion is work on the cache's queue; counting rows before the queue has drained could
  // still find them.
  REQUIRE(realCache->waitForQueueWithTimeout(30));
  // Starts at -1 so that a query yielding no row fails the check instead of passing as zero.
  int64_t orphans = -1;
  store.perform([&](platform::coredata::Connection& c) {
    platform::coredata::Statement s =
        c.prepare("SELECT count(*) FROM KVTCachedTile WHERE type = 99");
    if (s.step()) orphans = s.columnInt64(0);
    return true;
  });
  CHECK(orphans == 0);
}

TEST_CASE("epoch invalidation answers on the main queue once every service has") {
  // With 0 services there is no answer to wait for, yet the handler must still run; with 2 it must
  // run once, not once per service.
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
