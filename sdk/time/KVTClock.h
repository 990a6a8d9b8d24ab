#pragma once

// The clocks of the platform layer, injected rather than read directly so that time can be
// replaced as a whole (tests bind a virtual clock). Times are signed 64-bit milliseconds;
// negative means invalid. Dates are wall-clock time points (CLOCK_REALTIME); relative time
// and uptime are the monotonic clock's (CLOCK_MONOTONIC), which does not move when the wall
// clock is set.
//
// Threads: clocks may be read from any thread; the application start time is set once, at
// start-up.

#include "platform/foundation/object.h"

#include <atomic>
#include <cstdint>

class KVTx_ZJCSClock {
 public:
  virtual ~KVTx_ZJCSClock() = default;
  // Seconds since 1970.
  virtual double timeIntervalSince1970() const = 0;
  // Milliseconds since 1970.
  virtual int64_t currentTimeMillis() const = 0;
};

class KVTTimingClock : public virtual KVTx_ZJCSClock {
 public:
  // The monotonic media time in milliseconds.
  virtual int64_t relativeTimeMillis() const = 0;
  // The system's uptime in milliseconds.
  virtual int64_t uptimeMillis() const = 0;
  // 0 until set.
  virtual int64_t appStartTimeMillis() const = 0;
  virtual void setAppStartTimeMillis(int64_t millis) = 0;
};

// The system's clocks, read on every call (truncated toward zero to milliseconds).
class KVTSystemClock final : public platform::foundation::Object, public KVTTimingClock {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  double timeIntervalSince1970() const override;
  int64_t currentTimeMillis() const override;
  int64_t relativeTimeMillis() const override;
  int64_t uptimeMillis() const override;
  int64_t appStartTimeMillis() const override;
  void setAppStartTimeMillis(int64_t millis) override;

 private:
  std::atomic<bool> hasAppStartTimeMillis_{false};
  std::atomic<int64_t> appStartTimeMillis_{0};
};
