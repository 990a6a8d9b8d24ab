/*
 * Runs the disk cache on storage in a temporary directory and checks what it answers after
 * inserts, deletes, evictions and a reopen. The lookup helpers turn a completion into a blocking
 * call: the callback fills a promise and Await returns its value. The inserts pass no completion,
 * so a test calls Wait to drain the three object caches before it looks at the result.
 */
#include "tiles/KVTCoreDataStyleTableDiskCache.h"

#include "platform/foundation/bundle.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTObjectDataCache.h"

#include <doctest/doctest.h>

#include <chrono>
#include <future>

namespace kvt_style_table_disk_cache_test {

using DataAndError =
    std::pair<std::optional<std::string>, std::optional<platform::foundation::Error>>;

// Waits (bounded, for a loaded machine) for the value a completion delivers.
template <typename T>
T Await(std::future<T>& future) {
  // A completion that does not arrive in time ends the test here instead of blocking it forever in
  // get().
  REQUIRE(future.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
  // get() leaves the future without a value, so a future can be awaited only once.
  return future.get();
}

// The directory lives as long as the fixture, so a second Open in the same test finds what the
// first one stored; that is how a restart is played.
struct Fixture {
  kvt_testing::TempDirectory dir;

  std::shared_ptr<KVTCoreDataStyleTableDiskCache> Open() {
    const std::filesystem::path bundle = dir.path() / "Model.bundle";
    // The bundle is set up by the first Open only, because copy_file fails when its target already
    // exists.
    if (!std::filesystem::exists(bundle)) {
      std::filesystem::create_directories(bundle);
      std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd");
    }
    auto descriptor = KVTCacheStorageDescriptorImpl::initWithName(
        "Styles-map1", platform::foundation::Bundle::bundleWithPath(bundle), std::nullopt,
        dir.path());
    // 16 is the map-style cache size, which gives the table cache room for 6 × 16 = 96 entries.
    return KVTCoreDataStyleTableDiskCache::initWithCacheStorageDescriptor(descriptor, 16);
  }
};

// Value and error are kept side by side, so a test can tell a plain miss (neither is set) from a
// lookup that reports an error.
DataAndError Table(KVTStyleTableDiskCache& cache, const std::string& url) {
  std::promise<DataAndError> done;
  auto future = done.get_future();
  cache.styleTableForURL(url, [&](auto data, auto error) { done.set_value({data, error}); });
  return Await(future);
}

DataAndError CommonStyleData(KVTStyleTableDiskCache& cache, const std::string& url) {
  std::promise<DataAndError> done;
  auto future = done.get_future();
  cache.commonStyleDataForURL(url, [&](auto data, auto error) { done.set_value({data, error}); });
  return Await(future);
}

DataAndError Epoch(KVTStyleTableDiskCache& cache, int32_t epoch) {
  std::promise<DataAndError> done;
  auto future = done.get_future();
  cache.epochResourcesForEpoch(epoch, [&](auto data, auto error) { done.set_value({data, error}); });
  return Await(future);
}

// The completion carries no error, so a missing epoch and an unreadable one both come back as
// nullopt.
std::optional<int32_t> ActiveEpoch(KVTStyleTableDiskCache& cache) {
  std::promise<std::optional<int32_t>> done;
  auto future = done.get_future();
  cache.loadActiveEpochWithCompletionHandler([&](auto epoch) { done.set_value(epoch); });
  return Await(future);
}

// Covers all three caches, so a test can call it after any mix of inserts.
void Wait(KVTCoreDataStyleTableDiskCache& cache) {
  REQUIRE(cache.epochResourcesCache()->waitForQueueWithTimeout(30));
  REQUIRE(cache.styleTableCache()->waitForQueueWithTimeout(30));
  REQUIRE(cache.commonStyleDataCache()->waitForQueueWithTimeout(30));
}

TEST_CASE("style tables, epoch resources and common style data come back from disk") {
  Fixture f;
  auto cache = f.Open();
  CHECK(cache->epochResourcesCache()->objectType() == 7);
  CHECK(cache->styleTableCache()->objectType() == 8);
  CHECK(cache->commonStyleDataCache()->objectType() == 11);

  // Absent entries: tables and epochs answer nothing, common style data an error.
  CHECK(Table(*cache, "https://t/roadmap") == DataAndError{});
  CHECK(Epoch(*cache, 12) == DataAndError{});
  auto missing = CommonStyleData(*cache, "https://t/common");
  CHECK_FALSE(missing.first.has_value());
  REQUIRE(missing.second.has_value());
  CHECK(missing.second->domain() == "maps.KVTBase.CacheStorage");
  CHECK(missing.second->code() == 1);
  const auto* reason = missing.second->userInfoValue("Error reason");
  REQUIRE(reason != nullptr);
  CHECK(*reason->getIf<std::string>() == "Common Style Data not found in cache");

  cache->insertStyleTableData("table bytes", "https://t/roadmap", nullptr);
  cache->insertEpochResourcesData("epoch bytes", 12, nullptr);
  cache->insertCommonStyleData("common bytes", "https://t/common", nullptr);
  Wait(*cache);
  CHECK(Table(*cache, "https://t/roadmap").first == std::optional<std::string>("table bytes"));
  CHECK(Epoch(*cache, 12).first == std::optional<std::string>("epoch bytes"));
  // Comparing the whole pair also checks that a hit comes without an error.
  CHECK(CommonStyleData(*cache, "https://t/common") ==
        DataAndError{std::string("common bytes"), std::nullopt});

  // Common style data written under another version is not a finished entry.
  cache->commonStyleDataCache()->storeObjectDataWithName("https://t/common", 0, "partial",
                                                         nullptr);
  Wait(*cache);
  // The store above replaced the version 1 entry of the same name with version 0, so the lookup
  // that succeeded before must now miss.
  CHECK_FALSE(CommonStyleData(*cache, "https://t/common").first.has_value());

  bool deleted = false;
  cache->deleteStyleTableForURL("https://t/roadmap", [&](bool ok) { deleted = ok; });
  Wait(*cache);
  CHECK(deleted);
  CHECK_FALSE(Table(*cache, "https://t/roadmap").first.has_value());
}

TEST_CASE("the active epoch survives a restart and unreadable bytes give none") {
  Fixture f;
  {
    // The inner block drops this cache before the second Open, so the 7 read after it has to come
    // from storage and not from this object.
    auto cache = f.Open();
    CHECK(ActiveEpoch(*cache) == std::nullopt);
    std::promise<std::optional<platform::foundation::Error>> stored;
    auto future = stored.get_future();
    cache->storeActiveEpoch(7, [&](auto error) { stored.set_value(error); });
    CHECK_FALSE(Await(future).has_value());
    CHECK(ActiveEpoch(*cache) == 7);
    Wait(*cache);
  }
  auto cache = f.Open();
  CHECK(ActiveEpoch(*cache) == 7);
  // Name and version match the real entry, so the load does find data and fails only on decoding
  // it.
  cache->epochResourcesCache()->storeObjectDataWithName("ActiveEpochKey", 0, "garbage", nullptr);
  Wait(*cache);
  CHECK(ActiveEpoch(*cache) == std::nullopt);
}

TEST_CASE("the three caches keep 6, 96 and 6 entries and are emptied together") {
  Fixture f;
  auto cache = f.Open();
  // Seven epochs and seven URLs go into caches of 6 entries: number 1, the oldest, must be gone
  // and number 2 still there.
  for (int32_t epoch = 1; epoch <= 7; ++epoch) {
    cache->insertEpochResourcesData("e" + std::to_string(epoch), epoch, nullptr);
    cache->insertCommonStyleData("c", "common" + std::to_string(epoch), nullptr);
  }
  // 0 to 96 inclusive makes 97 tables, one more than the 96 that fit, so table0 is dropped and
  // table1 stays.
  for (int table = 0; table <= 96; ++table) {
    cache->insertStyleTableData("t", "table" + std::to_string(table), nullptr);
  }
  Wait(*cache);
  CHECK_FALSE(Epoch(*cache, 1).first.has_value());
  CHECK(Epoch(*cache, 2).first == std::optional<std::string>("e2"));
  CHECK_FALSE(CommonStyleData(*cache, "common1").first.has_value());
  CHECK(CommonStyleData(*cache, "common2").first.has_value());
  CHECK_FALSE(Table(*cache, "table0").first.has_value());
  CHECK(Table(*cache, "table1").first.has_value());

  std::atomic<int> completions{0};
  std::promise<void> done;
  auto future = done.get_future();
  cache->deleteCacheWithCompletionHandler([&] {
    // A second set_value would throw, so only the first completion fills the promise, while the
    // counter still records any further ones.
    if (++completions == 1) done.set_value();
  });
  Await(future);
  // Draining the caches again lets a surplus completion show up before the count is checked; one
  // completion per cache would make it 3.
  Wait(*cache);
  CHECK(completions == 1);
  // The newest entry of each cache is looked up, since eviction had left those in place and only
  // the deletion can have removed them.
  CHECK_FALSE(Epoch(*cache, 7).first.has_value());
  CHECK_FALSE(CommonStyleData(*cache, "common7").first.has_value());
  CHECK_FALSE(Table(*cache, "table96").first.has_value());
}

}  // namespace kvt_style_table_disk_cache_test
