/*
 * Implements a pausable stopwatch that reports to the session's analytics logger. Time from
 * finished stretches is held in whole milliseconds and the current stretch as a start time;
 * `elapsedTime` adds the two, and `pause` and the stop method both build on it. Stopping resets
 * the timer even when nothing could be logged.
 */
#include "sdk/logging/analytics_timer.h"

#include "platform/foundation/clock.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/logging/counter_names.h"

#include <chrono>

constinit const platform::foundation::ObjectClass KVTAnalyticsTimer::kClass{
    "KVTAnalyticsTimer", &platform::foundation::Object::kClass};

namespace {

double MediaTime() {
  return std::chrono::duration<double>(platform::foundation::Clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::shared_ptr<KVTAnalyticsTimer> KVTAnalyticsTimer::initWithCounter(int64_t counter,
                                                                      uint32_t frequency) {
  return initWithCounter(counter, frequency, &MediaTime);
}

std::shared_ptr<KVTAnalyticsTimer>
KVTAnalyticsTimer::initWithCounter(int64_t counter, uint32_t frequency, MediaClock clock) {
  return std::make_shared<KVTAnalyticsTimer>(counter, frequency, std::move(clock));
}

std::shared_ptr<KVTAnalyticsTimer> KVTAnalyticsTimer::copy() const {
  return initWithCounter(counter_, frequency_, clock_);
}

void KVTAnalyticsTimer::start() {
  startTime_ = clock_();
  currentState_ = kRunning;
}

void KVTAnalyticsTimer::pause() {
  if (currentState_ != kRunning) return;
  // Must be read before the start time is cleared, or the current stretch would be lost.
  previousElapsedTotalTime_ = elapsedTime();
  startTime_ = kNotRunning;
  currentState_ = kPaused;
}

void KVTAnalyticsTimer::cancel() {
  reset();
}

void KVTAnalyticsTimer::stopAndLogTimeWithDimensions(
    const KVTx_RnvRavelogCountersDimensions* dimensions) {
  // Taken first, so that finding the name and the logger doesn't add to the measurement.
  const int64_t elapsed = elapsedTime();
  // A number without a name has nothing to log to.
  if (const char* name = KVTRavelogCounterName(counter_)) {
    if (auto logger = InjectKVTAnalyticsLogging(SRLMakeKVTMapSessionIDForInjection())) {
      logger->logElapsedTime(elapsed, name, frequency_, dimensions);
    }
  }
  reset();
}

int64_t KVTAnalyticsTimer::elapsedTime() const {
  int64_t elapsed = previousElapsedTotalTime_;
  // With 300 ms held, a start at 10.0 s and the clock at 10.25 s, this gives 300 + 250 = 550.
  if (startTime_ != kNotRunning) elapsed += static_cast<int64_t>((clock_() - startTime_) * 1000);
  return elapsed;
}

void KVTAnalyticsTimer::reset() {
  startTime_ = kNotRunning;
  previousElapsedTotalTime_ = 0;
  currentState_ = kStopped;
}
