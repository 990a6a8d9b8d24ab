/*
 * Drives the road-graph cache against an in-memory store, a provider that answers from another
 * thread, and a clock that moves only when a test advances it. The fixture wires these together,
 * and helpers turn each asynchronous call into a plain return value by waiting on the cache's
 * dispatch group. Several caches made from one fixture share the same fake store, which is how the
 * tests play a later launch over tiles kept from an earlier one. Expected times can be exact
 * because real time plays no part in expiry or trimming.
 */
#include "platform/dispatch/queue.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTDRoadGraphV2TileClientPropertiesProvider.h"
#include "tiles/KVTRoadGraphV2TileDataCache.h"
#include "tiles/KVTSnaptileManager.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTilesProviderImpl.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kvt_road_graph_v2_tile_data_cache_test {

using platform::foundation::Error;

// The snapping component's store, in memory: tiles by (zoom, x, y, data version) with their
// expiration times. Adds at a failing column fail; every call notes the queue it ran on.
class FakeSnaptileManager final : public KVTSnaptileManager {
 public:
  using Key = std::tuple<int32_t, int32_t, int32_t, int32_t>;

  // Drops entries strictly older than the given time, so a tile whose expiration equals the
  // current time survives. With failExpiry set, nothing is dropped.
  bool expireAllRoadGraphTilesOlderThan(int64_t timeMs, std::optional<Error>* error) override {
    std::lock_guard lock(mutex);
    note();
    if (failExpiry) return Fail(error);
    std::erase_if(expirations, [&](const auto& entry) { return entry.second < timeMs; });
    return true;
  }
  bool addRoadGraphTileWithCoords(const KVTTileCoords& coords, int32_t dataVersion,
                                  int64_t expirationTime, const std::string& tileData,
                                  std::optional<Error>* error) override {
    std::lock_guard lock(mutex);
    note();
    // Counted before the failure check, so rejected adds are included and an unchanged count
    // proves that no call was made at all.
    ++adds;
    // Refusing empty data means an empty tile that reached the store would show up as a failed
    // store.
    if (failingColumns.contains(coords.x()) || tileData.empty()) return Fail(error);
    expirations[{coords.zoom(), coords.x(), coords.y(), dataVersion}] = expirationTime;
    return true;
  }
  // Only records the request and removes nothing, so tests can compare the exact bounds and times
  // without losing tiles.
  bool trimToSizeInBytes(int64_t bytes, int64_t currentTimeMs, std::optional<Error>*) override {
    std::lock_guard lock(mutex);
    note();
    trims.emplace_back(bytes, currentTimeMs);
    return true;
  }
  bool hasRoadGraphTileAt(const KVTTileCoords& coords, int32_t dataVersion) override {
    std::lock_guard lock(mutex);
    note();
    return expirations.contains({coords.zoom(), coords.x(), coords.y(), dataVersion});
  }
  bool deleteAllRoadGraphTiles() override {
    std::lock_guard lock(mutex);
    note();
    expirations.clear();
    return true;
  }

  // Gives the caller a fixed domain and code, which the log tests expect as "test.snaptiles error
  // 1".
  static bool Fail(std::optional<Error>* error) {
    platform::foundation::SetError(error, Error("test.snaptiles", 1));
    return false;
  }
  // Callers hold the mutex, since the set of labels is shared by the calls.
  void note() { queues.insert(platform::dispatch::Queue::currentLabel()); }

  std::mutex mutex;
  std::map<Key, int64_t> expirations;
  std::vector<std::pair<int64_t, int64_t>> trims;  // (bytes, now)
  std::set<int32_t> failingColumns;
  std::set<std::string> queues;
  bool failExpiry = false;
  int adds = 0;
};

