#include "platform/foundation/bundle.h"
#include "platform/oslog/system_log.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/api/values/KVTMapStyle.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/startup_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTSDKTileRequestBuilder.h"
#include "tiles/KVTSDKTileServices.h"
#include "tiles/KVTStubTileDataCache.h"
#include "tiles/KVTStyleTableService.h"
#include "tiles/KVTTestPaintTileService.h"
#include "tiles/KVTTileServiceRegistrarImpl.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTilesProviderImpl.h"

#include <doctest/doctest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

namespace kvt_tile_service_registrar_test {

// The registrar shares sets by fingerprint, not by object, so two instances made with 7 stand for
// one style. The cache name comes from the same number, which is why the tests expect a store
// called "json-7".
class JsonStyle final : public KVTMapStyle {
 public:
  explicit JsonStyle(uint64_t fingerprint) : fingerprint_(fingerprint) {}
  uint64_t fingerprint() const override { return fingerprint_; }
  std::string styleCacheName() const override { return "json-" + std::to_string(fingerprint_); }
  std::string paintFEString() const override { return "s.t:1"; }

 private:
  const uint64_t fingerprint_;
};

// Member order matters, because destruction runs from the bottom up: `made` is released first,
// then `dir` removes the files, and the registry goes last. Moving `dir` below `made` would delete
// the directory under a live registrar.
struct Fixture {
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTTilesProvider> previous = KVTInstalledTilesProvider();
  kvt_testing::TempDirectory dir;
  std::shared_ptr<KVTAPIClientParameters> parameters;
  std::shared_ptr<KVTTestMapIDRegistry> mapIDs;
  // The registrar made last, kept until its stores are open.
  std::shared_ptr<KVTTileServiceRegistrarImpl> made;

  // `previous` was read by its member initializer before this body runs, so it still holds the
  // provider that was installed before the fixture put in its own.
  Fixture() {
    KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(clock));
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
    KVTInstallTilesProvider();
    // File times are real: the virtual wall clock stands at the real now.
    clock->setCurrentTimeMillis(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
    parameters = KVTAPIClientParameters::initWithStoragePath(std::nullopt);
    mapIDs = std::make_shared<KVTTestMapIDRegistry>(parameters);
  }
  // The body runs before any member is destroyed, so the stores settle while their directory still
  // exists. The earlier provider is put back so that later tests don't inherit this one.
  ~Fixture() {
    SettleStores();
    KVTSetTilesProvider(previous);
  }

  // The style tables' disk caches open their stores on queues of their own, behind the test;
  // clearing the caches waits for that, so that the stores are open before the directory goes.
  // Only the sets still held are reached: a test that lets go of a set with stores of its own
  // settles them first, or its store may still be opening when the directory is removed.
  void SettleStores() {
    // A test that never called Make has no registrar, and so no stores to wait for.
    if (made == nullptr) return;
    std::promise<void> done;
    made->deleteAllCachesWithCompletionHandler([&] { done.set_value(); });
    // The handler runs on a background queue, so blocking here doesn't hold it up. The time limit
    // keeps a missing answer from hanging the whole run.
    done.get_future().wait_for(std::chrono::seconds(30));
  }

  // The first call builds a small bundle holding the storage model, and later calls reuse it. Make
  // asks for "Tiles" and then "Objects", so the second call must skip the copy: copy_file fails
  // when its target exists.
  std::shared_ptr<KVTCacheStorageDescriptor> Store(const std::string& name) {
    const std::filesystem::path bundle = dir.path() / "Model.bundle";
    if (!std::filesystem::exists(bundle)) {
      std::filesystem::create_directories(bundle);
      std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd");
    }
    return KVTCacheStorageDescriptorImpl::initWithName(
        name, platform::foundation::Bundle::bundleWithPath(bundle), std::nullopt, dir.path());
  }

