#pragma once

// Per-operation counters of a sampled cord: how many times each kind of cord operation ran on
// it (and on the sampled cords it was copied from).

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace cord_internal {

class CordzUpdateTracker {
 public:
  // The cord operations that report to the sampling records. Values 7, 10 and 13 to 17 are
  // counted like the others but no operation of the library reports them; 19 is reported only
  // by callers outside the library.
  enum MethodIdentifier {
    kUnknown = 0,
    kAppendCord = 1,
    kAppendCordBuffer = 2,
    kAppendExternalMemory = 3,
    kAppendString = 4,
    kAssignCord = 5,
    kAssignString = 6,
    kReserved7 = 7,
    kConstructorCord = 8,
    kConstructorString = 9,
    kReserved10 = 10,
    kFlatten = 11,
    kGetAppendBuffer = 12,
    kReserved13 = 13,
    kReserved14 = 14,
    kReserved15 = 15,
    kReserved16 = 16,
    kReserved17 = 17,
    kPrependCord = 18,
    kPrependCordBuffer = 19,
    kPrependString = 20,
    kRemovePrefix = 21,
    kRemoveSuffix = 22,
    kSetExpectedChecksum = 23,
    kSubCord = 24,

    kNumMethods = 25,
  };

  constexpr CordzUpdateTracker() noexcept : values_{} {}

  CordzUpdateTracker(const CordzUpdateTracker& rhs) noexcept { *this = rhs; }
  CordzUpdateTracker& operator=(const CordzUpdateTracker& rhs) noexcept {
    for (int i = 0; i < kNumMethods; ++i) {
      values_[i].store(rhs.values_[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return *this;
  }

  int64_t Value(MethodIdentifier method) const {
    return values_[method].load(std::memory_order_relaxed);
  }

  // Counts are changed by one writer at a time (the record's lock holder, or the record's
  // constructor), so a plain load and store suffice; readers may look at any time.
  void LossyAdd(MethodIdentifier method, int64_t n = 1) {
    auto& value = values_[method];
    value.store(value.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  }

  // Adds every counter of `src`.
  void LossyAdd(const CordzUpdateTracker& src) {
    for (int i = 0; i < kNumMethods; ++i) {
      const MethodIdentifier method = static_cast<MethodIdentifier>(i);
      if (const int64_t value = src.Value(method)) LossyAdd(method, value);
    }
  }

 private:
  std::atomic<int64_t> values_[kNumMethods];
};

}  // namespace cord_internal
}  // namespace KVTx_corex
