// The tile fetcher: its limit of requests in flight, dropped requests and gone requesters,
// parameters scrubbed from what is sent, and many threads sharing one fetcher.

#include "tiles/KVTTileFetcherImpl.h"

#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "tiles/KVTTileService.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace kvt_tile_fetcher_test {

// A tile service that remembers what it was asked and answers when the test says so, or, with
// `answerOn` set, answers 3 then 1 from that queue.
class FakeService final : public KVTTileService {
 public:
  struct Asked {
    KVTTileCoordsPtr coords;
    KVTTileCallbackTarget target;
    KVTTileCallback callback;
  };

  void requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                   KVTTileCallback callback) override {
    if (answerOn != nullptr) {
      answerOn->async([this, coords, target, callback] {
        KVTTileServiceInvokeCallback(target, callback, this, coords, 3, nullptr);
        KVTTileServiceInvokeCallback(target, callback, this, coords, 1, nullptr);
      });
      return;
    }
    platform::foundation::MutexLock lock(mutex);
    asked.push_back({coords, std::move(target), std::move(callback)});
  }
  void answer(size_t index, int32_t status) {
    Asked a;
    {
      platform::foundation::MutexLock lock(mutex);
      a = asked.at(index);
    }
    KVTTileServiceInvokeCallback(a.target, a.callback, this, a.coords, status, nullptr);
  }
  size_t askedCount() {
    platform::foundation::MutexLock lock(mutex);
    return asked.size();
  }

  void prefetchTile(const KVTTileCoordsPtr&, int32_t, KVTTileCallbackTarget,
                    KVTTileCallback) override {}
  void requestCachedTile(const KVTTileCoordsPtr&, KVTTileCallbackTarget,
                         KVTTileCallback) override {}
  void removeTile(const KVTTileCoordsPtr&) override {}
  void cancelCallback(const void*) override {}
  void reserveSetInDataCache(const KVTTileCoordsSet&, const void*) override {}
  void cancelDataCacheReservationForClient(const void*) override {}
  void deleteTileCaches() override {}
  void toggleNetworkFetchingForTesting(bool) override {}
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> h) override {
    h();
  }
  std::shared_ptr<KVTTimingClock> timingClock() const override { return nullptr; }
  std::shared_ptr<KVTTileTypeExpirations> expirations() const override { return nullptr; }
  int32_t dataVersion() const override { return 0; }
  int32_t majorEpoch() const override { return 0; }
  std::string name() const override { return "fake"; }
  const KVTTileType* serverTileType() const override { return nullptr; }

  std::shared_ptr<platform::dispatch::Queue> answerOn;
  platform::foundation::Mutex mutex;
  std::vector<Asked> asked;
};

// A requester: the statuses it saw, and the coordinates it was called with.
struct Requester {
  platform::foundation::Mutex mutex;
  std::vector<int32_t> statuses;
  std::vector<KVTTileCoordsPtr> coords;
};

KVTTileFetcher::Callback Recording() {
  return [](const std::shared_ptr<void>& target, KVTTileService*, const KVTTileCoordsPtr& coords,
            int32_t status, const KVTModelTile&) {
    auto* requester = static_cast<Requester*>(target.get());
    platform::foundation::MutexLock lock(requester->mutex);
    requester->statuses.push_back(status);
    requester->coords.push_back(coords);
  };
}

KVTTileCoordsPtr At(int32_t x) { return KVTTileCoords::initWithZoom(12, x, 7); }

TEST_CASE("a 17th request waits until one of the first 16 ends with 1, 4 or 5") {
  struct Case {
    int32_t status;
    bool freesSlot;
  };
  const Case cases[] = {{1, true}, {4, true}, {5, true}, {2, false}, {3, false}};
  for (const Case& c : cases) {
    CAPTURE(c.status);
    auto fetcher = KVTTileFetcherImpl::initWithRequestMax(16);
    auto service = std::make_shared<FakeService>();
    auto requester = std::make_shared<Requester>();
    for (int32_t i = 0; i < 17; ++i) {
      fetcher->requestTileCoords(At(i), service, requester, Recording(), false);
    }
    CHECK(service->askedCount() == 16);
    CHECK(fetcher->waitingCount() == 1);
    service->answer(5, c.status);
    CHECK(service->askedCount() == (c.freesSlot ? 17u : 16u));
    CHECK(requester->statuses == std::vector<int32_t>{c.status});
    if (c.freesSlot) CHECK(service->asked.back().coords->x() == 16);
  }
}

