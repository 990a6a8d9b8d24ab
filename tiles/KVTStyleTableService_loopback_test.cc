// The style-table service against the local map-data service: tables and common style data
// come over HTTPS, failures are retried, and the active epoch is kept on disk.

#include "model/style/KVTStyleTable.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "testing/mapserver.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTCoreDataStyleTableDiskCache.h"
#include "tiles/KVTObjectDataCache.h"
#include "tiles/KVTSTSUI3Logger.h"
#include "tiles/KVTStyleTableService.h"
#include "tiles/KVTTile.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace kvt_style_table_service_test {

constexpr int32_t kRoadmap = 8;
// The addresses below spell this epoch out as 42, so changing the constant alone would leave them,
// and the error text expected from them, behind.
constexpr int32_t kEpoch = 42;

// Client parameters holding paint parameters with one epoch's resources.
class EpochParameters final : public KVTCoreClientParameters {
 public:
  explicit EpochParameters(Private key) : KVTCoreClientParameters(key) {}
  static std::shared_ptr<EpochParameters> make(const std::string& baseURL) {
    auto params = makeWithStoragePath<EpochParameters>(std::nullopt);
    // An empty base URL gives parameters without any epoch resources, so a service made with them
    // can learn of an epoch only from its disk cache, or not at all.
    if (baseURL.empty()) return params;
    auto resources = KVTx_LQVEpochResources::create();
    resources->setCurrentPaintEpoch(kEpoch);
    resources->setStyleTableFormat(static_cast<LQVEpochResources_StyleTableFormat>(1));
    auto mapping = KVTx_LQVStyleTableMapping::create();
    mapping->setMapStyle(static_cast<LQVStyleTableMapping_VersatileMapStyle>(kRoadmap));
    mapping->setURL(baseURL + "/styles/roadmap?epoch=42");
    resources->styleTableMappingArray()->addObject(std::move(mapping));
    resources->setCommonStyleDataURL(baseURL + "/styles/common?epoch=42");
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(static_cast<RNVParameterGroupProto_Type>(37));
    group->paintParameters()->setEpochResources(std::move(resources));
    // A refused group would leave the service without an epoch and show up only as a wait that
    // runs out, so the test stops here instead.
    REQUIRE(params->updateTypedParamGroup(group.get()));
    return params;
  }
};

// Members are built in this order and destroyed in reverse, so the registry and both providers are
// in place before the fetcher service and the logger exist, and remain until those are gone. A
// service made by a test is declared after its fixture and so goes before it.
struct Fixture {
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  // An epoch's tables come with their expiration and zoom tables, made by the tiles provider.
  KVTScopedTilesProvider tiles;
  kvt_testing::TempDirectory dir;
  std::unique_ptr<kvt_testing::MapServer> server = kvt_testing::MapServer::Start();
  std::shared_ptr<KVTTestSessionFetcherService> fetcherService =
      std::make_shared<KVTTestSessionFetcherService>();
  std::shared_ptr<RecordingAnalyticsLogger> logger = std::make_shared<RecordingAnalyticsLogger>();

