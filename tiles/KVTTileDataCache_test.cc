/*
 * Runs the tile cache against a real SQLite store in a temporary directory and checks each result
 * twice where it matters: through the cache's own answers and through SQL on the file. A fixture
 * supplies the directory, a clock the test moves by hand, a recording logger and the store
 * descriptor; the helpers turn the asynchronous calls into synchronous ones by draining the
 * cache's queue before they return. A restart is played by dropping one cache and starting another
 * on the same descriptor. Process death, a full disk and a read-only file are played in child
 * processes, whose traces the parent then reads from the shared directory.
 */
#include "platform/coredata/persistent_store_coordinator.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/oslog/system_log.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTTileDataCacheImpl.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

namespace kvt_tile_data_cache_test {

using platform::coredata::Connection;
using platform::coredata::Statement;

constexpr uint32_t kType = 10;       // the base vector tile type's flags
constexpr uint32_t kOtherType = 15;  // labels only

// The y coordinate is fixed, so a tile in these tests is named by x alone, and two calls with the
// same x and zoom give the same index key.
KVTTileCoordsPtr Coords(int32_t x, int32_t zoom = 12) {
  return KVTTileCoords::initWithZoom(zoom, x, 7);
}

// The arguments of a load's completion. The defaults look like a miss, so a completion that did
// not run reads as not found.
struct Loaded {
  bool found = false;
  std::optional<std::string> data;
  std::optional<std::string> versionID;
  uint32_t options = 0;
  int64_t validationTime = 0;
};

struct Fixture {
  Fixture() { registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API, logger); }

  SRLScopedTestRegistry registry;
  std::shared_ptr<RecordingAnalyticsLogger> logger = std::make_shared<RecordingAnalyticsLogger>();
  // Has to be declared before `descriptor`, whose initializer calls Descriptor() and uses this
  // path. Members are destroyed in reverse order, so the descriptor is also let go before the
  // directory.
  kvt_testing::TempDirectory dir;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTCacheStorageDescriptorImpl> descriptor = Descriptor();

  // Each call gives a separate descriptor for the same store name and directory, which is how a
  // test gets a second, independent writer on one file. The model is copied over an existing copy
  // because the function may run more than once per fixture.
  std::shared_ptr<KVTCacheStorageDescriptorImpl> Descriptor() {
    const std::filesystem::path bundle = dir.path() / "Model.bundle";
    std::filesystem::create_directories(bundle);
    std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd",
                               std::filesystem::copy_options::overwrite_existing);
    return KVTCacheStorageDescriptorImpl::initWithName(
        "Tiles", platform::foundation::Bundle::bundleWithPath(bundle), std::nullopt, dir.path());
  }

  // Builds a cache without starting it, for tests that have to act before the index is loaded,
  // such as reserving coordinates or setting a property. The byte bound is 0, so `maxCount` is the
  // one bound in force.
  std::shared_ptr<KVTTileDataCacheImpl> Make(uint64_t maxCount, uint32_t type = kType,
                                             std::shared_ptr<KVTCacheStorageDescriptorImpl> d = nullptr) {
    auto cache = KVTTileDataCacheImpl::initWithCacheStorageDescriptor(d ? d : descriptor, type,
                                                                      maxCount, 0, clock, nullptr);
    cache->setCallbackQueue(platform::dispatch::Queue::createSerial("tile cache test callbacks"));
    return cache;
  }

  std::shared_ptr<KVTTileDataCacheImpl> Start(uint64_t maxCount, uint32_t type = kType) {
    auto cache = Make(maxCount, type);
    bool started = false;
    // The completion writes to a local on another thread, so the wait must finish before `started`
    // is read or goes out of scope. Completions run inside the cache's dispatch group, which is
    // what the wait drains.
    cache->startWithCompletionHandler([&](bool ok) { started = ok; });
    REQUIRE(cache->waitForQueueWithTimeout(30));
    REQUIRE(started);
    return cache;
  }

  // Asks the store directly, past the cache's in-memory index, so it sees what has been saved and
  // not what is pending. A count query gives one row even for an empty table, so -1 means that the
  // query itself failed.
  int64_t Count(const std::string& sql) {
    int64_t n = -1;
    descriptor->cacheStorage()->persistentStoreCoordinator()->perform([&](Connection& c) {
      Statement s = c.prepare(sql);
      if (s.step()) n = s.columnInt64(0);
      return true;
    });
    return n;
  }
};

bool Store(KVTTileDataCache& cache, std::vector<KVTCacheableTileDataPtr> records) {
  // -1 stands for a completion that has not run. It yields false like a refused store, so a true
  // result proves both that the completion ran and that it reported success.
  std::atomic<int> result{-1};
  cache.storeCacheableTileDatas(std::move(records), [&](bool ok) { result = ok; });
  REQUIRE(cache.waitForQueueWithTimeout(30));
  return result == 1;
}

