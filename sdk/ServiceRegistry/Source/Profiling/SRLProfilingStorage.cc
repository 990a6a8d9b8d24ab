/*
 * Collects profiling results in two independently locked containers: a list of immutable events
 * and a map of aggregates that change in place. That difference decides how they are read: events
 * are handed out as shared pointers, aggregates only as copies.
 */
#include "sdk/ServiceRegistry/Source/Profiling/SRLProfilingStorage.h"

#include <algorithm>

using platform::foundation::MutexLock;

KVTx_SRLProfilingStorage& KVTx_SRLProfilingStorage::sharedInstance() {
  static KVTx_SRLProfilingStorage* const storage = new KVTx_SRLProfilingStorage();
  return *storage;
}

void KVTx_SRLProfilingStorage::storeServiceInitializationEvent(
    std::shared_ptr<const KVTx_SRLPServiceInitializationEvent> event) {
  MutexLock lock(eventsLock_);
  events_.push_back(std::move(event));
}

void KVTx_SRLProfilingStorage::storeServiceInitializationNewInstanceEventWithAPIDescription(
    const std::string& apiDescription, const std::string& implDescription, uint64_t durationNs) {
  MutexLock lock(newInstanceLock_);
  // The lookup inserts a null pointer for a new key, which marks the first creation. The key is
  // the implementation alone, so the aggregate keeps the API name it was first stored with.
  auto& aggregate = newInstanceEvents_[implDescription];
  if (aggregate != nullptr) {
    aggregate->addInitializationWithDurationNs(durationNs);
  } else {
    aggregate = KVTx_SRLPServiceInitializationNewInstanceEvent::initWithAPIDescription(
        apiDescription, implDescription, durationNs);
  }
}

std::vector<std::shared_ptr<const KVTx_SRLPServiceInitializationEvent>>
KVTx_SRLProfilingStorage::serviceInitializationEvents() const {
  std::vector<std::shared_ptr<const KVTx_SRLPServiceInitializationEvent>> events;
  {
    MutexLock lock(eventsLock_);
    // Only pointers are copied under the lock; sorting the snapshot afterwards doesn't hold up
    // writers. Events with equal start times stay in the order they were stored.
    events = events_;
  }
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
    return a->monotonicRawClockStartTime() < b->monotonicRawClockStartTime();
  });
  return events;
}

std::vector<std::shared_ptr<KVTx_SRLPServiceInitializationNewInstanceEvent>>
KVTx_SRLProfilingStorage::serviceInitializationNewInstanceEvents() const {
  MutexLock lock(newInstanceLock_);
  std::vector<std::shared_ptr<KVTx_SRLPServiceInitializationNewInstanceEvent>> copies;
  copies.reserve(newInstanceEvents_.size());
  // Copied under the lock because writers change the aggregates in place.
  for (const auto& [name, aggregate] : newInstanceEvents_) copies.push_back(aggregate->copy());
  return copies;
}
