// The DASH tile service against the local map-data service: server tiles arrive after status 3,
// come back from "Tiles.sqlite" after a restart without a server request, stale ones are
// delivered and refreshed, unchanged replies re-wrap the cached tile, a failed reply fails every
// request, and a change of legal country empties the caches. Satellite tiles (images) need no
// tile building. Each batch is posted to the service as the DASH connection would frame it,
// closed when it leaves.

#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/mapserver.h"
#include "testing/mapserver_dash.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTDASHTileService.h"
#include "tiles/KVTTileDataCacheImpl.h"
#include "tiles/KVTTileRequestBuilder.h"
#include "tiles/KVTTileType.h"
#include "tiles/dash_tile_service_test_support.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvt_dash_tile_service_loopback_test {

constexpr int kMapTiles = 108;

// Server parameters without direct-to-paint: batches travel on the DASH connection.
class DashParameters final : public KVTCoreClientParameters {
 public:
  explicit DashParameters(Private key) : KVTCoreClientParameters(key) {}
  static std::shared_ptr<DashParameters> make() {
    return makeWithStoragePath<DashParameters>(std::nullopt);
  }
  bool useDirectToPaint() override { return false; }
};

// Sends each batch, as it leaves, to the local service as one map-tiles request of a DASH body
// built by the service's request builder, and hands the reply to the service.
kvt_dash_tile_service_test_support::OnSend PostToServer(kvt_testing::MapServer* server) {
  return [server](const std::shared_ptr<kvt_dash_tile_service_test_support::TestBatch>& batch,
                  const char*) {
    batch->answer([server, batch](const std::vector<KVTTileRequestPtr>& tiles) {
      std::pair<ZRCRef<KVTx_ZRCMessage>, std::optional<platform::foundation::Error>> result;
      auto service = std::static_pointer_cast<KVTDASHTileService>(batch->service());
      auto message = service->requestBuilder()->requestProtoBufForTileService(
          *service, tiles, service->fetchTypeForTileRequests(tiles));
      REQUIRE(message != nullptr);
      const auto reply = server->request(
          "POST", "/glm/mmap", {},
          kvt_testing::DashBody({{kMapTiles, std::string(message->data()->view())}}));
      if (reply.status != 200) {
        result.second = platform::foundation::Error("test", reply.status);
        return result;
      }
      const auto parts = kvt_testing::DashParts(reply.body, {kMapTiles});
      result.first = KVTx_RNVMapTileResponseProto::parseFromData(parts.at(0), &result.second);
      return result;
    });
  };
}

// Statuses delivered per coordinates string, in order.
class Answers {
 public:
  KVTTileCallback callback() {
    return [this](const std::shared_ptr<void>&, KVTTileService*, const KVTTileCoordsPtr& coords,
                  int32_t status, const KVTModelTile& tile) {
      std::lock_guard<std::mutex> lock(mutex_);
      statuses_.push_back(status);
      if (tile != nullptr) tiles_.push_back(tile);
      (void)coords;
      changed_.notify_all();
    };
  }
  // Waits (bounded) for `count` final statuses.
  std::vector<int32_t> waitForFinal(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      return static_cast<size_t>(std::count_if(statuses_.begin(), statuses_.end(), [](int32_t s) {
               return s == 1 || s == 4 || s == 5;
             })) >= count;
    });
    return statuses_;
  }
  KVTModelTile lastTile() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tiles_.empty() ? nullptr : tiles_.back();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.clear();
    tiles_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int32_t> statuses_;
  std::vector<KVTModelTile> tiles_;
};

struct Fixture {
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  kvt_testing::TempDirectory dir;
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTTestDASHConnection> connection = std::make_shared<KVTTestDASHConnection>();
  std::shared_ptr<RecordingAnalyticsLogger> logger = std::make_shared<RecordingAnalyticsLogger>();
  // Bound before the parameters are made.
  std::shared_ptr<KVTTestDASHConnection> registryConnection = KVTBindTestDASHConnection(registry);
  std::shared_ptr<DashParameters> parameters = DashParameters::make();
  std::shared_ptr<void> target = std::make_shared<int>(0);
  std::shared_ptr<KVTCacheStorageDescriptorImpl> descriptor;
  Answers answers;
  kvt_dash_tile_service_test_support::BatchLog log{PostToServer(server)};