// Stores one tile. A version id decides where the bytes go: with a non-empty one they are saved in
// the proto blob table, without one in the plain blob table.
bool Store(KVTTileDataCache& cache, int32_t x, std::optional<std::string> data,
           std::optional<std::string> versionID = std::nullopt, int64_t validationTime = 1000) {
  return Store(cache, {KVTCacheableTileData::cacheableDataWithCoords(
                          Coords(x), validationTime, 0, std::move(versionID), std::move(data))});
}

Loaded Load(KVTTileDataCache& cache, KVTTileCoordsPtr coords) {
  Loaded loaded;
  // The completion captures `loaded` by reference from the callback queue; the wait below keeps
  // that reference valid and makes the result complete before it is returned.
  cache.loadTileForTileCoords(coords, 0, [&](bool found, auto data, auto versionID,
                                             uint32_t options, int64_t validationTime) {
    loaded = {found, std::move(data), std::move(versionID), options, validationTime};
  });
  REQUIRE(cache.waitForQueueWithTimeout(30));
  return loaded;
}

// Returns standard output and ignores the exit status. A command that cannot run gives an empty or
// short string, which then fails the caller's comparison.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

TEST_CASE("stored tiles load back after a restart, from a store sqlite3 reads") {
  Fixture f;
  {
    auto cache = f.Start(0);
    CHECK(Store(*cache, 1, "plain bytes", std::nullopt, 1111));
    CHECK(Store(*cache, 2, "record bytes", "v2", 2222));
    CHECK(cache->count() == 2);
    // "plain bytes" is 11 bytes and "record bytes" is 12, so the cache holds 23; the coordinates
    // and the version id do not count.
    CHECK(cache->cacheSize() == 23);
  }
  // The first cache is gone by now, so its successor can know the two tiles only from the rows in
  // the store. It reports the same 23 bytes when it starts.
  auto cache = f.Start(0);
  CHECK(f.logger->entries().back() ==
        RecordingAnalyticsLogger::Entry{"DiskCacheSizeOnStartup", kType, 23, 0, false});
  const Loaded plain = Load(*cache, Coords(1));
  CHECK(plain.found);
  CHECK(plain.data == "plain bytes");
  CHECK_FALSE(plain.versionID.has_value());
  CHECK(plain.options == 23);
  CHECK(plain.validationTime == 1111);
  const Loaded versioned = Load(*cache, Coords(2));
  CHECK(versioned.data == "record bytes");
  CHECK(versioned.versionID == "v2");
  CHECK(versioned.validationTime == 2222);
  const Loaded missing = Load(*cache, Coords(3));
  CHECK_FALSE(missing.found);
  // An ordinary miss answers -1. Coordinates the cache does not accept answer 0 instead, as the
  // test of indoor coordinates below shows.
  CHECK(missing.validationTime == -1);
  // Two of the three lookups above hit: 2 / (2 + 1).
  CHECK(cache->hitRatio() == doctest::Approx(2.0 / 3.0));
  CHECK(cache->name() == "TT10");
  CHECK(cache->description().find(": TT10 2 tiles") != std::string::npos);

  const std::string file = (f.dir.path() / "KVTCacheStorage-Tiles" / "Tiles.sqlite").string();
  // Reads the file with a separate program while the cache still has it open. Two tile rows are
  // expected but one row in each blob table, since the tile with a version id keeps its bytes
  // apart from the plain one.
  CHECK(Shell("sqlite3 '" + file +
              "' 'PRAGMA journal_mode; PRAGMA integrity_check; "
              "SELECT count(*) FROM KVTCachedTile; SELECT count(*) FROM KVTCachedTileBlob; "
              "SELECT count(*) FROM KVTCachedTileProtoBlob;'") == "wal\nok\n2\n1\n1\n");
}

TEST_CASE("a cache of 3 ejects the least recently used unreserved tile") {
  Fixture f;
  auto cache = f.Start(3);
  for (int32_t x = 1; x <= 3; ++x) {
    REQUIRE(Store(*cache, x, "t" + std::to_string(x)));
    // Gives each tile its own touch time, so the order of use is unambiguous.
    f.clock->advance(1);
  }
  // The order, most recent first, goes from 3, 2, 1 to 1, 3, 2. Storing tile 4 makes four entries
  // against a bound of three, and the last one, tile 2, leaves.
  cache->touchTileForTileCoords(Coords(1));  // 2 is now the least recent
  CHECK(Store(*cache, 4, "t4"));
  CHECK(cache->ejectCounter() == 1);
  CHECK_FALSE(Load(*cache, Coords(2)).found);
  for (int32_t x : {1, 3, 4}) CHECK(Load(*cache, Coords(x)).found);
  // The ejection has to reach the file too; an index that merely forgot tile 2 would leave four
  // rows here.
  CHECK(f.Count("SELECT count(*) FROM KVTCachedTile") == 3);

  // With every older tile reserved, the tile just stored is the one that goes.
  int client = 0;
  // The address of `client` serves as the identity of the reservation; the same pointer must be
  // given to cancel it.
  cache->reserveTileCoordsSet({Coords(1), Coords(3), Coords(4)}, &client);
  // The store reports success although the tile does not stay: with 1, 3 and 4 reserved, tile 5 is
  // the one entry that may be ejected to get back to three.
  CHECK(Store(*cache, 5, "t5"));
  CHECK(cache->ejectCounter() == 2);
  CHECK_FALSE(Load(*cache, Coords(5)).found);
  cache->cancelReservationForClient(&client);
  CHECK(Store(*cache, 5, "t5"));
  CHECK(Load(*cache, Coords(5)).found);
  CHECK(cache->count() == 3);
}

