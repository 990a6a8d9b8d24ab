#pragma once

// What registry profiling records of service creation: one event per creation of a service
// memoised in a scope, and one aggregate per implementation that makes a new instance on every
// injection.
//
// Thread safety: events are immutable; an aggregate is changed only under the storage's lock
// and handed out as copies.

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KVTx_SRLPServiceInitializationEvent final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  KVTx_SRLPServiceInitializationEvent(std::string apiDescription, std::string implDescription,
                                      uint64_t monotonicRawClockStartTime, uint64_t durationNs,
                                      uintptr_t callingThread,
                                      std::optional<std::string> parentImplDescription)
      : apiDescription_(std::move(apiDescription)), implDescription_(std::move(implDescription)),
        monotonicRawClockStartTime_(monotonicRawClockStartTime), durationNs_(durationNs),
        callingThread_(callingThread), parentImplDescription_(std::move(parentImplDescription)) {}

  const std::string& apiDescription() const { return apiDescription_; }
  const std::string& implDescription() const { return implDescription_; }
  uint64_t monotonicRawClockStartTime() const { return monotonicRawClockStartTime_; }
  uint64_t durationNs() const { return durationNs_; }
  uintptr_t callingThread() const { return callingThread_; }
  // The instance type of the implementation whose factory was running on the same thread when
  // this one started; nullopt at the top.
  const std::optional<std::string>& parentImplDescription() const { return parentImplDescription_; }

  std::string description() const override;

 private:
  const std::string apiDescription_;
  const std::string implDescription_;
  const uint64_t monotonicRawClockStartTime_;
  const uint64_t durationNs_;
  const uintptr_t callingThread_;
  const std::optional<std::string> parentImplDescription_;
};

class KVTx_SRLPServiceInitializationNewInstanceEvent final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // One creation: count 1, average, maximum and first all `durationNs`.
  static std::shared_ptr<KVTx_SRLPServiceInitializationNewInstanceEvent>
  initWithAPIDescription(std::string apiDescription, std::string implDescription,
                         uint64_t durationNs);
  KVTx_SRLPServiceInitializationNewInstanceEvent(
      std::string apiDescription, std::string implDescription, uint64_t initializationCount,
      uint64_t averageDurationNs, uint64_t maximumDurationNs, uint64_t firstDurationNs);

  // Counts one more creation: the running average (in double precision, truncated), the
  // maximum; the first duration stays.
  void addInitializationWithDurationNs(uint64_t durationNs);
  std::shared_ptr<KVTx_SRLPServiceInitializationNewInstanceEvent> copy() const;

  const std::string& apiDescription() const { return apiDescription_; }
  const std::string& implDescription() const { return implDescription_; }
  uint64_t initializationCount() const { return initializationCount_; }
  uint64_t averageDurationNs() const { return averageDurationNs_; }
  uint64_t maximumDurationNs() const { return maximumDurationNs_; }
  uint64_t firstDurationNs() const { return firstDurationNs_; }

 private:
  std::string apiDescription_;
  std::string implDescription_;
  uint64_t initializationCount_;
  uint64_t averageDurationNs_;
  uint64_t maximumDurationNs_;
  uint64_t firstDurationNs_;
};
