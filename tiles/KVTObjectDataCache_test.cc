#include "tiles/KVTObjectDataCache.h"

#include "platform/coredata/persistent_store_coordinator.h"
#include "platform/foundation/bundle.h"
#include "sdk/utils/system_date_provider.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"

#include <doctest/doctest.h>

namespace kvt_object_data_cache_test {

using Date = KVTObjectDataCache::Date;

class StepDateProvider final : public KVTDateProvider {
 public:
  // Every date asked for is one second after the last.
  Date currentDate() const override { return Date(std::chrono::seconds(1000 + ++calls_)); }
  Date dateWithTimeIntervalSinceNow(double) const override { return currentDate(); }
  double timeIntervalSinceReferenceDate() const override { return 0; }
  Date distantFuture() const override { return Date::max(); }
  Date distantPast() const override { return Date::min(); }

 private:
  mutable std::atomic<int> calls_{0};
};

struct Fixture {
  kvt_testing::TempDirectory dir;
  std::shared_ptr<KVTCacheStorageDescriptorImpl> descriptor;
  std::shared_ptr<platform::dispatch::Queue> callbacks =
      platform::dispatch::Queue::createSerial("object cache test callbacks");

  Fixture() {
    const std::filesystem::path bundle = dir.path() / "Model.bundle";
    std::filesystem::create_directories(bundle);
    std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd");
    descriptor = KVTCacheStorageDescriptorImpl::initWithName(
        "Objects", platform::foundation::Bundle::bundleWithPath(bundle), std::nullopt,
        dir.path());
  }

  std::shared_ptr<KVTObjectDataCache> Start(uint64_t maxCount,
                                            std::optional<std::vector<std::string>>* names) {
    auto cache = KVTObjectDataCache::initWithCacheStorageDescriptor(descriptor, 7, callbacks,
                                                                    "KVTStyleTableServiceERCache");
    cache->setMaxCount(maxCount);
    cache->setDateProvider(std::make_shared<StepDateProvider>());
    cache->startWithCompletionHandler([names](auto indexed) { *names = indexed; });
    REQUIRE(cache->waitForQueueWithTimeout(30));
    return cache;
  }
};

bool Store(KVTObjectDataCache& cache, const std::string& name, int32_t version) {
  bool ok = false;
  cache.storeObjectDataWithName(name, version, "data of " + name, [&](bool r) { ok = r; });
  REQUIRE(cache.waitForQueueWithTimeout(30));
  return ok;
}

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
  REQUIRE(Store(*cache, "style6", 6));
  CHECK(cache->ejectCounter() == 1);
  CHECK(cache->count() == 6);
  CHECK_FALSE(Load(*cache, "style1").data.has_value());
  CHECK(Load(*cache, "style0").updated == before.updated);
  CHECK(cache->hitRatio() == doctest::Approx(2.0 / 3.0));

  std::vector<std::string> found;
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
        return c.execute("INSERT INTO KVTCachedObject (type, name, updatedDate) VALUES (7, NULL, 9e15)");
      });
  auto restarted = f.Start(3, &names);
  REQUIRE(names.has_value());
  CHECK(*names == std::vector<std::string>{"style6", "style5", "style4"});
  CHECK(Load(*restarted, "style6").data == "data of style6");
  CHECK_FALSE(Load(*restarted, "style0").data.has_value());
  int64_t rows = -1;
  f.descriptor->cacheStorage()->persistentStoreCoordinator()->perform(
      [&](platform::coredata::Connection& c) {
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
  auto cache = f.Start(0, &names);
  REQUIRE(Store(*cache, "a", 1));
  REQUIRE(Store(*cache, "b", 1));
  bool ok = false;
  cache->storeObjectNamesAndData({}, 1, [&](bool r) { ok = r; });
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK(ok);
  cache->deleteObjectDataWithName("a", [&](bool r) { ok = r; });
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK(ok);
  CHECK_FALSE(Load(*cache, "a").data.has_value());
  CHECK(Load(*cache, "b").data == "data of b");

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
  std::optional<std::vector<std::string>> names{std::vector<std::string>{"sentinel"}};
  cache->startWithCompletionHandler([&](auto indexed) { names = indexed; });
  REQUIRE(cache->waitForQueueWithTimeout(30));
  CHECK_FALSE(names.has_value());
  CHECK_FALSE(Store(*cache, "a", 1));
  CHECK_FALSE(Load(*cache, "a").data.has_value());
}

}  // namespace kvt_object_data_cache_test