  Fixture() {
    REQUIRE(server);
    KVTx_ZJCSSetIsTestingOverrideForTesting(true);
    KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(clock));
    registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API, logger);
    const std::filesystem::path bundle = dir.path() / "Model.bundle";
    std::filesystem::create_directories(bundle);
    std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd");
    REQUIRE(server->control("DELETE", "requests").status / 100 == 2);
    REQUIRE(server->control("DELETE", "faults").status / 100 == 2);
  }
  ~Fixture() { KVTx_ZJCSSetIsTestingOverrideForTesting(std::nullopt); }

  std::shared_ptr<KVTTileDataCacheImpl> MakeDiskCache() {
    descriptor = KVTCacheStorageDescriptorImpl::initWithName(
        "Tiles", platform::foundation::Bundle::bundleWithPath(dir.path() / "Model.bundle"),
        std::nullopt, dir.path());
    auto cache = KVTTileDataCacheImpl::initWithCacheStorageDescriptor(
        descriptor, KVTTileTypeSatellite()->tileFlags(), 100, 0, clock, parameters);
    cache->startWithCompletionHandler(nullptr);
    return cache;
  }

  std::shared_ptr<KVTDASHTileService> MakeService(std::shared_ptr<KVTTileDataCacheImpl> disk) {
    KVTDASHTileService::Configuration c;
    c.connection = connection;
    c.batchedTileRequestMaker = log.maker();
    c.clientParameters = parameters;
    c.requestBuilder = std::make_shared<KVTTileRequestBuilder>();
    c.timingClock = clock;
    c.tileDataCache = std::move(disk);
    c.memCacheSize = 32;
    c.tileType = KVTTileTypeSatellite();
    c.imageTileFormats = true;
    return KVTDASHTileService::initWithConfiguration(std::move(c));
  }

  // Map-tile requests the local service has seen.
  int TileBodies() {
    const auto reply = server->control("GET", "requests");
    REQUIRE(reply.status == 200);
    int count = 0;
    for (size_t at = reply.body.find("\"path\": \"/glm/mmap\""); at != std::string::npos;
         at = reply.body.find("\"path\": \"/glm/mmap\"", at + 1)) {
      ++count;
    }
    return count;
  }

  // Replies are handled on the service's work queue outside its counted work (as the
  // connection's are): wait for them, then for what they queued.
  void Settle(KVTDASHTileService& service) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (log.answering() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    REQUIRE(log.answering() == 0);
    REQUIRE(service.waitForWorkQueueWithTimeout(30));
  }

  // The statuses the request got, e.g. "3 1".
  std::string Request(KVTDASHTileService& service, const KVTTileCoordsPtr& coords) {
    answers.clear();
    service.requestTile(coords, target, answers.callback());
    const auto statuses = answers.waitForFinal(1);
    Settle(service);
    std::string out;
    for (int32_t status : statuses) out += (out.empty() ? "" : " ") + std::to_string(status);
    return out;
  }

  int64_t Counted(const std::string& name) {
    int64_t total = 0;
    for (const auto& e : logger->entries()) {
      if (e.counterName == name) total += e.amount;
    }
    return total;
  }
};

const KVTTileCoordsPtr kCoords = KVTTileCoords::initWithZoom(5, 9, 12);

