// Loading 32 KB tiles through the on-disk tile cache (the work queue, the index, the blob read,
// the completion on the callback queue) against a prepared SELECT of the same blobs on the same
// store file: the cache may take at most twice the time. Both sides read the same 64 tiles per
// call, as a tile service asks for the tiles of a view in one go.

#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/time/KVTClock.h"
#include "testing/bench_report.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTTileDataCacheImpl.h"

#include <catch2/catch.hpp>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace kvt_tile_cache_bench {

constexpr size_t kTileBytes = 32 * 1024;
constexpr int32_t kTiles = 64;

}  // namespace kvt_tile_cache_bench

TEST_CASE("loading 32 KB tiles through the tile cache") {
  // The network stand-in: the objects below ask for a network monitor when they are made, and
  // nothing here goes over the network.
  const KVTScopedNetworkProvider network;
  using kvt_tile_cache_bench::kTileBytes;
  using kvt_tile_cache_bench::kTiles;
  kvt_testing::TempDirectory dir;
  const std::filesystem::path bundle = dir.path() / "Model.bundle";
  std::filesystem::create_directories(bundle);
  std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd");
  auto descriptor = KVTCacheStorageDescriptorImpl::initWithName(
      "Tiles", platform::foundation::Bundle::bundleWithPath(bundle), std::nullopt, dir.path());
  auto cache = KVTTileDataCacheImpl::initWithCacheStorageDescriptor(
      descriptor, 10, 4096, 0, std::make_shared<KVTSystemClock>(), nullptr);
  // As the tile services set it: their concurrent completion queue.
  cache->setCallbackQueue(platform::dispatch::Queue::createConcurrent(
      "TileCompletion", platform::foundation::QualityOfService::kUtility));
  cache->startWithCompletionHandler(nullptr);

  std::vector<KVTTileCoordsPtr> coords;
  std::vector<KVTCacheableTileDataPtr> records;
  for (int32_t x = 0; x < kTiles; ++x) {
    coords.push_back(KVTTileCoords::initWithZoom(14, x, 100));
    std::string bytes(kTileBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + x) & 0xFF);
    records.push_back(
        KVTCacheableTileData::cacheableDataWithCoords(coords.back(), 1, 0, std::nullopt, bytes));
  }
  bool stored = false;
  cache->storeCacheableTileDatas(records, [&](bool ok) { stored = ok; });
  REQUIRE(cache->waitForQueueWithTimeout(60));
  REQUIRE(stored);

  // The baseline: its own connection to the same file, one statement prepared once.
  sqlite3* db = nullptr;
  REQUIRE(sqlite3_open_v2(descriptor->storeFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
          SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  REQUIRE(sqlite3_prepare_v2(db,
                             "SELECT b.data FROM KVTCachedTile t JOIN KVTCachedTileBlob b ON "
                             "b.tile = t.id WHERE t.type = ?1 AND t.zoom = ?2 AND t.xCoord = ?3 "
                             "AND t.yCoord = ?4",
                             -1, &select, nullptr) == SQLITE_OK);

  std::mutex mutex;
  std::condition_variable done;
  kvt::bench::Compare(
      "KVTTileDataCache load, 64 tiles of 32 KB", "prepared SELECT on the same file",
      kvt::bench::Goal::Within(2.0),
      [&] {
        int remaining = kTiles;
        size_t bytes = 0;
        for (const KVTTileCoordsPtr& c : coords) {
          cache->loadTileForTileCoords(c, 0, [&](bool, std::optional<std::string> data, auto&&...) {
            std::lock_guard lock(mutex);
            bytes += data ? data->size() : 0;
            if (--remaining == 0) done.notify_one();
          });
        }
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return remaining == 0; });
        kvt::bench::DoNotOptimize(bytes);
      },
      [&] {
        size_t bytes = 0;
        for (const KVTTileCoordsPtr& c : coords) {
          sqlite3_bind_int64(select, 1, 10);
          sqlite3_bind_int64(select, 2, c->zoom());
          sqlite3_bind_int64(select, 3, c->x());
          sqlite3_bind_int64(select, 4, c->y());
          if (sqlite3_step(select) == SQLITE_ROW) {
            const std::string data(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                                   static_cast<size_t>(sqlite3_column_bytes(select, 0)));
            bytes += data.size();
          }
          sqlite3_reset(select);
        }
        kvt::bench::DoNotOptimize(bytes);
      });
  sqlite3_finalize(select);
  sqlite3_close_v2(db);
}
