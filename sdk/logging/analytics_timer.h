#pragma once

// Measures an interval on the media clock (monotonic seconds) and logs it, in milliseconds, to
// a numbered analytics counter through the session's analytics logger. A timer may be paused
// and resumed; the paused time does not count.
//
// States: stopped (nothing accumulated, not measuring), running (measuring since `start`),
// paused (holding what was measured, not measuring). `stopAndLogTime` and `cancel` return to
// stopped.
//
// Thread safety: none; one owner uses a timer.

#include "platform/foundation/object.h"

#include <cstdint>
#include <functional>
#include <memory>

class KVTx_RnvRavelogCountersDimensions;

class KVTAnalyticsTimer final : public platform::foundation::Object {
 public:
  enum State : int32_t { kStopped = 0, kRunning = 1, kPaused = 2 };
  // Seconds of a monotonic clock.
  using MediaClock = std::function<double()>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTAnalyticsTimer> initWithCounter(int64_t counter, uint32_t frequency);
  // The same on a clock of the caller's (tests drive it by hand).
  static std::shared_ptr<KVTAnalyticsTimer> initWithCounter(int64_t counter, uint32_t frequency,
                                                            MediaClock clock);
  // A new stopped timer with the same counter, frequency and clock.
  std::shared_ptr<KVTAnalyticsTimer> copy() const;

  // Starts measuring; a paused timer resumes with what it holds.
  void start();
  // Only while running: keeps what was measured and stops measuring.
  void pause();
  // Back to stopped without logging.
  void cancel();
  void stopAndLogTime() { stopAndLogTimeWithDimensions(nullptr); }
  // Logs `elapsedTime` to the counter's name with the timer's frequency, then back to stopped.
  void stopAndLogTimeWithDimensions(const KVTx_RnvRavelogCountersDimensions* dimensions);

  // Milliseconds measured so far, truncated toward zero.
  int64_t elapsedTime() const;
  bool isTimerRunning() const { return currentState_ == kRunning; }
  State currentState() const { return currentState_; }
  int64_t counter() const { return counter_; }
  uint32_t frequency() const { return frequency_; }

  KVTAnalyticsTimer(int64_t counter, uint32_t frequency, MediaClock clock)
      : counter_(counter), frequency_(frequency), clock_(std::move(clock)) {}

 private:
  static constexpr double kNotRunning = -1.0;

  void reset();

  const int64_t counter_;
  double startTime_ = kNotRunning;
  const uint32_t frequency_;
  int64_t previousElapsedTotalTime_ = 0;
  State currentState_ = kStopped;
  const MediaClock clock_;
};