  // Fields not set here, such as the connection and the offline cache, stay null. A second call
  // replaces `made`, after which the fixture no longer settles the earlier registrar.
  std::shared_ptr<KVTTileServiceRegistrarImpl> Make() {
    KVTTileServiceRegistrarImpl::Configuration configuration;
    configuration.clientParameters = parameters;
    configuration.tileCacheStorageDescriptor = Store("Tiles");
    configuration.objectCacheStorageDescriptor = Store("Objects");
    configuration.timingClock = clock;
    configuration.mapIDRegistry = mapIDs;
    configuration.serviceMaker = [](KVTTileServiceArguments arguments) {
      auto service = std::make_shared<KVTTestPaintTileService>();
      service->type = arguments.tileType;
      service->builder = arguments.requestBuilder;
      return service;
    };
    // The generic lambda accepts the maker's whole argument list and drops it, so each call gives
    // a fresh stub whatever the store, tile type or size limits.
    configuration.tileDataCacheMaker = [](auto&&...) -> std::shared_ptr<KVTTileDataCache> {
      return std::make_shared<KVTStubTileDataCache>();
    };
    made = KVTTileServiceRegistrarImpl::initWithConfiguration(std::move(configuration));
    return made;
  }

  // A store directory whose one file was last written `age` ago.
  std::filesystem::path StoreDirectory(const std::string& name, std::chrono::hours age) {
    // The path comes from the descriptor's own naming function, so the directory lies where the
    // registrar will look for a store of that name.
    const auto path =
        KVTCacheStorageDescriptorImpl::persistentStoreDirectoryWithName(name, dir.path());
    std::filesystem::create_directories(path);
    const auto file = path / "store.sqlite";
    // The temporary stream closes at the end of this statement. The file must be closed before its
    // time is set back, or a late flush would make it look new again.
    std::ofstream(file) << "x";
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
    return path;
  }

  // Names keep the registrar's order, so a test can compare the whole list or take the last entry
  // as the newest store.
  std::vector<std::string> StoreNames(const KVTTileServiceRegistrarImpl& registrar) {
    std::vector<std::string> names;
    for (const auto& store : registrar.cacheStorageDescriptors()) names.push_back(store->name());
    return names;
  }
};

}  // namespace kvt_tile_service_registrar_test

namespace rt = kvt_tile_service_registrar_test;

// The directories must exist before Make, because the removal happens at construction. At 31 days
// "StyledMap-old" is past the limit and at one day "StyledMap-recent" is not. "Tiles" stays even
// at 400 days, which shows that age alone doesn't condemn a store.
TEST_CASE("styled-map stores unused for 30 days are removed when the registrar starts") {
  rt::Fixture fixture;
  const auto old = fixture.StoreDirectory("StyledMap-old", std::chrono::hours(24 * 31));
  const auto recent = fixture.StoreDirectory("StyledMap-recent", std::chrono::hours(24));
  const auto tiles = fixture.StoreDirectory("Tiles", std::chrono::hours(24 * 400));
  auto registrar = fixture.Make();
  CHECK_FALSE(std::filesystem::exists(old));
  CHECK(std::filesystem::exists(recent));
  CHECK(std::filesystem::exists(tiles));
}

