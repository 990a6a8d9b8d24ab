// The DASH tile service's batches, with stand-ins that record where each batch went: how requests
// group into batches, when a direct-to-paint batch leaves (on virtual time), where a batch goes
// whose type has no paint service, and that concurrent requests for overlapping coordinates each
// end once.

#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTDASHTileService.h"
#include "tiles/KVTTileRequestBuilder.h"
#include "tiles/KVTTileType.h"
#include "tiles/dash_tile_service_test_support.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kvt_dash_tile_service_test {

using kvt_dash_tile_service_test_support::BatchLog;
using kvt_dash_tile_service_test_support::TestBatch;
using kvt_dash_tile_service_test_support::TestPaintService;

class Parameters final : public KVTCoreClientParameters {
 public:
  explicit Parameters(Private key) : KVTCoreClientParameters(key) {}
  static std::shared_ptr<Parameters> make() {
    return makeWithStoragePath<Parameters>(std::nullopt);
  }
  bool useDirectToPaint() override { return direct; }
  bool direct = false;

  // A paint template for the type, with a batch size when given.
  void addTemplate(const KVTTileType& type, std::optional<int32_t> batchSize) {
    REQUIRE(updateTypedParamGroup(
        kvt_dash_tile_service_test_support::PaintTemplateGroup(type, batchSize).get()));
  }
};

struct Fixture {
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  // Tile responses look up their expiration and zoom tables through the tiles provider.
  KVTScopedTilesProvider tiles;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTTestTaskScheduling> scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  // Bound before the parameters are made.
  std::shared_ptr<KVTTestDASHConnection> registryConnection = KVTBindTestDASHConnection(registry);
  std::shared_ptr<Parameters> parameters = Parameters::make();
  std::shared_ptr<void> target = std::make_shared<int>(0);
  BatchLog log;

  explicit Fixture(bool underTests, kvt_dash_tile_service_test_support::OnSend onSend = nullptr)
      : log(std::move(onSend)) {
    KVTx_ZJCSSetIsTestingOverrideForTesting(underTests);
    KVTBindVirtualTime(registry, scheduler);
  }
  ~Fixture() { KVTx_ZJCSSetIsTestingOverrideForTesting(std::nullopt); }

  std::shared_ptr<KVTDASHTileService> Make(const KVTTileType* type, uint32_t flags = 0) {
    KVTDASHTileService::Configuration c;
    c.connection = std::make_shared<KVTTestDASHConnection>();
    c.paintService = std::make_shared<TestPaintService>();
    c.batchedTileRequestMaker = log.maker();
    c.clientParameters = parameters;
    c.requestBuilder = std::make_shared<KVTTileRequestBuilder>();
    c.timingClock = clock;
    c.serviceFlags = flags;
    c.tileType = type;
    c.imageTileFormats = true;
    return KVTDASHTileService::initWithConfiguration(std::move(c));
  }

  void Request(KVTDASHTileService& service, int zoom, int count) {
    for (int i = 0; i < count; ++i) {
      service.requestTile(KVTTileCoords::initWithZoom(zoom, i, 0), target, {});
    }
    REQUIRE(service.waitForWorkQueueWithTimeout(30));
  }
};

TEST_CASE("requests group into batches by size limit and zoom") {
  struct Case {
    std::string name;
    bool underTests;
    std::optional<int32_t> templateBatchSize;
    std::vector<std::pair<int, int>> zoomsAndCounts;
    std::string batches;
  };
  const Case cases[] = {
      {"default limit", false, std::nullopt, {{10, 9}}, "dash 8, dash 1"},
      {"template size 4", false, 4, {{10, 9}}, "dash 4, dash 4, dash 1"},
      {"a new zoom closes the batch", false, std::nullopt, {{14, 1}, {15, 1}}, "dash 1, dash 1"},
      {"under tests one request a batch", true, std::nullopt, {{10, 3}}, "dash 1, dash 1, dash 1"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f(c.underTests);
    const KVTTileType* type = KVTTileTypeSatellite();
    REQUIRE(type->paintTileType() != 0);
    if (c.templateBatchSize) f.parameters->addTemplate(*type, c.templateBatchSize);
    auto service = f.Make(type);
    for (const auto& [zoom, count] : c.zoomsAndCounts) f.Request(*service, zoom, count);
    CHECK(f.log.summary() == c.batches);
    CHECK(service->DASHRequestID() == 108);
  }
}

TEST_CASE("a direct-to-paint batch leaves 10 ms after it opened; without paint service at once") {
  for (const uint32_t flags : {0u, kKVTTileServiceFlagNoPaintService}) {
    CAPTURE(flags);
    Fixture f(false);
    f.parameters->direct = true;
    const KVTTileType* type = KVTTileTypeSatellite();
    f.parameters->addTemplate(*type, std::nullopt);
    auto service = f.Make(type, flags);
    if (flags == 0) {
      // The paint send is counted in the service's work until it has left, so the test waits
      // for the batch's timer instead.
      service->requestTile(KVTTileCoords::initWithZoom(10, 1, 0), f.target, {});
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!f.scheduler->nextDueInMillis() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
      REQUIRE(f.scheduler->nextDueInMillis() == std::optional<int64_t>(10));
      f.scheduler->advance(9);
      CHECK(f.log.summary() == "open 1");
      f.scheduler->advance(1);
      REQUIRE(service->waitForWorkQueueWithTimeout(30));
      CHECK(f.log.summary() == "paint 1");
    } else {
      // Nobody would take it on the paint path: it goes on the DASH connection.
      f.Request(*service, 10, 1);
      CHECK(f.log.summary() == "dash 1");
    }
  }
}

TEST_CASE("threads requesting overlapping coordinates: every request ends exactly once") {
  // Each batch is answered as it leaves, with no tiles: every request ends with 4.
  Fixture f(false, [](const std::shared_ptr<TestBatch>& batch, const char*) {
    batch->answer([](const std::vector<KVTTileRequestPtr>&) {
      auto reply = KVTx_RNVMapTileResponseProto::create();
      reply->header()->setResponseCode(static_cast<RNVMapTileResponseHeader_ResponseCode>(0));
      return std::make_pair(ZRCRef<KVTx_ZRCMessage>(reply),
                            std::optional<platform::foundation::Error>());
    });
  });
  auto service = f.Make(KVTTileTypeSatellite());
  constexpr int kThreads = 6;
  constexpr int kPerThread = 40;
  std::vector<std::atomic<int>> finals(kThreads * kPerThread);
  std::vector<std::atomic<int>> others(kThreads * kPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const int slot = t * kPerThread + i;
        // Neighbouring threads ask for the same coordinates.
        service->requestTile(
            KVTTileCoords::initWithZoom(12, (i + t) % 25, 3), f.target,
            [&, slot](const std::shared_ptr<void>&, KVTTileService*, const KVTTileCoordsPtr&,
                      int32_t status, const KVTModelTile&) {
              ++(status == 1 || status == 4 || status == 5 ? finals : others)[slot];
            });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Answers are handed over outside the service's queued work: wait for both.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    REQUIRE(service->waitForWorkQueueWithTimeout(30));
    std::this_thread::yield();
  } while ((service->hasRequestsInFlight() || f.log.answering() > 0) &&
           std::chrono::steady_clock::now() < deadline);
  CHECK_FALSE(service->hasRequestsInFlight());
  for (size_t i = 0; i < finals.size(); ++i) {
    CAPTURE(i);
    CHECK(finals[i].load() == 1);
    CHECK(others[i].load() <= 1);
  }
}

}  // namespace kvt_dash_tile_service_test