// Answers from another thread, as the snapping component may.
class FakeRoutingHandlerProvider final : public KVTRoutingHandlerProvider {
 public:
  void loadSnaptileManagerWithCompletionHandler(SnaptileManagerCompletion completion) override {
    // The manager and error are copied when the load is asked for, so later changes to the fake do
    // not reach an answer under way. This queue's work is outside the cache's group, so a wait
    // after a start succeeds only if the cache holds the group open itself.
    platform::dispatch::Queue::global()->async(
        [manager = manager, error = error, completion = std::move(completion)] {
          completion(manager, error);
        });
  }
  std::shared_ptr<KVTSnaptileManager> manager;
  std::optional<Error> error;
};

// Keeps the version in a plain field, so a test can preset what an earlier launch left behind and
// read what was written back.
class FakeVersionDefaults final : public KVTDRoadGraphTileVersionDefaults {
 public:
  int32_t latestCachedRoadGraphV2DataVersion() const override { return version; }
  void setLatestCachedRoadGraphV2DataVersion(int32_t v) override { version = v; }
  int32_t version = 0;
};

// Real client parameters without a storage path, fed through the same group update that other
// parameters use.
class Parameters final : public KVTCoreClientParameters {
 public:
  explicit Parameters(Private key) : KVTCoreClientParameters(key) {}
  static std::shared_ptr<Parameters> make() {
    return makeWithStoragePath<Parameters>(std::nullopt);
  }

  // -1: road-graph tiles never expire; else they expire after `seconds`.
  void setRoadGraphExpiration(int32_t seconds) {
    // Builds a tile type expiration group that names only the road-graph type. A negative value
    // lists the type as non-expiring; otherwise it goes into a custom entry with its seconds, so
    // 60 comes back from the parameters as a period of 60,000 ms.
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(RNVParameterGroupProto_Type_TileTypeExpiration);
    auto types = KVTx_ZRCEnumArray::arrayWithValidationFunction(nullptr);
    types->addRawValue(static_cast<int32_t>(KVTTileTypeRoadGraphV2()->tileFlags()));
    if (seconds < 0) {
      group->tileTypeExpiration()->setNonExpiringTileTypeArray(types);
    } else {
      auto custom = KVTx_RNVCustomTileTypeExpirationGroupProto::create();
      custom->setExpirationSeconds(seconds);
      custom->setTileTypeArray(types);
      group->tileTypeExpiration()->customExpireArray()->addObject(ZRCMessageRef(custom));
    }
    // Stops the test if the group is refused, as the expiry cases would otherwise run with no
    // expirations set.
    REQUIRE(updateTypedParamGroup(group.get()));
  }
};

// Owns all that a cache needs for one test. Each cache made from it shares its clock, parameters
// and store.
struct Fixture {
  // What the client parameters reach while they take groups.
  SRLScopedTestRegistry registry;
  // Member initialisers run before the constructor body, so this captures the provider that was
  // installed before the fixture puts in its own.
  std::shared_ptr<KVTTilesProvider> previous = KVTInstalledTilesProvider();
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<Parameters> parameters;
  std::shared_ptr<FakeSnaptileManager> manager = std::make_shared<FakeSnaptileManager>();
  std::shared_ptr<FakeRoutingHandlerProvider> provider =
      std::make_shared<FakeRoutingHandlerProvider>();

