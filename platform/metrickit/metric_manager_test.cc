/*
 * Checks one delivery against a kept, a removed and an already destroyed subscriber, on the shared
 * manager, which is reset at both ends so that no state passes between tests.
 */
#include "platform/metrickit/metric_manager.h"

#include <doctest/doctest.h>

namespace {

using platform::metrickit::MetricManager;
using platform::metrickit::MetricPayload;

// Counts reports, not calls: one delivery of two adds 2.
class Recorder final : public platform::metrickit::MetricSubscriber {
 public:
  size_t received = 0;
  void didReceiveMetricPayloads(const std::vector<MetricPayload>& payloads) override {
    received += payloads.size();
  }
};

TEST_CASE("delivered reports reach live subscribers and stay among the past reports") {
  auto& manager = MetricManager::sharedManager();
  manager.reset();
  auto kept = std::make_shared<Recorder>();
  auto removed = std::make_shared<Recorder>();
  manager.addSubscriber(kept);
  manager.addSubscriber(removed);
  {
    // Dies at the end of this block, leaving an expired entry in the manager's list.
    auto released = std::make_shared<Recorder>();
    manager.addSubscriber(released);
  }
  manager.removeSubscriber(removed.get());
  manager.deliver({MetricPayload{}, MetricPayload{}});
  CHECK(kept->received == 2);
  CHECK(removed->received == 0);
  CHECK(manager.pastPayloads().size() == 2);
  manager.reset();
  CHECK(manager.pastPayloads().empty());
}

}  // namespace
