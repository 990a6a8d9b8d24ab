/*
 * Reads the raw monotonic clock as one count of nanoseconds, the default clock of the timers.
 */
#include "Vector/labeling/feature_labeler/accumulating_labeler_timing.h"

#include <time.h>

namespace kvtcore::vector {

uint64_t AccumulatingLabelerTiming::RawUptimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace kvtcore::vector
