#pragma once

// Conversions between milliseconds, seconds, dates and the relative (monotonic) time base.
// Pure unless a clock is passed; any thread.
//
// Rounding is of the exact value of the product (the double's own value times the factor),
// to the nearest integer with halves away from zero; results beyond the 64-bit range
// saturate, and NaN gives -1 (invalid).

#include <chrono>
#include <cstdint>
#include <optional>

class KVTTimingClock;
class KVTx_ZJCSClock;

// Wall-clock dates, with the platform clock's precision.
using KVTDate = std::chrono::system_clock::time_point;

inline bool KVTTimeMsIsValid(int64_t ms) {
  return ms >= 0;
}
int64_t KVTTimeMsToMicroseconds(int64_t ms);
inline double KVTTimeMsToSeconds(int64_t ms) {
  return static_cast<double>(ms) / 1000.0;
}
inline double KVTTimeMsToTimeInterval(int64_t ms) {
  return static_cast<double>(ms) / 1000.0;
}
inline double KVTTimeNanosToTimeInterval(int64_t ns) {
  return static_cast<double>(ns) / 1e9;
}
int64_t KVTTimeSecondsToMs(double seconds);
int64_t KVTTimeMinutesToMs(double minutes);
int64_t KVTTimeHoursToMs(double hours);
int64_t KVTTimeDaysToMs(double days);

// A wall-clock time in ms moved into the clock's relative time base; -1 for a negative time.
int64_t KVTRelativeTimeFromCurrentTime(int64_t ms, const KVTTimingClock& clock);
// The date in ms since 1970, rounded.
int64_t KVTTimeMsFromNSDate(KVTDate date);
KVTDate KVTNSDateFromTimeMs(int64_t ms);
// The clock's now plus `seconds`.
KVTDate KVTDateWithTimeIntervalSinceNow(const KVTx_ZJCSClock& clock, double seconds);
// Seconds from the date to the clock's now (positive for a past date).
double KVTTimeIntervalTillNow(KVTDate date, const KVTx_ZJCSClock& clock);
// Seconds from the clock's now to the date (positive for a future date).
double KVTTimeIntervalSinceNow(KVTDate date, const KVTx_ZJCSClock& clock);
// -1 without a date; else the date in ms, moved onto the clock's time line when a clock is
// given (plus the clock's now minus the system's now).
int64_t KVTTimeMsFromNSDateAddingSkew(std::optional<KVTDate> date, const KVTx_ZJCSClock* clock);