TEST_CASE("a restart keeps the most recently used tiles within the bounds, and reserved ones") {
  Fixture f;
  {
    auto cache = f.Start(0);
    for (int32_t x = 1; x <= 6; ++x) {
      // Tile x is x bytes long, so the total size later tells which tiles survived and not just
      // how many.
      REQUIRE(Store(*cache, x, std::string(static_cast<size_t>(x), 'b')));
      f.clock->advance(10);
    }
  }
  auto cache = f.Make(3);
  int client = 0;
  // The reservation must be queued ahead of the start. The index load deletes rows that do not fit
  // the bounds, and tile 1, the least recently used, would be among them.
  cache->reserveTileCoordsSet({Coords(1)}, &client);  // before the start
  bool started = false;
  cache->startWithCompletionHandler([&](bool ok) { started = ok; });
  REQUIRE(cache->waitForQueueWithTimeout(30));
  REQUIRE(started);
  // The bound of 3 admits tiles 6, 5 and 4; the reserved tile 1 is kept on top of it, so the count
  // may exceed the bound by the reservations.
  CHECK(cache->count() == 4);
  CHECK(cache->cacheSize() == 1 + 4 + 5 + 6);
  for (int32_t x : {1, 4, 5, 6}) CHECK(Load(*cache, Coords(x)).found);
  for (int32_t x : {2, 3}) CHECK_FALSE(Load(*cache, Coords(x)).found);
  CHECK(f.Count("SELECT count(*) FROM KVTCachedTile") == 4);
  // The blobs must go with their rows. A save's delete statement for a tile names only the tile
  // table, so this count checks that no bytes are left behind for tiles 2 and 3.
  CHECK(f.Count("SELECT count(*) FROM KVTCachedTileBlob") == 4);
}

TEST_CASE("markers, version switches and uncacheable coordinates") {
  // One store at the same coordinates. With `marker` set an empty record is stored and `data` and
  // `versionID` are ignored; `stored` is the answer the cache should give.
  struct Step {
    bool marker;
    std::optional<std::string> data;
    std::optional<std::string> versionID;
    bool stored;
  };
  // A sequence of stores and the state expected after the last one, both as a load sees it and as
  // the tables hold it. A `size` of -1 stands for no row at all, which differs from 0, the size of
  // a marker's row.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool found;
    std::optional<std::string> data;
    std::optional<std::string> versionID;
    int64_t plainBlobs;
    int64_t protoBlobs;
    int64_t size;
  };
  const Case cases[] = {
      {"a marker over a tile empties it", {{false, "abc", "v", true}, {true, {}, {}, true}},
       true, std::nullopt, std::nullopt, 0, 0, 0},
      {"a versioned tile replaces a plain one", {{false, "abc", {}, true}, {false, "rec", "v1", true}},
       true, "rec", "v1", 0, 1, 3},
      {"a plain tile replaces a versioned one", {{false, "rec", "v1", true}, {false, "abcd", {}, true}},
       true, "abcd", std::nullopt, 1, 0, 4},
      {"a versioned update keeps its row", {{false, "rec", "v1", true}, {false, "rec22", "v2", true}},
       true, "rec22", "v2", 0, 1, 5},
      {"a new versioned tile without bytes is refused", {{false, {}, "v1", false}},
       false, std::nullopt, std::nullopt, 0, 0, -1},
      {"a new marker", {{true, {}, {}, true}}, true, std::nullopt, std::nullopt, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // A fresh store for each case, so that the table counts below cover this case's tile and
    // nothing else.
    Fixture f;
    auto cache = f.Start(0);
    for (const Step& step : c.steps) {
      auto record = step.marker
                        ? KVTCacheableTileData::emptyCacheableDataWithCoords(Coords(1), 5)
                        : KVTCacheableTileData::cacheableDataWithCoords(Coords(1), 5, 0,
                                                                        step.versionID, step.data);
      CHECK(Store(*cache, {record}) == step.stored);
    }
    const Loaded loaded = Load(*cache, Coords(1));
    CHECK(loaded.found == c.found);
    CHECK(loaded.data == c.data);
    CHECK(loaded.versionID == c.versionID);
    // One row is expected however many steps ran: a later store at the same coordinates changes
    // the existing row and does not add a second.
    CHECK(f.Count("SELECT count(*) FROM KVTCachedTile") == (c.size < 0 ? 0 : 1));
    // When a tile changes between plain and versioned, its old bytes must leave their table as the
    // new ones enter the other. For "abc" followed by "rec" with "v1", that means 0 plain blobs
    // and 1 proto blob.
    CHECK(f.Count("SELECT count(*) FROM KVTCachedTileBlob") == c.plainBlobs);
    CHECK(f.Count("SELECT count(*) FROM KVTCachedTileProtoBlob") == c.protoBlobs);
    // The sum over no rows is null, which coalesce turns into -1; a marker's row gives 0.
    CHECK(f.Count("SELECT coalesce(sum(size), -1) FROM KVTCachedTile") == c.size);
  }

  Fixture f;
  auto cache = f.Start(0);
  // Same zoom, x and y as Coords(1) but with a request parameter. The index key leaves parameters
  // out, so if the cache accepted these coordinates the indoor tile and the plain tile would share
  // one entry.
  auto indoor = Coords(1)->coordsWithRequestParams(
      KVTTileRequestParams{{kKVTMapTileServiceCoordsIndoorLevelID, "0x1:0x2"}});
  CHECK_FALSE(Store(*cache, {KVTCacheableTileData::cacheableDataWithCoords(indoor, 5, 0,
                                                                           std::nullopt, "x")}));
  CHECK(Store(*cache, 1, "plain"));
  // The plain tile is in the cache under the same zoom, x and y, yet it must not be handed out for
  // the indoor request.
  const Loaded loaded = Load(*cache, indoor);
  CHECK_FALSE(loaded.found);
  CHECK(loaded.validationTime == 0);
}

