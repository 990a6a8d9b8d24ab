#include "metrics/metrickit/metrickit_subscriber.h"

namespace {

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

std::shared_ptr<KVTSDKMetricKitSubscriber>
KVTSDKMetricKitSubscriber::initWithAppExitLoggingBlock(AppExitLoggingBlock block) {
  if (!block) return nullptr;
  return std::make_shared<KVTSDKMetricKitSubscriber>(std::move(block));
}

KVTSDKMetricKitSubscriber::~KVTSDKMetricKitSubscriber() {
  platform::metrickit::MetricManager::sharedManager().removeSubscriber(this);
}

void KVTSDKMetricKitSubscriber::startListening() {
  // Subscribing and reading the past reports apart would let a report delivered in between
  // arrive twice: once delivered, once read.
  didReceiveMetricPayloads(
      platform::metrickit::MetricManager::sharedManager().addSubscriberReturningPastPayloads(
          weak_from_this()));
}

void KVTSDKMetricKitSubscriber::didReceiveMetricPayloads(
    const std::vector<platform::metrickit::MetricPayload>& payloads) {
  for (const auto& payload : payloads) {
    if (!payload.applicationExitMetrics) continue;
    const auto& exits = *payload.applicationExitMetrics;
    block_(SaturatingAdd(exits.foreground.normal, exits.background.normal),
           SaturatingAdd(exits.foreground.abnormal, exits.background.abnormal));
  }
}