TEST_CASE("a server tile comes with 3 then 1, and after a restart from disk without a request") {
  Fixture f;
  {
    auto service = f.MakeService(f.MakeDiskCache());
    CHECK(f.Request(*service, kCoords) == "3 1");
    CHECK(f.TileBodies() == 1);
    CHECK(f.Counted("TilesFetchedFromRnvServer") == 1);
    // From memory now.
    CHECK(f.Request(*service, kCoords) == "1");
    CHECK(f.TileBodies() == 1);
  }
  CHECK(std::filesystem::exists(f.descriptor->persistentStoreDirectory() / "Tiles.sqlite"));
  auto service = f.MakeService(f.MakeDiskCache());
  CHECK(f.Request(*service, kCoords) == "1");
  CHECK(f.TileBodies() == 1);
  CHECK(f.Counted("TilesFetchedFromDiskCache") == 1);
}

TEST_CASE("a stale cached tile comes with 2, then the unchanged reply re-wraps it with 1") {
  Fixture f;
  {
    auto disk = f.MakeDiskCache();
    auto service = f.MakeService(disk);
    REQUIRE(f.Request(*service, kCoords) == "3 1");
    // The server has moved on to another edition since this tile was stored.
    disk->setProperty(KVTCachePropertyValue(platform::foundation::Value(int64_t{777})),
                      "TileDataVersion");
    REQUIRE(disk->waitForQueueWithTimeout(30));
  }
  auto service = f.MakeService(f.MakeDiskCache());
  CHECK(f.Request(*service, kCoords) == "2 1");
  CHECK(f.TileBodies() == 2);
  CHECK(f.Counted("TilesFetchedFromCacheNeedUpdateTileEdition") == 1);
  // The server saw the version id and sent no bytes: the cached wire tile was used.
  CHECK(f.Counted("TilesFetchedFromRnvServerUnchanged") == 1);
  CHECK(f.Counted("TilesFetchedFromRnvServerUnchangedSize") > 0);
  const KVTTile* tile = KVTTileFromObject(f.answers.lastTile().get());
  REQUIRE(tile != nullptr);
  CHECK(tile->versionID().has_value());
  CHECK(service->dataVersion() != 777);
}

TEST_CASE("response code 3 fails every request with 4 and is logged") {
  Fixture f;
  // Under tests each request travels in a batch of its own: both bodies are answered so.
  REQUIRE(f.server
              ->control("POST", "faults",
                        "[{\"path\": \"/glm/mmap\", \"dash_request_id\": 108, "
                        "\"dash_tile_response_code\": 3, \"times\": 2}]")
              .status == 200);
  auto service = f.MakeService(f.MakeDiskCache());
  platform::oslog::ScopedCapture capture;
  f.answers.clear();
  service->requestTile(kCoords, f.target, f.answers.callback());
  service->requestTile(KVTTileCoords::initWithZoom(5, 10, 12), f.target, f.answers.callback());
  auto statuses = f.answers.waitForFinal(2);
  f.Settle(*service);
  std::sort(statuses.begin(), statuses.end());
  CHECK(statuses == std::vector<int32_t>{3, 3, 4, 4});
  const auto messages = capture.messages();
  CHECK_MESSAGE(std::find(messages.begin(), messages.end(), "Request failed: 3") != messages.end(),
                messages);
  // A failed reply marks nothing as not found: the next request goes to the server again.
  CHECK(f.Request(*service, kCoords) == "3 1");
}

TEST_CASE("a change of legal country empties both caches and says so") {
  Fixture f;
  f.connection->setLegalCountry("DE");
  auto service = f.MakeService(f.MakeDiskCache());
  REQUIRE(f.Request(*service, kCoords) == "3 1");
  std::atomic<int> invalidated{0};
  const void* sender = service.get();
  auto token = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTTileServiceCachesWereInvalidated, sender,
      [&](const platform::foundation::Notification&) { ++invalidated; });
  f.connection->setLegalCountry("FR");
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTClientParametersUpdated, f.parameters);
  REQUIRE(service->waitForWorkQueueWithTimeout(30));
  CHECK(invalidated == 1);
  // Neither memory nor disk answers: the server is asked again.
  CHECK(f.Request(*service, kCoords) == "3 1");
  CHECK(f.TileBodies() == 2);
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token);
}

}  // namespace kvt_dash_tile_service_loopback_test