TEST_CASE("a negative validation time is reported and stored as 0") {
  platform::oslog::ScopedCapture log;
  auto record = KVTCacheableTileData::cacheableDataWithCoords(Coords(1), -5, 0, std::nullopt, "x");
  CHECK(record->validationTime() == 0);
  // A valid time passes unchanged and adds no message, so the single message required below
  // belongs to the -5.
  CHECK(KVTCacheableTileData::emptyCacheableDataWithCoords(Coords(1), 7)->validationTime() == 7);
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("Bad validationTime: -5") != std::string::npos,
                log.messages());
}

TEST_CASE("expiry removes only tiles without version id older than the period") {
  Fixture f;
  auto cache = f.Start(0);
  const int64_t now = f.clock->currentTimeMillis();
  REQUIRE(Store(*cache, 1, "old plain", std::nullopt, now - 5000));
  REQUIRE(Store(*cache, 2, "old record", "v", now - 5000));
  REQUIRE(Store(*cache, 3, "new plain", std::nullopt, now - 100));
  // The clock stands still, so the ages are 5000, 5000 and 100 against a period of 1000. Tiles 1
  // and 2 are both too old, but tile 2 has a version id and is exempt while the cache runs.
  cache->setExpirationPeriodMS(1000);
  CHECK_FALSE(Load(*cache, Coords(1)).found);
  CHECK(Load(*cache, Coords(2)).found);
  CHECK(Load(*cache, Coords(3)).found);
  CHECK(f.Count("SELECT count(*) FROM KVTCachedTile") == 2);

  // Tile 3 is now 2100 old. With expiry off it is still found; as soon as the period is 1000 again
  // it goes, which leaves tile 2 alone in the index.
  f.clock->advance(2000);
  cache->setExpirationPeriodMS(-1);  // off: nothing expires any more
  CHECK(Load(*cache, Coords(3)).found);
  cache->setExpirationPeriodMS(1000);
  CHECK_FALSE(Load(*cache, Coords(3)).found);
  CHECK(cache->count() == 1);

  // A restart drops every row older than the period, with version id or not.
  cache->setExpirationPeriodMS(-1);
  REQUIRE(Store(*cache, 4, "stale", std::nullopt, f.clock->currentTimeMillis() - 3000));
  REQUIRE(Store(*cache, 5, "fresh", std::nullopt, f.clock->currentTimeMillis()));
  cache.reset();
  auto again = f.Make(0);
  // Set before the start, because the index load itself applies the period. Tiles 2 and 4 are
  // dropped there and tile 5 remains.
  again->setExpirationPeriodMS(1000);
  again->startWithCompletionHandler(nullptr);
  CHECK(again->count() == 1);
  CHECK(Load(*again, Coords(5)).found);
  CHECK(f.Count("SELECT count(*) FROM KVTCachedTile") == 1);
}

TEST_CASE("a load queued before a whole-cache deletion and run after the request misses") {
  Fixture f;
  auto cache = f.Start(0);
  REQUIRE(Store(*cache, 1, "bytes"));
  // `hold` keeps the work queue occupied and `holding` reports that it is. The load and the
  // deletion are issued only after that, so both are certain to be waiting in the queue, the load
  // in front.
  std::atomic<bool> hold{true};
  std::atomic<bool> holding{false};
  std::thread blocker([&] {
    cache->blockWorkQueueWhile([&] {
      holding = true;
      return hold.load();
    });
  });
  while (!holding) std::this_thread::yield();
  // Starts as true, so the check fails if the completion does not run as well as when the load
  // hits.
  std::atomic<bool> found{true};
  cache->loadTileForTileCoords(Coords(1), 0, [&](bool hit, auto...) { found = hit; });
  bool deleted = false;
  // The load runs first and the row is still there at that moment. It has to miss all the same,
  // because the deletion had already been requested when the load came to run.
  cache->deleteTileDataCacheWithCompletionHandler([&] { deleted = true; });
  hold = false;
  blocker.join();
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK_FALSE(found);
  CHECK(deleted);
  CHECK(cache->count() == 0);
  CHECK(f.Count("SELECT count(*) FROM KVTCachedTile") == 0);
}

