/*
 * Implements the two records of registry profiling: an immutable event that can print itself, and
 * an aggregate that folds further durations into its running figures. The aggregate starts from
 * one measured creation, grows in place through addInitializationWithDurationNs, and leaves the
 * storage as a copy. Neither type takes a lock.
 */
#include "sdk/ServiceRegistry/Source/Profiling/Private/SRLPServiceInitializationEvent.h"

#include "platform/foundation/string_format.h"

#include <algorithm>
#include <cmath>

using platform::foundation::Object;
using platform::foundation::StringWithFormat;

constinit const platform::foundation::ObjectClass KVTx_SRLPServiceInitializationEvent::kClass{
    "KVTx_SRLPServiceInitializationEvent", &Object::kClass};
constinit const platform::foundation::ObjectClass
    KVTx_SRLPServiceInitializationNewInstanceEvent::kClass{
        "KVTx_SRLPServiceInitializationNewInstanceEvent", &Object::kClass};

std::string KVTx_SRLPServiceInitializationEvent::description() const {
  const std::string parent = parentImplDescription_.value_or("(null)");
  // The casts make the arguments match %llu and %p; uint64_t is unsigned long on some platforms,
  // and the thread identity is an integer.
  return StringWithFormat(
      "%@<%p, apiDescription: %@, implDescription: %@, monotonicRawClockStartTime: %llu, "
      "durationNs: %llu, callingThread: %p, parentImplDescription: %@>",
      className(), static_cast<const void*>(this), apiDescription_, implDescription_,
      static_cast<unsigned long long>(monotonicRawClockStartTime_),
      static_cast<unsigned long long>(durationNs_), reinterpret_cast<const void*>(callingThread_),
      parent);
}

std::shared_ptr<KVTx_SRLPServiceInitializationNewInstanceEvent>
KVTx_SRLPServiceInitializationNewInstanceEvent::initWithAPIDescription(std::string apiDescription,
                                                                       std::string implDescription,
                                                                       uint64_t durationNs) {
  return std::make_shared<KVTx_SRLPServiceInitializationNewInstanceEvent>(
      std::move(apiDescription), std::move(implDescription), 1, durationNs, durationNs, durationNs);
}

KVTx_SRLPServiceInitializationNewInstanceEvent::KVTx_SRLPServiceInitializationNewInstanceEvent(
    std::string apiDescription, std::string implDescription, uint64_t initializationCount,
    uint64_t averageDurationNs, uint64_t maximumDurationNs, uint64_t firstDurationNs)
    : apiDescription_(std::move(apiDescription)), implDescription_(std::move(implDescription)),
      initializationCount_(initializationCount), averageDurationNs_(averageDurationNs),
      maximumDurationNs_(maximumDurationNs), firstDurationNs_(firstDurationNs) {}

void KVTx_SRLPServiceInitializationNewInstanceEvent::addInitializationWithDurationNs(
    uint64_t durationNs) {
  const uint64_t n = initializationCount_;
  // The old average keeps n/(n+1) of the weight and the new duration gets the rest. With count 2,
  // average 15 and a new duration of 60, that is 10 + 20 = 30. The stored result is whole
  // nanoseconds, so 10 followed by 11 stores 10, and the next step starts from that 10.
  const double weight = static_cast<double>(n) / static_cast<double>(n + 1);
  const double average = std::fma(weight, static_cast<double>(averageDurationNs_),
                                  (1.0 - weight) * static_cast<double>(durationNs));
  // Durations are far below 2^64 ns; the bound only keeps the conversion defined.
  averageDurationNs_ = average >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(average);
  initializationCount_ = n + 1;
  maximumDurationNs_ = std::max(maximumDurationNs_, durationNs);
}

std::shared_ptr<KVTx_SRLPServiceInitializationNewInstanceEvent>
KVTx_SRLPServiceInitializationNewInstanceEvent::copy() const {
  // Reads six fields without locking, so the caller must keep addInitializationWithDurationNs out
  // meanwhile; the storage does so by copying under its lock. The copy shares nothing with the
  // original.
  return std::make_shared<KVTx_SRLPServiceInitializationNewInstanceEvent>(
      apiDescription_, implDescription_, initializationCount_, averageDurationNs_,
      maximumDurationNs_, firstDurationNs_);
}
