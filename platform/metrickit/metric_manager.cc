/*
 * Holds one mutex over the subscriber list and the past reports, and keeps that lock out of the
 * callbacks. A delivery stores its reports first, then calls the subscribers it found alive.
 */
#include "platform/metrickit/metric_manager.h"

#include <algorithm>

namespace platform::metrickit {

MetricManager& MetricManager::sharedManager() {
  static MetricManager* manager = new MetricManager;  // never destroyed: used until exit
  return *manager;
}

void MetricManager::addSubscriber(std::weak_ptr<MetricSubscriber> subscriber) {
  foundation::MutexLock lock(mutex_);
  subscribers_.push_back(std::move(subscriber));
}

std::vector<MetricPayload>
MetricManager::addSubscriberReturningPastPayloads(std::weak_ptr<MetricSubscriber> subscriber) {
  foundation::MutexLock lock(mutex_);
  subscribers_.push_back(std::move(subscriber));
  return past_;
}

void MetricManager::removeSubscriber(const MetricSubscriber* subscriber) {
  foundation::MutexLock lock(mutex_);
  std::erase_if(subscribers_, [&](const std::weak_ptr<MetricSubscriber>& weak) {
    const auto held = weak.lock();
    // Expired entries go too; deliver skips them but leaves them in the list. A subscriber added
    // twice loses both entries.
    return !held || held.get() == subscriber;
  });
}

std::vector<MetricPayload> MetricManager::pastPayloads() const {
  foundation::MutexLock lock(mutex_);
  return past_;
}

void MetricManager::deliver(std::vector<MetricPayload> payloads) {
  // Strong references keep the receivers alive through their calls, and with the lock released a
  // callback may call the manager again. One removed after this snapshot still gets the delivery.
  std::vector<std::shared_ptr<MetricSubscriber>> receivers;
  {
    foundation::MutexLock lock(mutex_);
    past_.insert(past_.end(), payloads.begin(), payloads.end());
    for (const auto& weak : subscribers_) {
      if (auto subscriber = weak.lock()) receivers.push_back(std::move(subscriber));
    }
  }
  for (const auto& subscriber : receivers) subscriber->didReceiveMetricPayloads(payloads);
}

void MetricManager::reset() {
  foundation::MutexLock lock(mutex_);
  subscribers_.clear();
  past_.clear();
}

}  // namespace platform::metrickit