  Fixture() {
    // The addresses used by the tests are built from this pointer, so a server that did not start
    // ends the test here.
    REQUIRE(server);
    // The virtual clock is not kept, so no test advances it; the waits below measure real time
    // with steady_clock.
    KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(
                                     std::make_shared<KVTTestTimingClock>()));
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
    // The same logger object stays in the fixture, which lets Logged() read back what the code
    // under test recorded through the registry.
    registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API, logger);
    // Fetch completions and session events off the main queue, which nothing pumps here.
    fetcherService->setCallbackQueue(platform::dispatch::Queue::createSerial("style fetches"));
    fetcherService->setSessionDelegateQueue(
        platform::dispatch::Queue::createSerial("style fetch sessions"));
    const std::filesystem::path bundle = dir.path() / "Model.bundle";
    std::filesystem::create_directories(bundle);
    // Copied once per fixture and not in DiskCache(), because copy_file without options throws
    // when the target exists and a test may open the cache more than once.
    std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd");
  }

  // Each call makes a new cache object over the same name and directory, so a later one can find
  // what an earlier one wrote. The offline restore below depends on this.
  std::shared_ptr<KVTCoreDataStyleTableDiskCache> DiskCache() {
    return KVTCoreDataStyleTableDiskCache::initWithCacheStorageDescriptor(
        KVTCacheStorageDescriptorImpl::initWithName(
            "Objects", platform::foundation::Bundle::bundleWithPath(dir.path() / "Model.bundle"),
            std::nullopt, dir.path()),
        16);
  }

  // Whether the counter was logged, and whether with dimensions.
  bool Logged(const std::string& counter, bool withDimensions) {
    for (const auto& entry : logger->entries()) {
      // Both parts must match: a counter logged only without dimensions does not satisfy a
      // question about one with them.
      if (entry.counterName == counter && entry.hadDimensions == withDimensions) return true;
    }
    return false;
  }

  // Counts by searching the server's listing as text, so it relies on the exact spelling with one
  // space after the colon. The closing quote is part of the search: "/styles/roadmap" does not
  // match a longer path that starts the same way. The listed path is without the query, which is
  // why callers leave out "?epoch=42".
  int RequestsTo(const std::string& path) {
    const auto reply = server->control("GET", "requests");
    REQUIRE(reply.status == 200);
    int count = 0;
    // Each search resumes one character after the last match, so no entry is counted twice and the
    // loop ends when nothing more is found.
    for (size_t at = reply.body.find("\"path\": \"" + path + "\""); at != std::string::npos;
         at = reply.body.find("\"path\": \"" + path + "\"", at + 1)) {
      ++count;
    }
    return count;
  }
};

using TableFuture = std::future<std::shared_ptr<KVTStyleTable>>;

TableFuture StartLoad(KVTStyleTableService& service, int32_t mapStyle, int32_t epoch) {
  // Held by shared pointer because a promise cannot be copied, while the callback may have to be;
  // it also stays alive if the test stops waiting before the answer comes.
  auto loaded = std::make_shared<std::promise<std::shared_ptr<KVTStyleTable>>>();
  auto future = loaded->get_future();
  service.loadStyleTableForMapStyle(mapStyle, epoch,
                                    platform::dispatch::Queue::createSerial("caller"),
                                    [loaded](std::shared_ptr<KVTStyleTable> table) {
                                      // A promise takes one value: a second call of the callback
                                      // would throw here, so each load has to answer once.
                                      loaded->set_value(std::move(table));
                                    });
  return future;
}

