/*
 * Computes exponentially growing waits, in seconds, between retries. A policy is made either from
 * explicit numbers or from a table row chosen by kind, and the wait for a retry is the starting
 * interval times the factor to the power of the retry count. The retry block can be replaced at
 * any time under the monitor.
 */
#include "network/dash/rpc/KVTRetryPolicy.h"

#include <array>
#include <cmath>

using platform::foundation::MutexLock;

KVTRetryPolicy::RetryBlock KVTRetryPolicy::retryBlock() const {
  MutexLock lock(monitor_);
  return retryBlock_;
}

void KVTRetryPolicy::setRetryBlock(RetryBlock block) {
  MutexLock lock(monitor_);
  retryBlock_ = std::move(block);
}

// Counts start at 0: an interval of 2 and a factor of 2.25 give 2, 4.5, 10.125. The count is not
// compared with maxRetries_.
double KVTRetryPolicy::nextRetryIntervalForRetryCount(uint64_t retryCount) const {
  if (maxRetries_ == 0) return 0;
  return startingRetryInterval_ * std::pow(retryFactor_, static_cast<double>(retryCount));
}

double KVTRetryPolicy::connectMaxBackoff() const {
  // The last retry has count maxRetries_ - 1. With maxRetries_ 0 that count is meaningless, but
  // the callee returns 0 before using it.
  return nextRetryIntervalForRetryCount(maxRetries_ - 1);
}

std::shared_ptr<KVTRetryPolicy> KVTRetryPolicyMake(uint64_t maxRetries, uint64_t factorNumerator,
                                                   uint64_t factorDenominator,
                                                   uint64_t startingIntervalMilliseconds) {
  // 800 ms and 9/4 become 0.8 and 2.25; the denominator must not be 0.
  return std::make_shared<KVTRetryPolicy>(
      static_cast<double>(startingIntervalMilliseconds) / 1000.0, maxRetries,
      static_cast<double>(factorNumerator) / static_cast<double>(factorDenominator));
}

std::shared_ptr<KVTRetryPolicy> KVTCreateRetryPolicy(uint32_t kind) {
  struct Row {
    float startingInterval;
    float factor;
    uint64_t maxRetries;
  };
  // Single precision widened to double: a kind's intervals are the float values (0.3 is the
  // float nearest 0.3), whatever precision a caller compares with.
  static constexpr std::array<Row, 10> kRows{{{0.0f, 1.0f, 0},
                                              {0.0f, 2.0f, 2},
                                              {0.3f, 2.3f, 2},
                                              {0.4f, 2.0f, 2},
                                              {0.8f, 3.0f, 3},
                                              {0.8f, 2.25f, 4},
                                              {2.5f, 5.0f, 2},
                                              {2.0f, 2.25f, 3},
                                              {4.0f, 2.25f, 3},
                                              {10.0f, 5.0f, 2}}};
  // Kinds from 10 up get a policy without retries.
  if (kind >= kRows.size()) return std::make_shared<KVTRetryPolicy>(0.0, 0, 0.0);
  const Row& row = kRows[kind];
  return std::make_shared<KVTRetryPolicy>(static_cast<double>(row.startingInterval), row.maxRetries,
                                          static_cast<double>(row.factor));
}