// doctest runs the case again from the top for each SUBCASE, so each one starts with a new
// fixture, registrar and directory.
TEST_CASE("the registrar keeps one set per style and per map ID, each in its own store") {
  rt::Fixture fixture;
  auto registrar = fixture.Make();
  auto defaults = registrar->defaultSDKTileServices();
  REQUIRE(defaults != nullptr);
  // The Base service is made with the set.
  CHECK(defaults->activeTileServices().size() == 1);
  // Only the two stores from the configuration are listed at first; those of styled sets are added
  // when the sets are built.
  CHECK(fixture.StoreNames(*registrar) == std::vector<std::string>{"Tiles", "Objects"});

  SUBCASE("a JSON style's set is shared while held and rebuilt on its store afterwards") {
    auto style = std::make_shared<rt::JsonStyle>(7);
    auto first = registrar->tileServicesForMapStyle(style, 1);
    CHECK(first != defaults);
    // A different style object with the same fingerprint must find the set already held.
    CHECK(registrar->tileServicesForMapStyle(std::make_shared<rt::JsonStyle>(7), 1) == first);
    // Map type 2 gets the default set even with a style, and so does type 1 without one.
    CHECK(registrar->tileServicesForMapStyle(style, 2) == defaults);
    CHECK(registrar->tileServicesForMapStyle(nullptr, 1) == defaults);
    // This raw pointer doesn't keep the set alive. `first` is the only owner in the test, so
    // resetting it below really ends the set.
    auto* set = dynamic_cast<KVTSDKTileServices*>(first.get());
    REQUIRE(set != nullptr);
    CHECK(set->cacheStorageDescriptor()->name() == "json-7");
    CHECK(set->isUsingCustomStyle());
    CHECK(registrar->sdkTileServiceRegistries().size() == 2);
    const void* before = first.get();
    set = nullptr;
    first.reset();
    // The count falls from 2 to 1 because the registrar's weak entry has expired and only the
    // default set is left.
    CHECK(registrar->sdkTileServiceRegistries().size() == 1);
    auto again = registrar->tileServicesForMapStyle(style, 1);
    CHECK(again.get() != nullptr);
    // The rebuilt set must come back to the same store name, or tiles already saved for the style
    // would not be found.
    CHECK(dynamic_cast<KVTSDKTileServices&>(*again).cacheStorageDescriptor()->name() == "json-7");
    (void)before;
  }
  SUBCASE("the navigation set flattens buildings in its own store") {
    auto nav = registrar->internalNavSDKTileServices();
    CHECK(registrar->internalNavSDKTileServices() == nav);
    auto& set = dynamic_cast<KVTSDKTileServices&>(*nav);
    CHECK(set.enableFlattenBuildings());
    CHECK(set.cacheStorageDescriptor()->name() == "KVTNavSDKTileCacheName");
    // The navigation store is added on first use, so it comes after "Tiles" and "Objects".
    CHECK(fixture.StoreNames(*registrar).back() == "KVTNavSDKTileCacheName");
  }
  SUBCASE(
      "map IDs of tier 2 get their own tiles and style tables; tier 1 and unknown the default") {
    // Tiers are set before the first request, since they decide whether a map ID gets a set of its
    // own.
    fixture.mapIDs->setTier("styled", 2);
    fixture.mapIDs->setTier("plain", 1);
    auto styled = registrar->tileServicesForMapID(KVTMapID::mapIDWithIdentifier("styled"), 1);
    CHECK(styled != defaults);
    CHECK(registrar->tileServicesForMapID(KVTMapID::mapIDWithIdentifier("styled"), 1) == styled);
    CHECK(registrar->tileServicesForMapID(KVTMapID::mapIDWithIdentifier("plain"), 1) == defaults);
    CHECK(registrar->tileServicesForMapID(KVTMapID::mapIDWithIdentifier("unknown"), 1) == defaults);
    {
      // No map ID falls back to the default set, and is reported.
      platform::oslog::ScopedCapture log;
      CHECK(registrar->tileServicesForMapID(nullptr, 1) == defaults);
      // This must be a REQUIRE, as the next check reads the first message and would index an empty
      // list if none was logged.
      REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
      CHECK_MESSAGE(log.messages()[0].find("MapID is required!") != std::string::npos,
                    log.messages());
    }
    auto& set = dynamic_cast<KVTSDKTileServices&>(*styled);
    CHECK(set.mapID()->identifier() == "styled");
    CHECK(set.styleTableService() != registrar->defaultStyleTableService());
    const auto names = fixture.StoreNames(*registrar);
    // Building the set adds two stores, one for tiles and one for style tables. Searching by name
    // leaves their order open.
    CHECK(std::find(names.begin(), names.end(), "StyledMap-styled") != names.end());
    CHECK(std::find(names.begin(), names.end(), "Styles-styled") != names.end());
    // Its Base service builds requests with the map ID.
    auto base = set.tileServiceForTileType(KVTTileTypeBase());
    auto& service = dynamic_cast<KVTTestPaintTileService&>(*base);
    auto* builder = dynamic_cast<KVTSDKTileRequestBuilder*>(service.builder.get());
    REQUIRE(builder != nullptr);
    CHECK(builder->mapID()->identifier() == "styled");
    // The map ID's set goes with this scope, and its style tables' store with it.
    fixture.SettleStores();
  }
}

