#pragma once

// Where registry profiling keeps what it measured, for the process's lifetime: the creation
// events of memoised services and one aggregate per implementation that makes a new instance
// on every injection.
//
// Thread safety: any thread; each collection has its own lock, and readers get snapshots.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "sdk/ServiceRegistry/Source/Profiling/Private/SRLPServiceInitializationEvent.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KVTx_SRLProfilingStorage {
 public:
  // Made on first use, never destroyed.
  static KVTx_SRLProfilingStorage& sharedInstance();

  void
  storeServiceInitializationEvent(std::shared_ptr<const KVTx_SRLPServiceInitializationEvent> event);
  // Adds the duration to the implementation's aggregate, made on its first creation.
  void storeServiceInitializationNewInstanceEventWithAPIDescription(
      const std::string& apiDescription, const std::string& implDescription, uint64_t durationNs);

  // By ascending start time.
  std::vector<std::shared_ptr<const KVTx_SRLPServiceInitializationEvent>>
  serviceInitializationEvents() const;
  // Copies of the aggregates.
  std::vector<std::shared_ptr<KVTx_SRLPServiceInitializationNewInstanceEvent>>
  serviceInitializationNewInstanceEvents() const;

 private:
  mutable platform::foundation::Mutex eventsLock_;
  std::vector<std::shared_ptr<const KVTx_SRLPServiceInitializationEvent>>
      events_ GUARDED_BY(eventsLock_);
  mutable platform::foundation::Mutex newInstanceLock_;
  std::map<std::string, std::shared_ptr<KVTx_SRLPServiceInitializationNewInstanceEvent>>
      newInstanceEvents_ GUARDED_BY(newInstanceLock_);
};
