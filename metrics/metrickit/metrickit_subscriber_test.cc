#include "metrics/metrickit/metrickit_subscriber.h"

#include <doctest/doctest.h>

#include <utility>
#include <vector>

namespace {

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

}  // namespace