TEST_CASE("style versions follow the map ID's configuration") {
  rt::Fixture fixture;
  auto registrar = fixture.Make();
  // A missing map ID gives version 1, while a named one without a configuration gives 0, so
  // callers can tell the two apart.
  CHECK(registrar->styleVersionForMapID(nullptr) == 1);
  CHECK(registrar->styleVersionForMapID(KVTMapID::mapIDWithIdentifier("")) == 1);
  CHECK(registrar->styleVersionForMapID(KVTMapID::mapIDWithIdentifier("nothing")) == 0);
  CHECK(registrar->styleTypeForMapID(*KVTMapID::mapIDWithIdentifier("nothing")) == 0);
}

TEST_CASE(
    "a maps-API update posts the changed map IDs on the main queue; other updates post nothing") {
  rt::Fixture fixture;
  auto registrar = fixture.Make();
  fixture.mapIDs->setChangedMapIDs({KVTMapID::mapIDWithIdentifier("a")});
  std::vector<platform::foundation::Notification> posted;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  auto token = center->addObserver(kKVTMapStyleUpdatedNotification, nullptr,
                                   [&](const auto& note) { posted.push_back(note); });
  // Both updates are posted before the run loop is pumped, so a single notification at the end
  // shows that group "37" caused none.
  for (const char* group : {"37", "147"}) {
    center->postNotification(kKVTClientParametersUpdated, fixture.parameters,
                             platform::foundation::Dictionary{{group, true}});
  }
  // The registrar posts through the main queue, so `posted` stays empty until the loop has run.
  KVTPumpMainRunLoop();
  // The observer refers to the local `posted`, so it is removed before that vector goes out of
  // scope.
  center->removeObserver(token);
  REQUIRE(posted.size() == 1);
  CHECK(posted[0].object.get() == static_cast<const void*>(registrar.get()));
  const auto* ids =
      posted[0].userInfo.at(kKVTMapStyleUpdatedMapIDsKey).getIf<platform::foundation::Array>();
  // getIf gives null when the value has another type, so this check guards the reads below.
  REQUIRE(ids != nullptr);
  REQUIRE(ids->size() == 1);
  CHECK(*(*ids)[0].getIf<std::string>() == "a");
}

TEST_CASE("deleting every cache tells each set and answers on a background queue") {
  rt::Fixture fixture;
  auto registrar = fixture.Make();
  // Holding this pointer keeps the JSON style's set alive. Without it the loop below would see
  // only the default set.
  auto style = registrar->tileServicesForMapStyle(std::make_shared<rt::JsonStyle>(3), 1);
  std::promise<void> done;
  registrar->deleteAllCachesWithCompletionHandler([&] { done.set_value(); });
  REQUIRE(done.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready);
  for (const auto& set : registrar->sdkTileServiceRegistries()) {
    auto base = set->tileServiceForTileType(KVTTileTypeBase());
    // Exactly one call is expected for each set's Base service; the further deletion in the
    // fixture's destructor comes after this check.
    CHECK(dynamic_cast<KVTTestPaintTileService&>(*base).deleteTileCachesCalls == 1);
  }
}
