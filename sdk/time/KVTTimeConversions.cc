#include "sdk/time/KVTTimeConversions.h"

#include "sdk/time/KVTClock.h"

#include <cmath>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The exact value `value` (a double) rounded to an integer, halves toward `tieSign` (+1 or
// -1): its floor plus one when the part above the floor is over a half, or a half with
// `tieSign` positive.
int64_t RoundExactDouble(double value, int tieSign) {
  const double floor = std::floor(value);
  const double above = value - floor;  // exact: both lie within the same binade or below
  const bool up = above > 0.5 || (above == 0.5 && tieSign > 0);
  return static_cast<int64_t>(floor) + (up ? 1 : 0);
}

// round(value × factor) of the exact product, halves away from zero. The product is split
// into its rounded double and the exact remainder (fused multiply-add), so a product that the
// double rounds onto a half (or off it) is still decided by its true value.
int64_t RoundProduct(double value, double factor) {
  if (std::isnan(value)) return -1;
  const double product = value * factor;
  if (product >= 9223372036854775808.0) return kMax;
  if (product < -9223372036854775808.0) return kMin;
  const double remainder = std::fma(value, factor, -product);
  const int sign = product > 0 || (product == 0 && remainder > 0) ? 1 : -1;
  if (std::fabs(product) >= 4503599627370496.0) {  // 2^52: the product is an integer
    const int64_t whole = static_cast<int64_t>(product);
    const int64_t extra = RoundExactDouble(remainder, sign);
    if (extra > 0 && whole > kMax - extra) return kMax;
    if (extra < 0 && whole < kMin - extra) return kMin;
    return whole + extra;
  }
  // Below 2^52 the remainder is under a quarter of the distance between neighbouring
  // doubles, so it only decides on which side of a half the true value lies.
  const double floor = std::floor(product);
  const double half = (product - floor) - 0.5;  // exact near the half, where it matters
  bool up;
  if (half > -remainder) {
    up = true;
  } else if (half < -remainder) {
    up = false;
  } else {
    up = sign > 0;  // an exact half: away from zero
  }
  return static_cast<int64_t>(floor) + (up ? 1 : 0);
}

int64_t SystemNowMillis() {
  return KVTTimeMsFromNSDate(std::chrono::system_clock::now());
}

}  // namespace

int64_t KVTTimeMsToMicroseconds(int64_t ms) {
  return ms * 1000;
}

int64_t KVTTimeSecondsToMs(double seconds) {
  return RoundProduct(seconds, 1000.0);
}
int64_t KVTTimeMinutesToMs(double minutes) {
  return RoundProduct(minutes, 60000.0);
}
int64_t KVTTimeHoursToMs(double hours) {
  return RoundProduct(hours, 3600000.0);
}
int64_t KVTTimeDaysToMs(double days) {
  return RoundProduct(days, 86400000.0);
}

int64_t KVTRelativeTimeFromCurrentTime(int64_t ms, const KVTTimingClock& clock) {
  if (ms < 0) return -1;
  return ms + clock.relativeTimeMillis() - clock.currentTimeMillis();
}

int64_t KVTTimeMsFromNSDate(KVTDate date) {
  // Whole microseconds: the rounding of their thousandths is exact in integers.
  const int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
  const int64_t whole = micros / 1000;
  const int64_t rest = micros % 1000;
  if (rest >= 500) return whole + 1;
  if (rest <= -500) return whole - 1;
  return whole;
}

KVTDate KVTNSDateFromTimeMs(int64_t ms) {
  return KVTDate(std::chrono::duration_cast<KVTDate::duration>(std::chrono::milliseconds(ms)));
}

KVTDate KVTDateWithTimeIntervalSinceNow(const KVTx_ZJCSClock& clock, double seconds) {
  const double at = static_cast<double>(clock.currentTimeMillis()) / 1000.0 + seconds;
  return KVTDate(std::chrono::duration_cast<KVTDate::duration>(std::chrono::duration<double>(at)));
}

double KVTTimeIntervalTillNow(KVTDate date, const KVTx_ZJCSClock& clock) {
  const double date_seconds = std::chrono::duration<double>(date.time_since_epoch()).count();
  return static_cast<double>(clock.currentTimeMillis()) / 1000.0 - date_seconds;
}

double KVTTimeIntervalSinceNow(KVTDate date, const KVTx_ZJCSClock& clock) {
  return -KVTTimeIntervalTillNow(date, clock);
}

int64_t KVTTimeMsFromNSDateAddingSkew(std::optional<KVTDate> date, const KVTx_ZJCSClock* clock) {
  if (!date) return -1;
  int64_t ms = KVTTimeMsFromNSDate(*date);
  if (clock != nullptr) ms += clock->currentTimeMillis() - SystemNowMillis();
  return ms;
}
