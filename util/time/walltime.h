#pragma once

// Wall time as seconds in a double, for code that keeps times that way, and the cycle
// counter's rate.

#include "corelib/time/time.h"

#include <cstdint>
#include <utility>

namespace KVTx_base {

// The Unix epoch plus `seconds`, rounded to the nearest quarter nanosecond (halves away from
// zero). 2^63 seconds and beyond give the infinite future; -2^63 and below, and NaN, the
// infinite past.
KVTx_corex::Time FromWallTime(double seconds);

// Seconds since the Unix epoch; plus or minus infinity for the infinite future and past.
double ToWallTime(KVTx_corex::Time t);

}  // namespace KVTx_base

// Cycles per second of the cycle counter, and seconds per cycle.
double WallTime_CPS();
double WallTime_SPC();

class WallTimeConverter {
 public:
  // The wall time in seconds, and the cycle counter read right after it.
  static std::pair<double, int64_t> Now();
};
