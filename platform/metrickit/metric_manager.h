#pragma once

// The system's daily metric reports. Linux keeps none, so reports come only from `deliver`,
// which tests (and a host that gathers its own) call: each delivered report goes to every
// subscriber and stays among the past reports that new subscribers may read.
//
// Thread safety: every member may be called from any thread. Subscribers are called on the
// delivering thread, without the manager's lock held; they are held weakly.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::metrickit {

// How often the application ended in one state (foreground or background) over a report's span.
struct AppExitCounts {
  uint64_t normal = 0;
  uint64_t abnormal = 0;  // crashes, watchdog and resource-limit terminations together
};

struct AppExitMetric {
  AppExitCounts foreground;
  AppExitCounts background;
};

struct MetricPayload {
  std::optional<AppExitMetric> applicationExitMetrics;
};

class MetricSubscriber {
 public:
  virtual ~MetricSubscriber() = default;
  virtual void didReceiveMetricPayloads(const std::vector<MetricPayload>& payloads) = 0;
};

class MetricManager {
 public:
  static MetricManager& sharedManager();

  void addSubscriber(std::weak_ptr<MetricSubscriber> subscriber);
  // Adds the subscriber and returns the past reports in one step: every report reaches it
  // exactly once, either among these or through a later delivery.
  std::vector<MetricPayload> addSubscriberReturningPastPayloads(
      std::weak_ptr<MetricSubscriber> subscriber);
  void removeSubscriber(const MetricSubscriber* subscriber);
  std::vector<MetricPayload> pastPayloads() const;

  void deliver(std::vector<MetricPayload> payloads);
  // Forgets past reports and subscribers (tests start from nothing).
  void reset();

 private:
  mutable foundation::Mutex mutex_;
  std::vector<std::weak_ptr<MetricSubscriber>> subscribers_ GUARDED_BY(mutex_);
  std::vector<MetricPayload> past_ GUARDED_BY(mutex_);
};

}  // namespace platform::metrickit
