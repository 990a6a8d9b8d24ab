#pragma once

// KVTRetryPolicy: how often and how soon a failed request of the kit's services is tried
// again: the n-th retry waits startingRetryInterval × retryFactor^n seconds, up to maxRetries
// retries. The numbers are fixed at creation; the retry block (which may veto or force a
// retry, as on a DASH request) may be set later from any thread.

#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class KVTRetryPolicy {
 public:
  // (retryable, error) -> retry?
  using RetryBlock =
      std::function<bool(bool retryable, const std::optional<platform::foundation::Error>& error)>;

  KVTRetryPolicy(double startingRetryInterval, uint64_t maxRetries, double retryFactor)
      : startingRetryInterval_(startingRetryInterval), maxRetries_(maxRetries),
        retryFactor_(retryFactor) {}

  double startingRetryInterval() const { return startingRetryInterval_; }
  uint64_t maxRetries() const { return maxRetries_; }
  double retryFactor() const { return retryFactor_; }
  RetryBlock retryBlock() const;
  void setRetryBlock(RetryBlock block);

  // Seconds before retry `retryCount` (0 for the first); 0 when the policy never retries.
  double nextRetryIntervalForRetryCount(uint64_t retryCount) const;
  // The wait before the last retry.
  double connectMaxBackoff() const;

 private:
  const double startingRetryInterval_;
  const uint64_t maxRetries_;
  const double retryFactor_;
  mutable platform::foundation::Mutex monitor_;
  RetryBlock retryBlock_ GUARDED_BY(monitor_);
};

// maxRetries, factor numerator / denominator, starting interval in milliseconds.
std::shared_ptr<KVTRetryPolicy> KVTRetryPolicyMake(uint64_t maxRetries, uint64_t factorNumerator,
                                                   uint64_t factorDenominator,
                                                   uint64_t startingIntervalMilliseconds);
// The policy of a request kind (0-9); any other kind never retries.
std::shared_ptr<KVTRetryPolicy> KVTCreateRetryPolicy(uint32_t kind);