TEST_CASE("dropped requests: a waiting one is never sent, one in flight reaches nobody") {
  auto fetcher = KVTTileFetcherImpl::initWithRequestMax(1);
  auto service = std::make_shared<FakeService>();
  auto requester = std::make_shared<Requester>();
  auto first = fetcher->requestTileCoords(At(0), service, requester, Recording(), false);
  auto second = fetcher->requestTileCoords(At(1), service, requester, Recording(), false);
  auto third = fetcher->requestTileCoords(At(2), service, requester, Recording(), false);
  fetcher->dropRequest(second);
  fetcher->dropRequest(first);
  CHECK(fetcher->inFlightCount() == 1);  // stays until its final status
  service->answer(0, 1);
  CHECK(requester->statuses.empty());
  REQUIRE(service->askedCount() == 2);
  CHECK(service->asked[1].coords->x() == 2);  // the second was skipped
  service->answer(1, 4);
  CHECK(requester->statuses == std::vector<int32_t>{4});
  CHECK(fetcher->inFlightCount() == 0);
  CHECK(fetcher->description().find("max=1, inflight=0, waiting=0") != std::string::npos);
}

TEST_CASE("a requester that went away receives nothing, and its slot is still freed") {
  auto fetcher = KVTTileFetcherImpl::initWithRequestMax(1);
  auto service = std::make_shared<FakeService>();
  auto gone = std::make_shared<Requester>();
  auto staying = std::make_shared<Requester>();
  fetcher->requestTileCoords(At(0), service, gone, Recording(), false);
  fetcher->requestTileCoords(At(1), service, staying, Recording(), false);
  gone.reset();
  service->answer(0, 1);
  REQUIRE(service->askedCount() == 2);
  service->answer(1, 1);
  CHECK(staying->statuses == std::vector<int32_t>{1});
}

TEST_CASE("scrubbed requests go without parameters; the requester sees its own coordinates") {
  auto fetcher = KVTTileFetcherImpl::initWithRequestMax(4);
  auto service = std::make_shared<FakeService>();
  auto requester = std::make_shared<Requester>();
  platform::foundation::Dictionary params;
  params.emplace("kKVTTileCoordsPipeMetadata", platform::foundation::Value(std::string("p")));
  auto withParams = KVTTileCoords::initWithZoom(12, 1, 7, params);
  auto plain = At(2);
  fetcher->requestTileCoords(withParams, service, requester, Recording(), true);
  fetcher->requestTileCoords(plain, service, requester, Recording(), true);
  REQUIRE(service->askedCount() == 2);
  CHECK_FALSE(service->asked[0].coords->requestParams().has_value());
  CHECK(service->asked[0].coords->x() == 1);
  CHECK(service->asked[1].coords == plain);  // nothing to scrub: the same object
  service->answer(0, 1);
  REQUIRE(requester->coords.size() == 1);
  CHECK(requester->coords[0] == withParams);
}

TEST_CASE("threads sharing a fetcher: every request ends exactly once") {
  auto fetcher = KVTTileFetcherImpl::initWithRequestMax(16);
  auto service = std::make_shared<FakeService>();
  service->answerOn = platform::dispatch::Queue::createConcurrent("fetcher-test-answers");
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::shared_ptr<Requester>> requesters;
  for (int t = 0; t < kThreads; ++t) requesters.push_back(std::make_shared<Requester>());
  // Entered per request, left on its final status.
  auto answered = platform::dispatch::Group::create();
  std::atomic<int> finals{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        answered->enter();
        // Overlapping coordinates: every thread asks for the same few tiles.
        fetcher->requestTileCoords(
            At(i % 5), service, requesters[t],
            [&finals, answered](const std::shared_ptr<void>& target, KVTTileService* s,
                                const KVTTileCoordsPtr& c, int32_t status,
                                const KVTModelTile& tile) {
              Recording()(target, s, c, status, tile);
              if (status == 1) {
                finals.fetch_add(1);
                answered->leave();
              }
            },
            false);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  REQUIRE(answered->wait(platform::foundation::DeadlineAfter(std::chrono::minutes(2))));
  CHECK(finals.load() == kThreads * kPerThread);
  for (const auto& requester : requesters) {
    platform::foundation::MutexLock lock(requester->mutex);
    CHECK(requester->statuses.size() == 2 * kPerThread);
  }
  CHECK(fetcher->inFlightCount() == 0);
  CHECK(fetcher->waitingCount() == 0);
}

}  // namespace kvt_tile_fetcher_test
