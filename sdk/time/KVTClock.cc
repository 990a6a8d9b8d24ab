#include "sdk/time/KVTClock.h"

#include <cmath>
#include <ctime>

namespace {

constexpr std::string_view kClockProtocols[] = {"KVTx_ZJCSClock", "KVTTimingClock"};

double ClockSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int64_t TruncatedMillis(double seconds) {
  return static_cast<int64_t>(std::trunc(seconds * 1000));
}

}  // namespace

constinit const platform::foundation::ObjectClass KVTSystemClock::kClass{
    "KVTSystemClock", &platform::foundation::Object::kClass, kClockProtocols};

double KVTSystemClock::timeIntervalSince1970() const {
  return ClockSeconds(CLOCK_REALTIME);
}

int64_t KVTSystemClock::currentTimeMillis() const {
  return TruncatedMillis(timeIntervalSince1970());
}

int64_t KVTSystemClock::relativeTimeMillis() const {
  return TruncatedMillis(ClockSeconds(CLOCK_MONOTONIC));
}

int64_t KVTSystemClock::uptimeMillis() const {
  return TruncatedMillis(ClockSeconds(CLOCK_MONOTONIC));
}

int64_t KVTSystemClock::appStartTimeMillis() const {
  return appStartTimeMillis_.load(std::memory_order_relaxed);
}

void KVTSystemClock::setAppStartTimeMillis(int64_t millis) {
  appStartTimeMillis_.store(millis, std::memory_order_relaxed);
  hasAppStartTimeMillis_.store(true, std::memory_order_relaxed);
}