  Fixture() {
    // The scheduling shares the fixture's clock, so advancing that clock moves all of them
    // together. The bindings and the tiles provider are in place before the parameters are made.
    KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(clock));
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
    KVTInstallTilesProvider();
    parameters = Parameters::make();
    provider->manager = manager;
  }
  // The installed tiles provider is global, so it is put back for the tests that follow.
  ~Fixture() { KVTSetTilesProvider(previous); }

  std::shared_ptr<KVTRoadGraphV2TileDataCache> Make(int32_t maxMb = 3) {
    auto cache = KVTRoadGraphV2TileDataCache::initWithRoutingHandlerProvider(provider, maxMb, clock,
                                                                             parameters);
    REQUIRE(cache);
    return cache;
  }
  // (success, number of errors) of the start.
  std::pair<bool, size_t> Start(const std::shared_ptr<KVTRoadGraphV2TileDataCache>& cache) {
    // The handler writes to this local from another thread, so it may be read only after the wait
    // below has ended. Requiring a value afterwards proves that the handler ran.
    std::optional<std::pair<bool, size_t>> result;
    cache->startWithCompletionHandler([&](bool success, std::optional<std::vector<Error>> errors) {
      if (errors) REQUIRE_FALSE(errors->empty());  // none is reported as none, not as empty
      result.emplace(success, errors ? errors->size() : 0);
    });
    REQUIRE(cache->waitForQueueWithTimeout(10));
    REQUIRE(result);
    return *result;
  }
  // Requires the start to succeed, so tests of a failing or missing manager have to use Make and
  // Start instead.
  std::shared_ptr<KVTRoadGraphV2TileDataCache> MakeStarted(int32_t maxMb = 3) {
    auto cache = Make(maxMb);
    REQUIRE(Start(cache).first);
    return cache;
  }
};

// Zoom 14 and y 5 are fixed, so two records name the same tile exactly when their x and data
// version match. Pass no data or an empty string for a tile without a road graph.
KVTCacheableTileDataPtr Record(int32_t x, int32_t dataVersion, int64_t validationTime,
                               std::optional<std::string> data = "graph") {
  return KVTCacheableTileData::cacheableDataWithCoords(KVTTileCoords::initWithZoom(14, x, 5),
                                                       validationTime, dataVersion, std::nullopt,
                                                       std::move(data));
}

// Returns the combined result for the whole list, so a single failed record makes it false.
bool Store(KVTRoadGraphV2TileDataCache& cache, std::vector<KVTCacheableTileDataPtr> records) {
  std::optional<bool> stored;
  cache.storeCacheableTileDatas(std::move(records), [&](bool all) { stored = all; });
  REQUIRE(cache.waitForQueueWithTimeout(10));
  REQUIRE(stored);
  return *stored;
}

struct Load {
  bool found;
  // True if either the bytes or a version id came back; a hit in this cache has neither.
  bool hasData;
  int64_t validationTime;
};

// Asks for the same fixed zoom and row that Record uses, so x and the data version pick the tile.
Load LoadTile(KVTRoadGraphV2TileDataCache& cache, int32_t x, int32_t dataVersion) {
  std::optional<Load> load;
  cache.loadTileForTileCoords(KVTTileCoords::initWithZoom(14, x, 5), dataVersion,
                              [&](bool found, std::optional<std::string> data,
                                  std::optional<std::string> versionID, uint32_t, int64_t time) {
                                load = Load{found, data.has_value() || versionID.has_value(), time};
                              });
  REQUIRE(cache.waitForQueueWithTimeout(10));
  REQUIRE(load);
  return *load;
}

