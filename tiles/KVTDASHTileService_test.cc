// The DASH tile service's batches, with a transport that records them: how requests group into
// batches, when a direct-to-paint batch leaves (on virtual time), where a batch goes whose type
// has no paint service, and that concurrent requests for overlapping coordinates each end once.

#include "platform/dispatch/queue.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTDASHTileService.h"
#include "tiles/KVTTileRequestBuilder.h"
#include "tiles/KVTTileType.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace kvt_dash_tile_service_test {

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
    auto paintTemplate = KVTx_LQVPaintRequestTemplate::create();
    paintTemplate->setTileType(static_cast<LQVPaintRequestTemplateTileType>(type.paintTileType()));
    paintTemplate->setPaintRequest(KVTx_LQVPaintRequest::create());
    if (batchSize) paintTemplate->setRequestBatchSize(*batchSize);
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(static_cast<RNVParameterGroupProto_Type>(37));
    group->paintParameters()->templateResponse()->paintRequestTemplateArray()->addObject(
        std::move(paintTemplate));
    // Paint parameters without epoch resources are not taken.
    group->paintParameters()->epochResources()->setCurrentPaintEpoch(1);
    REQUIRE(updateTypedParamGroup(group.get()));
  }
};

class NoBuilder final : public KVTTileRequestBuilder {
 public:
  ZRCRef<KVTx_RNVMapTileRequestProto>
  requestProtoBufForTileService(KVTPaintTileServing&, const std::vector<KVTTileRequestPtr>&,
                                int32_t) override {
    return nullptr;
  }
  ZRCRef<KVTx_LQVPaintRequest>
  paintRequestProtoBufForTileService(KVTPaintTileServing&, const std::vector<KVTTileRequestPtr>&,
                                     int32_t) override {
    return nullptr;
  }
};

class Batch final : public platform::foundation::Object {
 public:
  explicit Batch(KVTTileBatchTransport::Batch list) : list(std::move(list)) {}
  const KVTTileBatchTransport::Batch list;
};

// Records where each batch went; answers nothing unless told to.
struct Recorder {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::shared_ptr<Batch>>> sent;
  // Answer each batch at once with an empty reply (every tile missing: status 4).
  bool answer = false;
  // Answers handed to the service's work queue and not yet handled.
  std::atomic<int> answering{0};

  KVTTileBatchTransport transport(std::shared_ptr<std::weak_ptr<KVTDASHTileService>> owner) {
    KVTTileBatchTransport t;
    t.openBatch = [](KVTTileBatchTransport::Batch list, std::shared_ptr<KVTPaintTileServing>) {
      return std::make_shared<Batch>(std::move(list));
    };
    auto record = [this, owner](const char* where, const KVTTileBatchTransport::BatchRequest& r) {
      auto batch = std::static_pointer_cast<Batch>(r);
      {
        std::lock_guard<std::mutex> lock(mutex);
        sent.emplace_back(where, batch);
      }
      if (!answer) return;
      auto service = owner->lock();
      service->stopAddingToBatchRequest(r.get());
      auto reply = KVTx_RNVMapTileResponseProto::create();
      reply->header()->setResponseCode(static_cast<RNVMapTileResponseHeader_ResponseCode>(0));
      std::vector<KVTTileRequestPtr> tiles = *batch->list;
      ++answering;
      service->workQueue()->async([this, service, reply, tiles] {
        service->handleServerResponse(reply, std::nullopt, tiles, 0);
        --answering;
      });
    };
    t.sendOnConnection = [record](const KVTTileBatchTransport::BatchRequest& r) {
      record("dash", r);
    };
    t.sendToPaint = [record](const KVTTileBatchTransport::BatchRequest& r, const KVTTileType*,
                             std::shared_ptr<KVTPaintTileServing>) { record("paint", r); };
    return t;
  }
  // "dash 8, dash 1": where each batch went and what it held, in sending order.
  std::string summary() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string out;
    for (const auto& [where, batch] : sent) {
      out += (out.empty() ? "" : ", ") + where + " " + std::to_string(batch->list->size());
    }
    return out;
  }
};

struct Fixture {
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTTestTaskScheduling> scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  std::shared_ptr<Parameters> parameters = Parameters::make();
  Recorder recorder;
  std::shared_ptr<void> target = std::make_shared<int>(0);

  explicit Fixture(bool underTests) {
    KVTx_ZJCSSetIsTestingOverrideForTesting(underTests);
    KVTBindVirtualTime(registry, scheduler);
  }
  ~Fixture() { KVTx_ZJCSSetIsTestingOverrideForTesting(std::nullopt); }

  std::shared_ptr<KVTDASHTileService> Make(const KVTTileType* type, uint32_t flags = 0) {
    auto owner = std::make_shared<std::weak_ptr<KVTDASHTileService>>();
    KVTDASHTileService::Configuration c;
    c.connection = std::make_shared<KVTTestDASHConnection>();
    c.transport = recorder.transport(owner);
    c.clientParameters = parameters;
    c.requestBuilder = std::make_shared<NoBuilder>();
    c.timingClock = clock;
    c.serviceFlags = flags;
    c.tileType = type;
    c.tileFormats = KVTDASHTileService::imageTileFormats();
    auto service = KVTDASHTileService::initWithConfiguration(std::move(c));
    *owner = service;
    return service;
  }

  void Request(KVTDASHTileService& service, int zoom, int count) {
    for (int i = 0; i < count; ++i) {
      service.requestTile(KVTTileCoords::initWithZoom(zoom, i, 0), target,
                          [](const std::shared_ptr<void>&, KVTTileService*, const KVTTileCoordsPtr&,
                             int32_t, const KVTModelTile&) {});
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
    const auto batches = f.recorder.summary();
    CHECK(batches == c.batches);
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
      CHECK(f.recorder.summary() == "");
      f.scheduler->advance(1);
      REQUIRE(service->waitForWorkQueueWithTimeout(30));
      CHECK(f.recorder.summary() == "paint 1");
    } else {
      // Nobody would take it on the paint path: it goes on the DASH connection.
      f.Request(*service, 10, 1);
      CHECK(f.recorder.summary() == "dash 1");
    }
  }
}

TEST_CASE("threads requesting overlapping coordinates: every request ends exactly once") {
  Fixture f(false);
  f.recorder.answer = true;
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
        service->requestTile(KVTTileCoords::initWithZoom(12, (i + t) % 25, 3), f.target,
                             [&, slot](const std::shared_ptr<void>&, KVTTileService*,
                                       const KVTTileCoordsPtr&, int32_t status,
                                       const KVTModelTile&) {
                               if (status == 1 || status == 4 || status == 5) {
                                 ++finals[slot];
                               } else {
                                 ++others[slot];
                               }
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
  } while ((service->hasRequestsInFlight() || f.recorder.answering > 0) &&
           std::chrono::steady_clock::now() < deadline);
  CHECK_FALSE(service->hasRequestsInFlight());
  for (size_t i = 0; i < finals.size(); ++i) {
    CAPTURE(i);
    CHECK(finals[i].load() == 1);
    CHECK(others[i].load() <= 1);
  }
}

}  // namespace kvt_dash_tile_service_test
