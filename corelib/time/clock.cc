// The wall clock.

#include "corelib/time/time.h"

#include <chrono>

namespace KVTx_corex {

int64_t GetCurrentTimeNanos() {
  using std::chrono::system_clock;
  // Dropping to whole microseconds before multiplying makes the result a multiple of 1000 ns,
  // however fine the system clock is.
  const auto since_epoch = system_clock::now() - system_clock::from_time_t(0);
  return std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count() * 1000;
}

Time Now() {
  return FromUnixNanos(GetCurrentTimeNanos());
}

}  // namespace KVTx_corex
