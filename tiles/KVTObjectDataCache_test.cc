/*
 * Runs the object cache against a real store file in a temporary directory and checks ejection
 * order, restarts, deletions, a missing model and reused row ids. A Fixture supplies the
 * descriptor and callback queue, Start makes a running cache on them, and Store and Load turn the
 * asynchronous calls into plain ones by waiting for the cache's queue. Handlers write to the
 * caller's locals by reference, so a result may be read only after that wait. Caches of one
 * fixture share its store file and are told apart by their type number.
 */
#include "platform/coredata/persistent_store_coordinator.h"
#include "platform/foundation/bundle.h"
#include "platform/oslog/system_log.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/utils/system_date_provider.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTObjectDataCache.h"

#include <doctest/doctest.h>

namespace kvt_object_data_cache_test {

using platform::coredata::Connection;
using platform::coredata::Statement;
using Date = KVTObjectDataCache::Date;

// A clock that moves only when it is read: the first date is 1001 seconds, the second 1002. No two
// dates are equal, so sorting by update date has a single right answer whatever the speed of the
// machine.
class StepDateProvider final : public KVTDateProvider {
 public:
  // Every date asked for is one second after the last.
  Date currentDate() const override { return Date(std::chrono::seconds(1000 + ++calls_)); }
  // The interval is ignored; asking for a relative date also moves the clock on by a second.
  Date dateWithTimeIntervalSinceNow(double) const override { return currentDate(); }
  double timeIntervalSinceReferenceDate() const override { return 0; }
  Date distantFuture() const override { return Date::max(); }
  Date distantPast() const override { return Date::min(); }

 private:
  // Mutable because the overridden currentDate is const, and atomic so that calls from several
  // threads still get different numbers.
  mutable std::atomic<int> calls_{0};
};

// `dir` is declared first and so destroyed last, after the fixture has dropped its descriptor.
struct Fixture {
  kvt_testing::TempDirectory dir;
  std::shared_ptr<KVTCacheStorageDescriptorImpl> descriptor;
  std::shared_ptr<platform::dispatch::Queue> callbacks =
      platform::dispatch::Queue::createSerial("object cache test callbacks");

  // The model has to be in the bundle before Descriptor() opens it by path; a bundle without one
  // yields no store, as a later test shows.
  Fixture() {
    const std::filesystem::path bundle = dir.path() / "Model.bundle";
    std::filesystem::create_directories(bundle);
    std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd");
    descriptor = Descriptor();
  }

  // Another connection to the one store file, as another process would have.
  std::shared_ptr<KVTCacheStorageDescriptorImpl> Descriptor() {
    return KVTCacheStorageDescriptorImpl::initWithName(
        "Objects", platform::foundation::Bundle::bundleWithPath(dir.path() / "Model.bundle"),
        std::nullopt, dir.path());
  }

