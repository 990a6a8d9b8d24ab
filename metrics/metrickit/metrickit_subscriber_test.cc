#include "metrics/metrickit/metrickit_subscriber.h"

#include <doctest/doctest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace kvt_metrickit_subscriber_test {

using platform::metrickit::AppExitMetric;
using platform::metrickit::MetricManager;
using platform::metrickit::MetricPayload;

MetricPayload Exits(uint64_t fgNormal, uint64_t bgNormal, uint64_t fgAbnormal,
                    uint64_t bgAbnormal) {
  return MetricPayload{AppExitMetric{{fgNormal, fgAbnormal}, {bgNormal, bgAbnormal}}};
}

TEST_CASE("the block gets the app-exit counts of past and later reports") {
  auto& manager = MetricManager::sharedManager();
  manager.reset();
  manager.deliver({Exits(1, 2, 3, 4), MetricPayload{}});
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  auto subscriber = KVTSDKMetricKitSubscriber::initWithAppExitLoggingBlock(
      [&](uint64_t normal, uint64_t abnormal) { calls.emplace_back(normal, abnormal); });
  REQUIRE(subscriber);
  subscriber->startListening();
  manager.deliver({Exits(UINT64_MAX, 5, 0, 0)});
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{3, 7}, {UINT64_MAX, 0}};
  CHECK(calls == expected);
  subscriber.reset();
  manager.deliver({Exits(1, 1, 1, 1)});  // a released subscriber hears nothing
  CHECK(calls.size() == 2);
  manager.reset();
}

TEST_CASE("reports delivered while the subscriber starts listening reach it once each") {
  auto& manager = MetricManager::sharedManager();
  constexpr int kDeliveries = 200;
  // The subscriber starts in the middle of a stream of deliveries from another thread.
  for (int round = 0; round < 100; ++round) {
    manager.reset();
    std::atomic<int> calls{0};
    auto subscriber = KVTSDKMetricKitSubscriber::initWithAppExitLoggingBlock(
        [&](uint64_t, uint64_t) { calls.fetch_add(1); });
    std::atomic<bool> streaming{false};
    std::thread deliverer([&] {
      for (int i = 0; i < kDeliveries; ++i) {
        manager.deliver({Exits(1, 0, 0, 0)});
        if (i == kDeliveries / 4) streaming.store(true);
      }
    });
    while (!streaming.load()) {
    }
    subscriber->startListening();
    deliverer.join();
    REQUIRE(calls.load() == kDeliveries);
  }
  manager.reset();
}

}  // namespace kvt_metrickit_subscriber_test