// Bounded, so a load that never answers fails the test and does not hang it. get() uses the future
// up, so each future can be passed here once.
std::shared_ptr<KVTStyleTable> Get(TableFuture& future) {
  REQUIRE(future.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
  return future.get();
}

// The default epoch 0 names no particular epoch; once epoch 42 is active the tests get its table
// this way. The offline test names the epoch itself.
std::shared_ptr<KVTStyleTable> LoadTable(KVTStyleTableService& service, int32_t epoch = 0) {
  auto future = StartLoad(service, kRoadmap, epoch);
  return Get(future);
}

// Waits (bounded) until the service's active epoch is `epoch`.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    // The condition is tested before the deadline, so one that already holds succeeds at once, and
    // false means it was still unmet after 60 seconds.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

bool WaitForActiveEpoch(KVTStyleTableService& service, int32_t epoch) {
  return WaitUntil([&] { return service.activeEpoch() == epoch; });
}

TEST_CASE("a style table that fails twice arrives on the third try, shared by its callers") {
  Fixture f;
  // Armed before the service exists, so its very first table request meets the fault. Two replies
  // of 503 and then a good one make the 3 requests counted below.
  REQUIRE(f.server
              ->control("POST", "faults",
                        "[{\"path\": \"/styles/roadmap\", \"times\": 2, \"status\": 503}]")
              .status == 200);
  // Capturing starts before the service is made, so that the reports of both failed tries are
  // caught.
  platform::oslog::ScopedCapture log;
  std::atomic<int> updates{0};
  // Registered before the service is made, or an epoch that activates at once could be announced
  // unheard. The counter is atomic because the notice may come from another thread.
  auto token = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTStyleTableServiceActiveEpochUpdate, nullptr,
      [&](const platform::foundation::Notification&) { ++updates; });
  auto service = KVTStyleTableService::initWithFetcherService(
      f.fetcherService, EpochParameters::make(f.server->url()), f.DiskCache(), {}, 16, nullptr);
  // Nothing is preloaded: the epoch is active as soon as it loads, and announced, since the
  // overlays that wait for an active epoch hear of it in no other way.
  REQUIRE(WaitForActiveEpoch(*service, kEpoch));
  CHECK(WaitUntil([&] { return updates >= 1; }));
  // The observer refers to the local counter, so it must be gone before the counter is.
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token);

  // Both loads are started before either is waited for. They must end in one shared table object,
  // and the table's address must have seen two failures and one success, 3 requests in all, not a
  // separate round for each caller.
  auto firstFuture = StartLoad(*service, kRoadmap, 0);
  auto secondFuture = StartLoad(*service, kRoadmap, 0);
  auto first = Get(firstFuture);
  REQUIRE(first != nullptr);
  CHECK(first->styleCount() > 0);
  CHECK(Get(secondFuture) == first);
  CHECK(f.RequestsTo("/styles/roadmap") == 3);
  // No fault was armed for the common style data, so the retries of the table must not have
  // fetched it again.
  CHECK(f.RequestsTo("/styles/common") == 1);
  // Each failed try is reported with its address and the server's status.
  const auto reports = log.messages();
  // This counts everything captured so far, so the two failures have to be the only things logged
  // up to here.
  REQUIRE_MESSAGE(reports.size() == 2, reports);
  for (const std::string& report : reports) {
    CHECK(report.find("Error requesting StyleTable (" + f.server->url() +
                      "/styles/roadmap?epoch=42): com.orbano.HTTPStatus error 503") !=
          std::string::npos);
  }
  CHECK(service->styleTablesSummaryForFeedback().find("/styles/roadmap?epoch=42:") !=
        std::string::npos);
  // From memory now.
  CHECK(LoadTable(*service) == first);
  // The count has not moved since the retries, so this load sent no request.
  CHECK(f.RequestsTo("/styles/roadmap") == 3);
  // Disk look-ups are timed with their outcome; disk writes are timed.
  CHECK(WaitUntil([&] {
    // Look-ups are expected with dimensions and the write without. The write may finish after the
    // table has been handed out, hence the wait.
    return f.Logged("StyleTableFetchTime", true) && f.Logged("CommonStyleDataFetchTime", true) &&
           f.Logged("DiskCacheWriteResourceTime", false);
  }));
  // A map style the epoch does not map answers none.
  auto noneFuture = StartLoad(*service, 12, 0);
  // The mapping holds only style 8, so style 12 has no table; the callback must still come, with
  // null, and not leave the caller waiting.
  CHECK(Get(noneFuture) == nullptr);
}

// A model tile of an epoch: styled (with or without the global styles) or not.
class UnstyledTile : public KVTTile {
 public:
  explicit UnstyledTile(int32_t epoch) : epoch_(epoch) {}
  // The epoch is the one property with a real value here; the other overrides answer null, empty,
  // zero or false to complete the interface.
  int32_t majorEpoch() const override { return epoch_; }
  const std::shared_ptr<const KVTTileCoords>& coords() const override { return coords_; }
  const KVTTileType* tileType() const override { return nullptr; }
  int32_t dataVersion() const override { return 0; }
  const std::shared_ptr<KVTTileExpirationState>& expirationState() const override {
    return expiration_;
  }
  std::vector<std::string> mapDataCopyrights() const override { return {}; }
  std::vector<std::string> imageryCopyrights() const override { return {}; }
  int32_t copyrightYear() const override { return 0; }
  const std::optional<std::string>& versionID() const override { return none_; }
  const std::shared_ptr<const KVTInt32Array>& paintExperiments() const override {
    return experiments_;
  }
  const std::optional<std::string>& legalCountry() const override { return none_; }
  bool isTileStoreTile() const override { return false; }
  void refreshValidationTime(int64_t) override {}

 private:
  const int32_t epoch_;
  // These stay empty. They exist because the accessors above return references, which need an
  // object that outlives the call.
  std::shared_ptr<const KVTTileCoords> coords_;
  std::shared_ptr<KVTTileExpirationState> expiration_;
  std::optional<std::string> none_;
  std::shared_ptr<const KVTInt32Array> experiments_;
};

// Adds the styled interface to the plain tile. The staleness checks below set it against
// UnstyledTile, which has no usesGlobalStyles() to ask.
class EpochTile final : public UnstyledTile, public KVTStyledTile {
 public:
  EpochTile(int32_t epoch, bool global) : UnstyledTile(epoch), global_(global) {}
  bool usesGlobalStyles() const override { return global_; }

