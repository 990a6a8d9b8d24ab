// The tile fetcher: its limit of requests in flight, dropped requests and gone requesters, and
// parameters scrubbed from what is sent. Threads sharing a fetcher: KVTCustomTileService_test.

#include "tiles/KVTTileFetcherImpl.h"

#include "tiles/KVTTileService.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvt_tile_fetcher_test {

// A tile service that remembers what it was asked and answers when the test says so.
class FakeService final : public KVTTileService {
 public:
  struct Asked {
    KVTTileCoordsPtr coords;
    KVTTileCallbackTarget target;
    KVTTileCallback callback;
  };

  void requestTile(const KVTTileCoordsPtr& coords, KVTTileCallbackTarget target,
                   KVTTileCallback callback) override {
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

}  // namespace kvt_tile_fetcher_test
