#pragma once

// A fast, monotonic tick counter for measuring short intervals (lock wait times, priority
// re-read intervals). Ticks are nanoseconds of the monotonic clock here; callers must only
// rely on Frequency() to convert them.

#include <time.h>

#include <cstdint>

namespace KVTx_corex {
namespace base_internal {

class CycleClock {
 public:
  static int64_t Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  // Ticks per second.
  static double Frequency() { return 1e9; }
};

}  // namespace base_internal
}  // namespace KVTx_corex