// Stores one tile per step and compares the full list of trims so far. The steps fall at 0,
// 14,999, 15,000, 29,999 and 30,000 ms after creation, which puts a store just before and exactly
// on each interval's end.
TEST_CASE("a store trims the snaptile store to the size bound at most every 15 seconds") {
  Fixture f;
  // Taken before the cache is made; the clock stands still in between, so it equals the cache's
  // own starting point for the interval.
  const int64_t created = f.clock->currentTimeMillis();
  auto cache = f.MakeStarted(3);
  // 3 mebibytes, or 3,145,728 bytes: the size the cache should pass on, with the megabytes already
  // converted.
  const int64_t bound = 3 * 1'048'576;
  struct Step {
    int64_t advanceMs;
    std::vector<std::pair<int64_t, int64_t>> trims;
  };
  const Step steps[] = {
      {0, {}},
      {14'999, {}},  // the interval starts at creation
      {1, {{bound, created + 15'000}}},
      {14'999, {{bound, created + 15'000}}},
      {1, {{bound, created + 15'000}, {bound, created + 30'000}}},
  };
  int32_t x = 0;
  for (const Step& step : steps) {
    f.clock->advance(step.advanceMs);
    CAPTURE(f.clock->currentTimeMillis() - created);
    // A new x each time makes each store a new tile. The store must succeed whether or not a trim
    // was due.
    REQUIRE(Store(*cache, {Record(x++, 7, f.clock->currentTimeMillis())}));
    CHECK(f.manager->trims == step.trims);
  }
  // Every call into the store ran on the cache's own serial queue.
  CHECK(f.manager->queues == std::set<std::string>{"RoadGraphV2TileDataCacheQueue"});
}

// Covers a miss before the start, a hit from a cache that did not store the tile itself, and a
// miss on another data version.
TEST_CASE("a held tile is found with a validation time that never grows old") {
  Fixture f;
  auto unstarted = f.Make();
  CHECK(LoadTile(*unstarted, 1, 7).found == false);  // no manager yet: absent

  auto cache = f.MakeStarted();
  REQUIRE(Store(*cache, {Record(1, 7, f.clock->currentTimeMillis())}));
  CHECK(cache->hasMetadataForVersion(7));
  CHECK(cache->latestCachedRoadGraphV2DataVersion() == 7);

  // A later launch knows nothing of the store's versions until a load finds one.
  auto later = f.MakeStarted();
  // The store already holds version 7, but this cache has not touched it yet: starting does not
  // scan for versions.
  CHECK_FALSE(later->hasMetadataForVersion(7));
  const Load found = LoadTile(*later, 1, 7);
  CHECK(found.found);
  CHECK_FALSE(found.hasData);  // the bytes stay with the snapping component
  // Written out rather than taken from the constant, so a change to the constant's value fails
  // here.
  CHECK(found.validationTime == 0x3FFFFFFFFFFFFFFF);
  CHECK(later->hasMetadataForVersion(7));

  // Same tile, other version: the data version is part of the key, so this misses, and a miss must
  // not mark version 8 as available.
  const Load otherVersion = LoadTile(*later, 1, 8);
  CHECK_FALSE(otherVersion.found);
  CHECK(otherVersion.validationTime == -1);
  CHECK_FALSE(later->hasMetadataForVersion(8));
}

// Checks the expiration time handed to the store, then lets a year pass and starts a second cache
// over the same store to see whether the tile survives.
TEST_CASE("a stored tile expires by the type's period, and a type that never expires keeps it") {
  struct Case {
    const char* name;
    std::optional<int32_t> seconds;  // none: the server sent no expirations yet
    int64_t expirationAfterValidation;
    bool heldAfterAYear;
  };
  const Case cases[] = {
      {"no expirations yet", std::nullopt, 0, false},
      {"one minute", 60, 60'000, false},
      {"never expires", -1, std::numeric_limits<int64_t>::max(), true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A new fixture per case, so neither the tiles nor the expiration settings of one case reach
    // the next.
    Fixture f;
    if (c.seconds) f.parameters->setRoadGraphExpiration(*c.seconds);
    auto cache = f.MakeStarted();
    // Set one second before the current time, to show that expiry counts from validation and not
    // from storing: with a period of 60,000 ms the tile expires 59,000 ms from now.
    const int64_t validation = f.clock->currentTimeMillis() - 1000;
    REQUIRE(Store(*cache, {Record(1, 7, validation)}));
    const int64_t stored = f.manager->expirations.at({14, 1, 5, 7});
    // The never-expiring case is compared alone, because adding the validation time to the largest
    // 64-bit value would overflow.
    if (c.expirationAfterValidation == std::numeric_limits<int64_t>::max()) {
      CHECK(stored == c.expirationAfterValidation);
    } else {
      CHECK(stored == validation + c.expirationAfterValidation);
    }

    // The next launch's start drops what has expired by then.
    f.clock->advance(365LL * 24 * 3600 * 1000);
    auto next = f.MakeStarted();
    CHECK(LoadTile(*next, 1, 7).found == c.heldAfterAYear);
  }
}

// Separates the two sources of errors. A missing manager alone gives failure with no error, a
// provider error is passed on, and a failed expiry adds the store's own error.
TEST_CASE("a start reports the manager's and the expiry's failures") {
  struct Case {
    const char* name;
    bool manager;
    bool providerError;
    bool failExpiry;
    bool success;
    size_t errors;
  };
  const Case cases[] = {
      {"manager", true, false, false, true, 0},
      {"no manager", false, false, false, false, 0},
      {"no manager, with the provider's error", false, true, false, false, 1},
      {"expiry fails", true, false, true, false, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    if (!c.manager) f.provider->manager = nullptr;
    if (c.providerError) f.provider->error = Error("test.routing", 2);
    f.manager->failExpiry = c.failExpiry;
    // Opened before the start, so the message logged on the work queue is captured. Only the
    // failed expiry logs; a missing manager stays silent.
    platform::oslog::ScopedCapture log;
    auto cache = f.Make();
    CHECK(f.Start(cache) == std::make_pair(c.success, c.errors));
    const auto expected =
        c.failExpiry ? std::vector<std::string>{"KVTRoadGraphV2TileDataCache: failed to expire "
                                                "snaptiles, error: test.snaptiles error 1"}
                     : std::vector<std::string>{};
    CHECK(log.messages() == expected);
    // Without a manager, stores fail rather than vanish.
    CHECK(Store(*cache, {Record(1, 7, 0)}) == c.manager);
  }
}

// Covers partial failure, empty tiles and the single-tile call on one cache, so the later checks
// build on the versions stored earlier.
TEST_CASE("a failing record fails the store while the others are kept") {
  Fixture f;
  auto cache = f.MakeStarted();
  // Column 9 is refused by the fake, while other columns are accepted.
  f.manager->failingColumns = {9};
  platform::oslog::ScopedCapture log;
  const int64_t now = f.clock->currentTimeMillis();
  // The failing record comes first, so the second is kept only if the loop goes on after a
  // failure. The versions differ, 8 and 7, so the checks below can tell which record was counted.
  CHECK_FALSE(Store(*cache, {Record(9, 8, now), Record(1, 7, now)}));
  CHECK(LoadTile(*cache, 1, 7).found);
  CHECK(cache->latestCachedRoadGraphV2DataVersion() == 7);
  CHECK_FALSE(cache->hasMetadataForVersion(8));
  CHECK(log.messages() ==
        std::vector<std::string>{"KVTRoadGraphV2TileDataCache: failed to add road graph tile "
                                 "([14,9,5]) with error:\ntest.snaptiles error 1"});

  // An empty tile (the server has no road graph there) counts as stored without a call.
  const int adds = f.manager->adds;
  // Both forms of empty count: no data at all and a zero-length string. Were either passed on, the
  // fake would refuse it and the result would be false.
  CHECK(Store(*cache, {Record(2, 7, now, std::nullopt), Record(3, 7, now, "")}));
  CHECK(f.manager->adds == adds);

  // The single-tile store drops the version id and stores like the record path.
  std::optional<bool> stored;
  cache->storeTileCoords(KVTTileCoords::initWithZoom(14, 4, 5), now, 9, "v1", "graph",
                         [&](bool ok) { stored = ok; });
  REQUIRE(cache->waitForQueueWithTimeout(10));
  CHECK(stored == true);
  // Version 9 replaces 7, so the single-tile call updates the version records as well.
  CHECK(cache->latestCachedRoadGraphV2DataVersion() == 9);
}

// Calls each operation that does nothing and records its answer as text, then checks that the
// stored tile is still found.
TEST_CASE("deletions, checks and properties answer at once and leave the store alone") {
  Fixture f;
  auto cache = f.MakeStarted();
  REQUIRE(Store(*cache, {Record(1, 7, f.clock->currentTimeMillis())}));
  auto coords = KVTTileCoords::initWithZoom(14, 1, 5);

  std::vector<std::string> answers;
  // The callback queue is the global one by default, so several answers may run at the same time
  // and need a lock around the list.
  std::mutex mutex;
  auto note = [&](std::string answer) {
    std::lock_guard lock(mutex);
    answers.push_back(std::move(answer));
  };
  cache->deleteTileWithCoords(coords,
                              [&](bool ok) { note(ok ? "delete: true" : "delete: false"); });
  cache->deleteTileCoordsSet({coords}, [&](bool ok) { note(ok ? "set: true" : "set: false"); });
  cache->deleteTileDataCacheWithCompletionHandler([&] { note("cache"); });
  cache->deleteTileDataCachesExceptTypes({}, [&] { note("except"); });
  cache->checkTileCoordsSet(
      {coords}, [](const KVTTileCoords&, int64_t) { return true; },
      [&](bool passed, std::optional<KVTTileCoordsSet> missing) {
        note(!passed && !missing ? "check: false" : "check: other");
      });
  cache->setProperty(KVTCachePropertyValue(platform::foundation::Value("x")), "key",
                     [&](bool ok) { note(ok ? "property: true" : "property: false"); });
  cache->runWhenStarted([&] { note("started"); });
  REQUIRE(cache->waitForQueueWithTimeout(10));
  // The answers may arrive in any order, so they are sorted before comparing. The exact list also
  // proves that each completion ran once.
  std::sort(answers.begin(), answers.end());
  CHECK(answers == std::vector<std::string>{"cache", "check: false", "delete: false", "except",
                                            "property: true", "set: false", "started"});
  // The value set above is not kept, even though its completion reported true.
  CHECK_FALSE(cache->propertyForKey("key"));
  CHECK(LoadTile(*cache, 1, 7).found);
}

// Follows the reported version through three stages: the saved default before anything is stored,
// the cache's version after a store, and the default again once the cache is gone.
TEST_CASE("the client properties report the latest cached road-graph version") {
  Fixture f;
  auto defaults = std::make_shared<FakeVersionDefaults>();
  defaults->version = 5;  // what the previous launch had cached
  auto provider = KVTDRoadGraphV2TileClientPropertiesProvider::initWithUserDefaults(defaults);
  REQUIRE(provider);
  auto cache = f.MakeStarted();
  provider->setDataCache(cache);

  // Reads the properties afresh on each call, and the two format versions must stay the same
  // whichever source gives the epoch.
  auto check = [&](int32_t epoch) {
    auto properties = provider->roadGraphProperties();
    REQUIRE(properties);
    CHECK(properties->reroutileFormatVersion() == 18);
    CHECK(properties->snaptileFormatVersion() == 1);
    CHECK(properties->cachedEpoch() == epoch);
  };
  // The cache is started but has stored nothing, so its latest version is still 0 and the saved 5
  // is expected instead.
  check(5);
  CHECK(defaults->version == 5);

  REQUIRE(Store(*cache, {Record(1, 7, f.clock->currentTimeMillis())}));
  check(7);
  // The newer version has also reached the defaults, which is what lets the last check pass
  // without a cache.
  CHECK(defaults->version == 7);

  // The provider holds the cache weakly; without it the defaults answer. A finished block may
  // still be letting go of the cache on a worker thread for a moment.
  cache.reset();
  // Uses real time, because worker threads let go of their references regardless of the test
  // clock. The loop ends as soon as the weak reference is empty, and five seconds is only the
  // upper limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (provider->dataCache() != nullptr && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  CHECK(provider->dataCache() == nullptr);
  // Gives 7, not the original 5, because the defaults were updated while the cache was alive.
  check(7);
}

}  // namespace kvt_road_graph_v2_tile_data_cache_test
