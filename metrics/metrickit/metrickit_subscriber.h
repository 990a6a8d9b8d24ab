#pragma once

// Hands the app-exit counts of the system's metric reports to a block: once per report that has
// them, with the normal and the abnormal exits of the foreground and background together.
// Counts that would overflow their sum saturate.
//
// Thread safety: `startListening` may be called from any thread, once; the block runs on the
// thread that delivers a report (for past reports, the caller of `startListening`).

#include "platform/metrickit/metric_manager.h"

#include <cstdint>
#include <functional>
#include <memory>

class KVTSDKMetricKitSubscriber final
    : public platform::metrickit::MetricSubscriber,
      public std::enable_shared_from_this<KVTSDKMetricKitSubscriber> {
 public:
  using AppExitLoggingBlock = std::function<void(uint64_t normalExits, uint64_t abnormalExits)>;

  static std::shared_ptr<KVTSDKMetricKitSubscriber>
  initWithAppExitLoggingBlock(AppExitLoggingBlock block);

  // Subscribes to later reports and processes those already delivered.
  void startListening();

  void didReceiveMetricPayloads(
      const std::vector<platform::metrickit::MetricPayload>& payloads) override;

  explicit KVTSDKMetricKitSubscriber(AppExitLoggingBlock block) : block_(std::move(block)) {}
  ~KVTSDKMetricKitSubscriber() override;

 private:
  const AppExitLoggingBlock block_;
};