TEST_CASE("bulk deletions are saved 250 rows at a time, and leave other types alone") {
  Fixture f;
  auto cache = f.Start(0);
  std::vector<KVTCacheableTileDataPtr> records;
  for (int32_t x = 0; x < 600; ++x) {
    // Rows get their ids in the order in which a save visits its set of changed rows, which is not
    // the order of x. The test therefore counts by id and makes no claim about which tile has
    // which id.
    records.push_back(KVTCacheableTileData::cacheableDataWithCoords(Coords(x), 1, 0, std::nullopt, "b"));
  }
  REQUIRE(Store(*cache, records));
  auto other = f.Start(0, kOtherType);
  REQUIRE(Store(*other, 1, "other"));

  // Deleting the 300th row fails, and with it the save of its batch: the first 250 are gone,
  // the rest stay.
  f.descriptor->cacheStorage()->persistentStoreCoordinator()->perform([](Connection& c) {
    // A TEMP trigger exists only on the connection that created it, so it is made through the
    // descriptor that the cache also uses. The abort makes the delete statement fail, and the
    // transaction around it is rolled back.
    return c.execute(
        "CREATE TEMP TRIGGER stop_at_300 BEFORE DELETE ON KVTCachedTile WHEN old.id = 300 "
        "BEGIN SELECT RAISE(ABORT, 'stop'); END");
  });
  bool done = false;
  cache->deleteTileDataCacheWithCompletionHandler([&] { done = true; });
  REQUIRE(cache->waitForQueueWithTimeout(30));
  // The completion carries no result: it runs even though part of the deletion could not be saved.
  CHECK(done);
  // Ids 1 to 250 go in the first save. The next batch contains id 300 and is rolled back as a
  // whole; its rows stay queued, so every later save includes 300 again and fails too. That leaves
  // 600 - 250 = 350 rows, starting at 251.
  CHECK(f.Count("SELECT count(*) FROM KVTCachedTile WHERE type = 10") == 350);
  CHECK(f.Count("SELECT min(id) FROM KVTCachedTile WHERE type = 10") == 251);
  f.descriptor->cacheStorage()->persistentStoreCoordinator()->perform(
      [](Connection& c) { return c.execute("DROP TRIGGER stop_at_300"); });

  // The other type's cache clears every type but its own.
  other->deleteTileDataCachesExceptTypes({kOtherType}, [&] {});
  REQUIRE(other->waitForQueueWithTimeout(30));
  CHECK(f.Count("SELECT count(*) FROM KVTCachedTile WHERE type = 10") == 0);
  CHECK(Load(*other, Coords(1)).found);
}

TEST_CASE("a property set before the start wins over the stored one; properties survive") {
  Fixture f;
  {
    auto cache = f.Start(0);
    bool saved = false;
    // Both properties are written to the store here; the second cache below must find them there.
    cache->setProperty(platform::foundation::Value("stored"), "A", [&](bool ok) { saved = ok; });
    cache->setProperty(platform::foundation::Value(int64_t{7}), "B");
    REQUIRE(cache->waitForQueueWithTimeout(30));
    CHECK(saved);
  }
  auto cache = f.Make(0);
  // Visible at once, though there is no store yet. The start then reads "stored" for the same name
  // and must not put it over this newer value.
  cache->setProperty(platform::foundation::Value("early"), "A");
  CHECK(std::get<platform::foundation::Value>(*cache->propertyForKey("A")) ==
        platform::foundation::Value("early"));
  cache->startWithCompletionHandler(nullptr);
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK(std::get<platform::foundation::Value>(*cache->propertyForKey("A")) ==
        platform::foundation::Value("early"));
  // B was not set before the start, so its value comes from the file with its integer type intact.
  CHECK(std::get<platform::foundation::Value>(*cache->propertyForKey("B")) ==
        platform::foundation::Value(int64_t{7}));
  cache->setProperty(std::nullopt, "B");
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK_FALSE(cache->propertyForKey("B").has_value());
  // Just A is left. Its early value must have replaced the stored row, since a second row for the
  // same name would make the count 2.
  CHECK(f.Count("SELECT count(*) FROM KVTCacheProperty") == 1);
}