  // The bound and the clock are set before the start, since indexing already applies the bound.
  // Each call makes a new clock that begins again at 1001 seconds, so dates given out by two
  // caches do not show which of them wrote later. `names` is filled from the completion handler
  // and must outlive the wait below.
  std::shared_ptr<KVTObjectDataCache>
  Start(uint64_t maxCount, std::optional<std::vector<std::string>>* names, int32_t type = 7,
        std::shared_ptr<KVTCacheStorageDescriptorImpl> d = nullptr) {
    auto cache = KVTObjectDataCache::initWithCacheStorageDescriptor(
        d != nullptr ? d : descriptor, type, callbacks, "KVTStyleTableServiceERCache");
    cache->setMaxCount(maxCount);
    cache->setDateProvider(std::make_shared<StepDateProvider>());
    cache->startWithCompletionHandler([names](auto indexed) { *names = indexed; });
    REQUIRE(cache->waitForQueueWithTimeout(30));
    return cache;
  }
};

// The data is derived from the name, so a later Load can tell whose row it was given.
bool Store(KVTObjectDataCache& cache, const std::string& name, int32_t version) {
  bool ok = false;
  cache.storeObjectDataWithName(name, version, "data of " + name, [&](bool r) { ok = r; });
  REQUIRE(cache.waitForQueueWithTimeout(30));
  return ok;
}

// The handler overwrites all three fields, so the defaults remain only when it never ran.
struct Loaded {
  std::optional<std::string> data;
  int32_t version = -1;
  std::optional<Date> updated;
};

Loaded Load(KVTObjectDataCache& cache, const std::string& name) {
  Loaded loaded;
  cache.loadObjectDataWithName(name, [&](auto data, int32_t version, auto updated) {
    loaded = {data, version, updated};
  });
  REQUIRE(cache.waitForQueueWithTimeout(30));
  return loaded;
}

TEST_CASE("an object cache of 6 ejects the least recently used and keeps the newest on restart") {
  Fixture f;
  std::optional<std::vector<std::string>> names;
  auto cache = f.Start(6, &names);
  REQUIRE(names.has_value());
  CHECK(names->empty());
  for (int i = 0; i < 6; ++i) REQUIRE(Store(*cache, "style" + std::to_string(i), i));
  // Loading "style0" protects it and keeps its date; "style1" is now the least recent.
  const Loaded before = Load(*cache, "style0");
  CHECK(before.data == "data of style0");
  CHECK(before.version == 0);
  // The seventh object exceeds the bound of 6 by one, so exactly one entry has to go.
  REQUIRE(Store(*cache, "style6", 6));
  CHECK(cache->ejectCounter() == 1);
  CHECK(cache->count() == 6);
  CHECK_FALSE(Load(*cache, "style1").data.has_value());
  // Loading changes the order of use but not the stored date, so both loads of "style0" report the
  // same one.
  CHECK(Load(*cache, "style0").updated == before.updated);
  // Three loads so far: "style0" hit, "style1" missed, "style0" hit, which makes 2/3.
  CHECK(cache->hitRatio() == doctest::Approx(2.0 / 3.0));

  std::vector<std::string> found;
  // Versions in the index are now 0, 2, 3, 4, 5 and 6, so the version test passes "style6" alone
  // and "style0" has to pass by its position.
  cache->findObjectDataPassingTest(
      [](const std::string&, Date, uint32_t version, uint64_t position, uint64_t count) {
        return count == 6 && (position == 0 || version == 6);
      },
      [&](std::vector<std::string> n) { found = std::move(n); });
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK(found == std::vector<std::string>{"style0", "style6"});
  cache.reset();

  // A restart with a smaller bound keeps the newest by update date; a nameless row goes.
  f.descriptor->cacheStorage()->persistentStoreCoordinator()->perform(
      [](platform::coredata::Connection& c) {
        // The row has the cache's own type, so the restart does meet it. Had it taken one of the
        // three places, only two names would be left below.
        return c.execute("INSERT INTO KVTCachedObject (type, name, updatedDate) VALUES (7, NULL, 9e15)");
      });
  auto restarted = f.Start(3, &names);
  REQUIRE(names.has_value());
  // "style0" is gone although it was loaded last: order of use is not carried over a restart, and
  // by date it is the oldest.
  CHECK(*names == std::vector<std::string>{"style6", "style5", "style4"});
  // The index as the restart left it: the kept rows with their versions.
  std::map<std::string, KVTObjectDataCache::IndexEntry> index;
  restarted->getDictionaryAsyncForTesting([&](auto copy) { index = std::move(copy); });
  REQUIRE(restarted->waitForQueueWithTimeout(30));
  REQUIRE(index.size() == 3);
  CHECK(index["style4"].version == 4);
  CHECK(index["style6"].version == 6);
  CHECK(index["style5"].updated < index["style6"].updated);
  CHECK(Load(*restarted, "style6").data == "data of style6");
  CHECK_FALSE(Load(*restarted, "style0").data.has_value());
  // Starts at -1 so that a query that yields no row cannot pass for a count.
  int64_t rows = -1;
  f.descriptor->cacheStorage()->persistentStoreCoordinator()->perform(
      [&](platform::coredata::Connection& c) {
        // The join counts objects together with their data, so 3 shows that the dropped objects
        // left the store as well, not just the index.
        platform::coredata::Statement s = c.prepare(
            "SELECT count(*) FROM KVTCachedObject JOIN KVTCachedObjectBlob ON parent = id");
        if (s.step()) rows = s.columnInt64(0);
        return true;
      });
  CHECK(rows == 3);
}

TEST_CASE("whole-cache deletion, name deletion and empty stores") {
  Fixture f;
  std::optional<std::vector<std::string>> names;
  // A maximum of 0 does not eject everything: "b" is stored second and still loads below.
  auto cache = f.Start(0, &names);
  REQUIRE(Store(*cache, "a", 1));
  REQUIRE(Store(*cache, "b", 1));
  bool ok = false;
  // Storing nothing still calls the handler, and reports success.
  cache->storeObjectNamesAndData({}, 1, [&](bool r) { ok = r; });
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK(ok);
  cache->deleteObjectDataWithName("a", [&](bool r) { ok = r; });
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK(ok);
  CHECK_FALSE(Load(*cache, "a").data.has_value());
  CHECK(Load(*cache, "b").data == "data of b");

  // A static call that reaches the live cache: its next load misses and its count falls to 0, with
  // no restart.
  KVTObjectDataCache::deleteObjectDataCaches();
  CHECK_FALSE(Load(*cache, "b").data.has_value());
  CHECK(cache->count() == 0);
}

TEST_CASE("without a store or a callback queue the cache fails quietly") {
  CHECK(KVTObjectDataCache::initWithCacheStorageDescriptor(nullptr, 7, nullptr, "x") == nullptr);
  kvt_testing::TempDirectory dir;
  std::filesystem::create_directories(dir.path() / "Empty.bundle");
  auto descriptor = KVTCacheStorageDescriptorImpl::initWithName(
      "Objects", platform::foundation::Bundle::bundleWithPath(dir.path() / "Empty.bundle"),
      std::nullopt, dir.path());
  auto cache = KVTObjectDataCache::initWithCacheStorageDescriptor(
      descriptor, 3, platform::dispatch::Queue::createSerial("callbacks"), "ResourceDiskCache");
  // Starts with a value so that finding none afterwards proves the handler ran and passed none.
  std::optional<std::vector<std::string>> names{std::vector<std::string>{"sentinel"}};
  // The capture has to be in place before the start, which is when the missing store is reported.
  platform::oslog::ScopedCapture log;
  cache->startWithCompletionHandler([&](auto indexed) { names = indexed; });
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK_FALSE(names.has_value());
  // A bundle without the store's model gives no store, which the cache reports.
  const auto reports = log.messages();
  REQUIRE_FALSE_MESSAGE(reports.empty(), reports);
  CHECK_MESSAGE(reports[0].find("Expected non-nil NSPersistentStoreCoordinator") !=
                    std::string::npos,
                reports);
  CHECK_FALSE(Store(*cache, "a", 1));
  CHECK_FALSE(Load(*cache, "a").data.has_value());
}

// The styles cache remembers row ids, and the store may give a freed id to a new row. Each case
// makes the id of a styles object belong to the icon's row, runs one operation on that object
// through the styles cache, then checks that the icon is unchanged.
TEST_CASE("ids freed by a store reset or by another writer never lead to another object's row") {
  enum class Op { kLoad, kUpdate, kDelete };
  enum class Cause { kReset, kSecondWriter };
  struct Case {
    const char* what;
    Cause cause;
    Op op;
  };
  const Case cases[] = {
      {"load after a reset", Cause::kReset, Op::kLoad},
      {"update after a reset", Cause::kReset, Op::kUpdate},
      {"delete after a reset", Cause::kReset, Op::kDelete},
      {"load after a second writer reused the id", Cause::kSecondWriter, Op::kLoad},
      {"update after a second writer reused the id", Cause::kSecondWriter, Op::kUpdate},
      {"delete after a second writer reused the id", Cause::kSecondWriter, Op::kDelete},
  };
  // Every case gets a new fixture and so an empty store, which is why the ids below can be known
  // in advance.
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Fixture f;
    // As the services object makes its descriptors: a reset tells the caches on the store.
    auto self = std::make_shared<std::weak_ptr<KVTCacheStorageDescriptorImpl>>();
    // The reset callback needs the descriptor that is still being made, so it reads a shared slot
    // filled right afterwards. The slot is weak because a descriptor whose own callback held it
    // strongly would never be freed.
    f.descriptor = KVTCacheStorageDescriptorImpl::initWithName(
        "Objects", f.descriptor->modelBundle(), std::nullopt, f.dir.path(), [self] {
          platform::foundation::NotificationCenter::defaultCenter()->postNotification(
              kKVTCacheStorageDidResetNotification,
              std::shared_ptr<KVTCacheStorageDescriptor>(self->lock()));
        });
    *self = f.descriptor;
    std::optional<std::vector<std::string>> names;
    auto styles = f.Start(0, &names);
    REQUIRE(Store(*styles, "alpha", 1));
    REQUIRE(Store(*styles, "beta", 1));
    // The victim's id is the one the icon cache's row gets next.
    std::string victim;
    std::shared_ptr<KVTObjectDataCache> icons;
    if (c.cause == Cause::kReset) {
      auto store = f.descriptor->cacheStorage()->persistentStoreCoordinator();
      REQUIRE(store->reopenAfterWiping(
          [&] {
            std::filesystem::remove_all(f.descriptor->persistentStoreDirectory());
            KVTCacheStorage::createStorageDirectoryIfNeeded(
                f.descriptor->persistentStoreDirectory());
          },
          nullptr));
      // Posts the reset notification. The count is read with no wait for the queue, so the styles
      // cache has to appear empty as soon as this returns.
      f.descriptor->storeWasReset();
      CHECK(styles->count() == 0);
      // The store is empty again, so the icon's row gets id 1, which was alpha's.
      icons = f.Start(0, &names, 8);
      victim = "alpha";
    } else {
      // Another process's connection to the same file deletes beta, and its own icon takes the
      // freed id.
      auto other = f.Descriptor();
      // This second cache indexes both rows from the file and deletes beta, while the first cache
      // still has beta down under id 2. Only id 1 is left, so the next row takes 2.
      auto otherStyles = f.Start(0, &names, 7, other);
      bool deleted = false;
      otherStyles->deleteObjectDataWithName("beta", [&](bool ok) { deleted = ok; });
      REQUIRE(otherStyles->waitForQueueWithTimeout(30));
      REQUIRE(deleted);
      icons = f.Start(0, &names, 8, other);
      victim = "beta";
    }
    REQUIRE(Store(*icons, "icon", 1));
    int64_t iconId = -1;
    int64_t victimId = -1;
    f.descriptor->cacheStorage()->persistentStoreCoordinator()->perform([&](Connection& conn) {
      Statement s = conn.prepare("SELECT id, type FROM KVTCachedObject WHERE name = 'icon'");
      if (s.step()) iconId = s.columnInt64(0);
      return true;
    });
    // The id the styles cache knew the victim by (1 or 2, in store order) is the icon's now.
    victimId = c.cause == Cause::kReset ? 1 : 2;
    // Guards the setup: if the id had not been reused, the operations below would prove nothing.
    REQUIRE(iconId == victimId);

    switch (c.op) {
    case Op::kLoad:
      // Finding nothing is the right answer here; following the old id would return "data of
      // icon".
      CHECK_FALSE(Load(*styles, victim).data.has_value());
      break;
    case Op::kUpdate:
      // The update has to succeed by giving the victim a row of its own, since the old id is no
      // longer its.
      CHECK(Store(*styles, victim, 2));
      CHECK(Load(*styles, victim).data == "data of " + victim);
      break;
    case Op::kDelete: {
      bool ok = false;
      styles->deleteObjectDataWithName(victim, [&](bool r) { ok = r; });
      REQUIRE(styles->waitForQueueWithTimeout(30));
      // Deleting an object whose row has already gone counts as success.
      CHECK(ok);
      break;
    }
    }
    // An update that landed on the icon's row would show here as the victim's data and version 2,
    // a delete as no data at all.
    const Loaded icon = Load(*icons, "icon");
    CHECK(icon.data == "data of icon");
    CHECK(icon.version == 1);
  }
}

}  // namespace kvt_object_data_cache_test
