/*
 * Turns the wall and monotonic clocks, read as seconds in doubles, into whole milliseconds on each
 * call, while the application start time is a stored value that a setter fills in.
 */
#include "sdk/time/KVTClock.h"

#include "sdk/utils/KVTAbsoluteTime.h"

#include <cmath>
#include <ctime>

namespace {

constexpr std::string_view kClockProtocols[] = {"KVTx_ZJCSClock", "KVTTimingClock"};

// Cuts the fraction off instead of rounding: 1.9996 s gives 1999, and -0.0015 s gives -1.
int64_t TruncatedMillis(double seconds) {
  return static_cast<int64_t>(std::trunc(seconds * 1000));
}

}  // namespace

constinit const platform::foundation::ObjectClass KVTSystemClock::kClass{
    "KVTSystemClock", &platform::foundation::Object::kClass, kClockProtocols};

double KVTSystemClock::timeIntervalSince1970() const {
  return KVTCalendarAbsoluteTimeGetCurrent();
}

int64_t KVTSystemClock::currentTimeMillis() const {
  return TruncatedMillis(timeIntervalSince1970());
}

int64_t KVTSystemClock::relativeTimeMillis() const {
  return TruncatedMillis(KVTRunAbsoluteTimeGetCurrent());
}

// Reads the same clock as relativeTimeMillis, so the two values can be compared directly.
int64_t KVTSystemClock::uptimeMillis() const {
  return TruncatedMillis(KVTRunAbsoluteTimeGetCurrent());
}

int64_t KVTSystemClock::appStartTimeMillis() const {
  return appStartTimeMillis_.load(std::memory_order_relaxed);
}

void KVTSystemClock::setAppStartTimeMillis(int64_t millis) {
  appStartTimeMillis_.store(millis, std::memory_order_relaxed);
  hasAppStartTimeMillis_.store(true, std::memory_order_relaxed);
}