TEST_CASE("invalidating epochs lowers the major epoch of every stored record") {
  Fixture f;
  auto cache = f.Start(0);
  auto record = KVTCCachedTile::create();
  record->tileMetadata()->setMajorEpoch(5);
  record->setWireTile(std::string("wire"));
  // The version id marks the bytes as a record with metadata. The second tile has none and must
  // come through the invalidation byte for byte.
  REQUIRE(Store(*cache, 1, std::string(record->data()->view()), "v"));
  REQUIRE(Store(*cache, 2, "plain"));
  bool done = false;
  cache->invalidateTileEpochsInCachesWithCompletionHandler([&] { done = true; });
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK(done);
  const Loaded loaded = Load(*cache, Coords(1));
  std::optional<platform::foundation::Error> error;
  auto back = KVTCCachedTile::parseFromData(*loaded.data, &error);
  REQUIRE(back);
  // The stored epoch goes from 5 to 4, and the change is read back through a normal load.
  CHECK(back->tileMetadata()->majorEpoch() == 4);
  CHECK(Load(*cache, Coords(2)).data == "plain");
}

TEST_CASE("without a store every operation fails quietly and nothing is written") {
  kvt_testing::TempDirectory dir;
  // The bundle holds no model, so the store cannot be opened. The cache also gets no clock, which
  // its factory permits.
  std::filesystem::create_directories(dir.path() / "Empty.bundle");
  auto descriptor = KVTCacheStorageDescriptorImpl::initWithName(
      "Tiles", platform::foundation::Bundle::bundleWithPath(dir.path() / "Empty.bundle"),
      std::nullopt, dir.path());
  auto cache = KVTTileDataCacheImpl::initWithCacheStorageDescriptor(descriptor, kType, 0, 0,
                                                                    nullptr, nullptr);
  platform::oslog::ScopedCapture log;
  // Starts as true, so that only a completion reporting failure can turn it false.
  bool started = true;
  cache->startWithCompletionHandler([&](bool ok) { started = ok; });
  CHECK_FALSE(Store(*cache, 1, "x"));
  CHECK_FALSE(Load(*cache, Coords(1)).found);
  // This completion has no success flag, so what counts is that it runs even without a store; a
  // caller waiting for it would otherwise hang.
  bool epochs = false;
  cache->invalidateTileEpochsInCachesWithCompletionHandler([&] { epochs = true; });
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK_FALSE(started);
  CHECK(epochs);
  REQUIRE_FALSE_MESSAGE(log.messages().empty(), log.messages());
  CHECK_MESSAGE(log.messages()[0].find("Expected non-nil NSPersistentStoreCoordinator") !=
                    std::string::npos,
                log.messages());
  // A failed start must not leave an empty store directory behind.
  CHECK_FALSE(std::filesystem::exists(descriptor->persistentStoreDirectory()));
}

TEST_CASE("a fetch that fails says which tiles it asked for") {
  Fixture f;
  // The temporary cache is there to create the file and its tables, which the ALTER below needs.
  f.Start(0);
  // A store whose tile table lost a column the index reads opens, but its fetch fails.
  REQUIRE(f.descriptor->cacheStorage()->persistentStoreCoordinator()->perform([](Connection& c) {
    return c.execute("ALTER TABLE KVTCachedTile RENAME COLUMN touched TO gone");
  }));
  // The capture must be in place before the start, since the index fetch runs as part of it.
  platform::oslog::ScopedCapture log;
  auto cache = f.Make(0);
  cache->startWithCompletionHandler([](bool) {});
  REQUIRE(cache->waitForQueueWithTimeout(30));
  const auto messages = log.messages();
  // Exactly one report is expected, and it has to name the predicate with the tile type, not just
  // say that a fetch failed.
  CHECK_MESSAGE(std::count_if(messages.begin(), messages.end(),
                              [](const std::string& m) {
                                return m.find("Core Data fetch failed: tiles type == 10") !=
                                       std::string::npos;
                              }) == 1,
                messages);
}

TEST_CASE("two caches writing one store file at once keep every save, and a row one deletes is "
          "dropped by the other") {
  Fixture f;
  // Two descriptors: two connections to the one file, as two processes would have.
  auto second = f.Descriptor();
  auto a = f.Make(0, kType);
  auto b = f.Make(0, kType, second);
  a->startWithCompletionHandler(nullptr);
  b->startWithCompletionHandler(nullptr);
  REQUIRE(a->waitForQueueWithTimeout(30));
  REQUIRE(b->waitForQueueWithTimeout(30));
  std::atomic<int> failures{0};
  // The two writers use separate ranges, x from 0 to 99 and from 1000 to 1099, so each tile has
  // one writer and the file should end up with 200 rows.
  auto write = [&](KVTTileDataCacheImpl* cache, int32_t first) {
    for (int32_t x = first; x < first + 100; ++x) {
      if (!Store(*cache, x, "bytes of " + std::to_string(x))) ++failures;
    }
  };
  std::thread ta(write, a.get(), 0);
  std::thread tb(write, b.get(), 1000);
  ta.join();
  tb.join();
  CHECK(failures == 0);
  // Neither `a` nor `b` has the other's tiles in its index, so it takes a newly started cache to
  // count what both have saved.
  auto reader = f.Start(0, kType);
  CHECK(reader->count() == 200);

  // Another writer clears type 10; the next save of `a` that touches its rows drops them. The
  // file gives the freed ids to new rows, so a's old ids now name other tiles.
  auto clearer = f.Start(0, kOtherType);
  clearer->deleteTileDataCachesExceptTypes({kOtherType}, nullptr);
  REQUIRE(clearer->waitForQueueWithTimeout(30));
  // Marks row 5 as changed without saving it; the store of tile 6 below carries the touch along.
  a->touchTileForTileCoords(Coords(5));
  CHECK(Store(*a, 6, "rewritten"));  // the bytes come with the save: written again
  // Both updates find no row. Tile 6 brings its bytes and is inserted again, while tile 5 has only
  // a touch and is dropped: 100 - 1 = 99. The other 98 entries stay in the index although their
  // rows are gone, because this save did not touch them.
  CHECK(a->count() == 99);
  CHECK_FALSE(Load(*a, Coords(5)).found);
  CHECK(Load(*a, Coords(6)).data == "rewritten");
  // Tile 6 is the single row in the file; the save must not bring back rows that another writer
  // deleted.
  CHECK(f.Count("SELECT count(*) FROM KVTCachedTile") == 1);
}

