/*
 * Converts between time points and seconds in a double, carrying infinities both ways, and passes
 * on the cycle counter's value and rate.
 */
#include "util/time/walltime.h"

#include "corelib/base/cycleclock.h"

#include <cmath>
#include <limits>

namespace KVTx_base {

KVTx_corex::Time FromWallTime(double seconds) {
  const KVTx_corex::Duration d = KVTx_corex::Seconds(seconds);
  // Seconds() saturates, so an input out of range arrives as an infinite duration.
  if (d == KVTx_corex::InfiniteDuration()) return KVTx_corex::InfiniteFuture();
  if (d == -KVTx_corex::InfiniteDuration()) return KVTx_corex::InfinitePast();
  return KVTx_corex::UnixEpoch() + d;
}

double ToWallTime(KVTx_corex::Time t) {
  if (t == KVTx_corex::InfiniteFuture()) return std::numeric_limits<double>::infinity();
  if (t == KVTx_corex::InfinitePast()) return -std::numeric_limits<double>::infinity();
  // Seconds are rounded down and ticks count up from there: -0.25 s is -1 s and 3e9 ticks, and 3e9
  // * 2.5e-10 - 1 = -0.25. The fused multiply-add rounds just once.
  const KVTx_corex::Duration d = KVTx_corex::time_internal::ToUnixDuration(t);
  // Ticks are quarter nanoseconds.
  return std::fma(static_cast<double>(KVTx_corex::time_internal::GetTicks(d)), 2.5e-10,
                  static_cast<double>(KVTx_corex::time_internal::GetSeconds(d)));
}

}  // namespace KVTx_base

double WallTime_CPS() {
  return KVTx_corex::base_internal::CycleClock::Frequency();
}

double WallTime_SPC() {
  return 1.0 / KVTx_corex::base_internal::CycleClock::Frequency();
}

std::pair<double, int64_t> WallTimeConverter::Now() {
  const double wall = KVTx_base::ToWallTime(KVTx_corex::Now());
  return {wall, KVTx_corex::base_internal::CycleClock::Now()};
}