 private:
  const bool global_;
};

TEST_CASE("a preloaded epoch activates with its table and is restored offline from disk") {
  Fixture f;
  std::atomic<int> updates{0};
  auto token = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTStyleTableServiceActiveEpochUpdate, nullptr,
      [&](const platform::foundation::Notification&) { ++updates; });
  {
    // The block ends this service and its cache before the second service is made, so nothing can
    // be handed over in memory. The cache is kept in a variable because its queues are waited for
    // below.
    auto disk = f.DiskCache();
    auto service = KVTStyleTableService::initWithFetcherService(
        f.fetcherService, EpochParameters::make(f.server->url()), disk, {kRoadmap}, 16, nullptr);
    REQUIRE(WaitForActiveEpoch(*service, kEpoch));
    // Posted just after the epoch becomes active, outside the service's lock.
    CHECK(WaitUntil([&] { return updates >= 1; }));
    // No load has been asked for by the test yet, so this one request is the preload that the
    // activation waited for.
    CHECK(f.RequestsTo("/styles/roadmap") == 1);
    CHECK(service->stableActiveEpoch() == kEpoch);
    // With epoch 42 active, 41 is stale and 42 is not.
    CHECK(service->isTileEpochStaleInternal(kEpoch - 1));
    CHECK_FALSE(service->isTileEpochStaleInternal(kEpoch));
    // Only a tile drawn with the global styles goes stale with its epoch.
    CHECK(service->isTileEpochStale(EpochTile(kEpoch - 1, true)));
    CHECK_FALSE(service->isTileEpochStale(EpochTile(kEpoch, true)));
    CHECK_FALSE(service->isTileEpochStale(EpochTile(kEpoch - 1, false)));
    // An older epoch is not enough by itself: this tile has epoch 41 too, but is not a styled one.
    CHECK_FALSE(service->isTileEpochStale(UnstyledTile(kEpoch - 1)));
    // Writes go through each cache's queue. Both are waited for, up to 30 seconds each, or the
    // service below might find the epoch's resources or its table not yet on disk.
    REQUIRE(disk->epochResourcesCache()->waitForQueueWithTimeout(30));
    REQUIRE(disk->styleTableCache()->waitForQueueWithTimeout(30));
  }
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token);
  // Offline, without server parameters: the stored epoch comes back, and so do its resources
  // and its table, from disk.
  REQUIRE(f.server->stop());
  // The new cache object opens the directory the first service wrote to, which is the only link
  // between the two.
  auto service = KVTStyleTableService::initWithFetcherService(
      f.fetcherService, EpochParameters::make(""), f.DiskCache(), {kRoadmap}, 16, nullptr);
  REQUIRE(WaitForActiveEpoch(*service, kEpoch));
  CHECK(LoadTable(*service, kEpoch) != nullptr);
}

TEST_CASE(
    "the host's user-event logger hears that tile fetching is blocked until an epoch is active") {
  Fixture f;
  // Any object will do as the host, since the test compares only its identity.
  auto host = std::make_shared<platform::foundation::Object>();
  // Without epoch resources no epoch becomes active, so fetching stays blocked.
  auto idle = KVTStyleTableService::initWithFetcherService(
      f.fetcherService, EpochParameters::make(""), nullptr, {}, 16, nullptr, host);
  REQUIRE(idle->logger() != nullptr);
  CHECK(idle->logger()->userEvent3Logger() == host);
  CHECK(idle->logger()->tileFetchingBlocked());

  auto service = KVTStyleTableService::initWithFetcherService(
      f.fetcherService, EpochParameters::make(f.server->url()), f.DiskCache(), {}, 16, nullptr,
      host);
  REQUIRE(service->logger() != nullptr);
  REQUIRE(WaitForActiveEpoch(*service, kEpoch));
  // The logger may hear of the epoch slightly after activeEpoch() shows it, so this waits and does
  // not check once.
  CHECK(WaitUntil([&] { return !service->logger()->tileFetchingBlocked(); }));
  // Another service's updates are not this logger's business.
  CHECK(idle->logger()->tileFetchingBlocked());

  // A service made without a host logger keeps none.
  CHECK(KVTStyleTableService::initWithFetcherService(f.fetcherService, EpochParameters::make(""),
                                                     nullptr, {}, 16, nullptr)
            ->logger() == nullptr);
}

}  // namespace kvt_style_table_service_test