constexpr char kKilledWriterTest[] = "a writer killed in the middle of its saves leaves whole saves";
// The environment variable through which the parent tells the child which directory to write to.
constexpr char kKilledWriterDir[] = "KVT_TILE_DATA_CACHE_TEST_DIR";
constexpr int kRecordsPerSave = 10;
constexpr int kSavesBeforeKill = 20;

TEST_CASE(kKilledWriterTest) {
  Fixture f;
  // The fresh run reaches this point too: it keeps the parent's directory.
  if (std::getenv(kKilledWriterDir) == nullptr) ::setenv(kKilledWriterDir, f.dir.path().c_str(), 1);
  const auto child = kvt_testing::RunInNewProcess(
      kKilledWriterTest,
      [] {
        // The child's fixture has a temporary directory of its own, so the descriptor is replaced
        // by one that takes its model from there but puts the store in the parent's directory.
        Fixture own;
        own.descriptor = KVTCacheStorageDescriptorImpl::initWithName(
            "Tiles", own.descriptor->modelBundle(), std::nullopt, std::getenv(kKilledWriterDir));
        auto cache = own.Start(0);
        const auto records = [](int32_t save) {
          std::vector<KVTCacheableTileDataPtr> batch;
          for (int32_t i = 0; i < kRecordsPerSave; ++i) {
            // Save n covers x from 10n to 10n + 9, so no two saves share a tile and each adds
            // exactly ten rows. Ten tiles of 4000 bytes make each save write about 40 KB.
            batch.push_back(KVTCacheableTileData::cacheableDataWithCoords(
                Coords(save * kRecordsPerSave + i), 1, 0, std::nullopt, std::string(4000, 'k')));
          }
          return batch;
        };
        // Each of these stores waits for its completion, so 200 rows are certainly saved before
        // the kill is armed.
        for (int32_t save = 0; save < kSavesBeforeKill; ++save) Store(*cache, records(save));
        // The first completion kills the process while the work queue runs the next saves.
        cache->storeCacheableTileDatas(records(kSavesBeforeKill),
                                       [](bool) { ::kill(::getpid(), SIGKILL); });
        for (int32_t save = kSavesBeforeKill + 1; save < kSavesBeforeKill + 50; ++save) {
          cache->storeCacheableTileDatas(records(save), nullptr);
        }
        // Keeps the child alive until the signal arrives. Should it not come, the child ends
        // normally and the parent's check of the signal fails.
        cache->waitForQueueWithTimeout(60);
      },
      120);
  ::unsetenv(kKilledWriterDir);
  CHECK(child.signal == SIGKILL);
  const int64_t rows = f.Count("SELECT count(*) FROM KVTCachedTile");
  // Where the kill lands varies from run to run, so the exact count is not fixed. It is at least
  // 20 * 10 = 200, and a remainder by ten would mean that part of a save got into the file.
  CHECK(rows >= kSavesBeforeKill * kRecordsPerSave);
  CHECK(rows % kRecordsPerSave == 0);
  // A row and its bytes belong to one transaction, so a row without a blob would be a save torn in
  // two.
  CHECK(f.Count("SELECT count(*) FROM KVTCachedTile WHERE id NOT IN "
                "(SELECT tile FROM KVTCachedTileBlob)") == 0);
  CHECK(f.Count("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'") == 0);
  auto cache = f.Start(0);
  CHECK(cache->count() == static_cast<uint64_t>(rows));
}

// The helper's "key=value" words.
std::map<std::string, int64_t> Figures(const std::string& out) {
  std::map<std::string, int64_t> figures;
  std::istringstream words(out);
  std::string word;
  while (words >> word) {
    const size_t equals = word.find('=');
    // Words without "=" are skipped. Callers read the figures with at(), so one the helper did not
    // print raises an exception and does not pass as 0.
    if (equals != std::string::npos)
      figures[word.substr(0, equals)] = std::stoll(word.substr(equals + 1));
  }
  return figures;
}

// Every failed save drops the bytes it could not write, so memory does not grow with the saves
// a full disk refuses; 4 MB leaves room for the allocator and SQLite's page cache, where keeping
// the bytes would add 16 KB a save (22 MB over these saves).
constexpr int64_t kUnsavedGrowthBoundKB = 4096;
constexpr int kDiskSaves = 1500;

TEST_CASE(
    "a full disk fails saves without holding their bytes, and saves succeed once it has room") {
  Fixture f;
  const std::string bundle = (f.dir.path() / "Model.bundle").string();
  // 4 MB of file: the store fills after a couple of hundred 16 KB tiles.
  const kvt_testing::ChildResult r =
      kvt_testing::RunProgram({KVT_CACHE_STORE_HELPER, "full-disk", f.dir.path().string(), bundle,
                               std::to_string(4 << 20), std::to_string(kDiskSaves)});
  INFO(r.err);
  REQUIRE(r.exited);
  REQUIRE(r.exit_code == 0);
  const auto figures = Figures(r.out);
  CAPTURE(r.out);
  // 4 MB holds at most 256 tiles of 16 KB, so well over 1200 of the 1500 saves should fail. Half
  // is a loose bound that still proves the disk was full for most of the run.
  CHECK(figures.at("failed") > kDiskSaves / 2);
  CHECK(figures.at("memory_growth_kb") < kUnsavedGrowthBoundKB);
  // The same cache must recover without a restart once there is room.
  CHECK(figures.at("after") == 1);
  // Nothing the store holds lacks its bytes, and the save made after the disk had room is there.
  auto cache = f.Start(0);
  CHECK(f.Count("SELECT count(*) FROM KVTCachedTile WHERE id NOT IN "
                "(SELECT tile FROM KVTCachedTileBlob)") == 0);
  CHECK(Load(*cache, KVTTileCoords::initWithZoom(14, kDiskSaves, 3)).found);
}

TEST_CASE("a read-only store is refused, kept as it is, and saves fail without growing memory") {
  Fixture f;
  {
    auto cache = f.Start(0);
    for (int32_t x = 0; x < 3; ++x) REQUIRE(Store(*cache, x, "kept " + std::to_string(x)));
  }
  // Lets go of the fixture's descriptor before the file changes owner and mode; a new one is made
  // once the file is writable again.
  f.descriptor.reset();
  const std::filesystem::path file =
      KVTCacheStorageDescriptorImpl::persistentStoreDirectoryWithName("Tiles", f.dir.path()) /
      "Tiles.sqlite";
  namespace fs = std::filesystem;
  // A root helper runs as "nobody": the directories are its own (it may wipe what it likes
  // there), the store file is not (it may only read it).
  const bool root = ::geteuid() == 0;
  if (root) {
    for (const auto& entry : fs::recursive_directory_iterator(f.dir.path())) {
      REQUIRE(::chown(entry.path().c_str(), 65534, 65534) == 0);
    }
    REQUIRE(::chown(f.dir.path().c_str(), 65534, 65534) == 0);
    // Has to follow the loop, which has just given this file away with the rest. As its owner the
    // helper could make the file writable again.
    REQUIRE(::chown(file.c_str(), 0, 0) == 0);
    fs::permissions(f.dir.path(), fs::perms::owner_all | fs::perms::others_exec,
                    fs::perm_options::add);
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  const std::string bundle = (f.dir.path() / "Model.bundle").string();
  const kvt_testing::ChildResult r =
      kvt_testing::RunProgram({KVT_CACHE_STORE_HELPER, "read-only", f.dir.path().string(), bundle,
                               std::to_string(kDiskSaves)});
  INFO(r.err);
  REQUIRE(r.exited);
  REQUIRE(r.exit_code == 0);
  const auto figures = Figures(r.out);
  CAPTURE(r.out);
  // The start reports failure, so there is no store and each of the 1500 saves answers false.
  CHECK(figures.at("started") == 0);
  CHECK(figures.at("failed") == kDiskSaves);
  CHECK(figures.at("memory_growth_kb") < kUnsavedGrowthBoundKB);
  // The file is as it was; writable again, it opens with its tiles and takes new ones.
  CHECK(Shell("sqlite3 -readonly '" + file.string() + "' 'SELECT count(*) FROM KVTCachedTile'") ==
        "3\n");
  // Ownership is taken back before the store is reopened, so that the directory and its files
  // again belong to the user running the test.
  if (root) REQUIRE(::chown(f.dir.path().c_str(), 0, 0) == 0);
  for (const auto& entry : fs::recursive_directory_iterator(f.dir.path())) {
    if (root) REQUIRE(::chown(entry.path().c_str(), 0, 0) == 0);
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  f.descriptor = f.Descriptor();
  auto cache = f.Start(0);
  // The tiles saved before are still there with their bytes: the failed start neither wiped nor
  // replaced the file.
  CHECK(Load(*cache, Coords(2)).data == "kept 2");
  CHECK(Store(*cache, 3, "new"));
}

}  // namespace kvt_tile_data_cache_test
