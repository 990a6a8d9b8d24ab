/*
 * Turns successive display-link ticks into counts of refresh intervals, and those counts into a
 * frame rate and percentages for a logging window. A tick first compares its distance from the
 * previous tick with the refresh period, then updates the window's counters, tells the listeners,
 * steps the 40 fps detector and finally decides whether the window closes. Closing has a fixed
 * order: log against the old display rate, clear the counters, then adopt the new rate. The first
 * tick after a reset yields no interval, only a baseline for the next one. The window counters are
 * used without the mutex; the captured lists, listeners and detector state are touched only under
 * it.
 */
#include "mapview/KVTFramerateMonitor.h"

#include "platform/foundation/notification_center.h"
#include "sdk/logging/analytics_logging.h"

#include <algorithm>
#include <cmath>

namespace kvt_framerate_monitor {

// Counter numbers of the three histograms.
constexpr int64_t kRenderingDroppedFpsRate = 3533;
constexpr int64_t kRenderingFps = 3534;
constexpr int64_t kRenderingJankRate = 3535;
// A window is logged only once it spans a second of a 60 Hz display.
constexpr uint64_t kMinExpectedFrames = 60;
// Compared with expected intervals divided by the display rate, not with a clock: at 60 Hz a
// window closes once it holds more than 600 intervals.
constexpr double kMaxWindowSeconds = 10;
// Pairs of a 2 followed by a 1, so detection takes twelve matching ticks in a row.
constexpr uint32_t kPatternPairs = 6;
constexpr double kPatternHoldSeconds = 5;
// Ratios beyond this are no frame timing anyone measured; they are dropped rather than
// converted (a double that large has no integer value).
constexpr double kLargestRatio = 1e9;

// Nearest unsigned integer, halves away from zero; nullopt-like sentinel for values that are
// not a ratio of two usable time spans.
bool RoundRatio(double value, uint64_t* out) {
  // The range check must precede the cast, and on failure the output is left untouched. NaN and
  // infinity, as from a division by zero, fail here.
  if (!std::isfinite(value) || value < 0 || value > kLargestRatio) return false;
  *out = static_cast<uint64_t>(std::round(value));
  return true;
}

}  // namespace kvt_framerate_monitor

namespace kfm = kvt_framerate_monitor;
using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTFramerateMonitor::kClass{
    "KVTFramerateMonitor", &platform::foundation::Object::kClass};

// For example, a spacing of 0.0167 s gives 59.88, which rounds to 60.
uint64_t KVTFrameRateForTimestamps(double timestamp, double targetTimestamp) {
  uint64_t rate = 0;
  if (!kfm::RoundRatio(1.0 / (targetTimestamp - timestamp), &rate)) return 0;
  return rate;
}

std::shared_ptr<KVTFramerateMonitor>
KVTFramerateMonitor::init(std::shared_ptr<KVTAnalyticsLogging> analytics) {
  return std::make_shared<KVTFramerateMonitor>(std::move(analytics));
}

KVTFramerateMonitor::KVTFramerateMonitor(std::shared_ptr<KVTAnalyticsLogging> analytics)
    : analytics_(std::move(analytics)) {
  resetMonitor();
}

// Listeners, the logging switch and the last logged values survive. The negative time stamps make
// the next tick a baseline, and a zero lastFrameRate_ keeps the window that tick closes from being
// logged.
void KVTFramerateMonitor::resetMonitor() {
  previousTimestamp_ = -1;
  previousTargetTimestamp_ = -1;
  previousFrameInterval_ = 1;
  frameNumberInternal_ = 0;
  {
    MutexLock lock(mutex_);
    capturedIntervals_.clear();
    expectedFrameTimes_.clear();
    capturedSkipped_.clear();
    resetDetector();
  }
  resetLogging();
  lastFrameRate_ = 0;
}

// previousFrameInterval_ is kept, so the first frame of a new window can still count as jank
// against the last frame of the old one.
void KVTFramerateMonitor::resetLogging() {
  actualFrameCount_ = 0;
  expectedFrameCount_ = 0;
  jankFrameCount_ = 0;
}

void KVTFramerateMonitor::displayLinkFiredAtTimestamp(double t, double T, bool skipped) {
  uint64_t interval = 0;
  if (previousTimestamp_ > 0) {
    const double elapsed = t - previousTimestamp_;
    uint64_t byPrevious = 0;
    uint64_t byCurrent = 0;
    const bool hasPrevious =
        kfm::RoundRatio(elapsed / (previousTargetTimestamp_ - previousTimestamp_), &byPrevious);
    const bool hasCurrent = kfm::RoundRatio(elapsed / (T - t), &byCurrent);
    if (hasPrevious && hasCurrent) {
      // The smaller count wins so that a change of display rate is not taken for a dropped frame.
      // With 1/30 s elapsed, an old period of 1/60 s gives 2 but a new period of 1/30 s gives 1,
      // and 1 is used.
      interval = std::min(byPrevious, byCurrent);
    } else if (hasPrevious || hasCurrent) {
      interval = hasPrevious ? byPrevious : byCurrent;
    }
    if (interval < 2) interval = 1;  // also a zero-length or unmeasurable spacing

    std::vector<std::shared_ptr<KVTFramerateMonitorListener>> listeners;
    {
      MutexLock lock(mutex_);
      // The three lists grow and shrink together, so one index describes the same tick in each.
      if (preserveCaptured_) {
        if (capturedIntervals_.size() >= kMaxCapturedFrames) {
          capturedIntervals_.erase(capturedIntervals_.begin());
          expectedFrameTimes_.erase(expectedFrameTimes_.begin());
          capturedSkipped_.erase(capturedSkipped_.begin());
        }
        capturedIntervals_.push_back(interval);
        expectedFrameTimes_.push_back(previousTargetTimestamp_ - previousTimestamp_);
        capturedSkipped_.push_back(skipped);
      }
      // Strong references are collected under the lock and called after it is released, so a
      // listener can add or remove listeners without deadlock and stays alive during its call.
      for (const auto& weak : listeners_) {
        if (auto listener = weak.lock()) listeners.push_back(std::move(listener));
      }
    }
    ++frameNumberInternal_;
    ++actualFrameCount_;
    expectedFrameCount_ += interval;
    // Only a rise counts: intervals 1, 2, 2, 2 make one jank frame, while 1, 2, 1, 2 make two.
    if (previousFrameInterval_ < interval) ++jankFrameCount_;
    previousFrameInterval_ = interval;
    for (const auto& listener : listeners) {
      listener->framerateMonitorUpdatedCurrentFrameTimestamp(*this, t, T);
    }
  }

  previousTimestamp_ = t;
  previousTargetTimestamp_ = T;
  const uint64_t rate = KVTFrameRateForTimestamps(t, T);
  targetDisplayLinkFramerate_ = rate;

  const char* notification = nullptr;
  {
    MutexLock lock(mutex_);
    notification = updateDetector(interval, rate, t);
  }
  if (notification != nullptr) {
    // A monitor that no shared pointer holds (a member of another object) posts without one.
    std::shared_ptr<void> self = weak_from_this().lock();
    platform::foundation::NotificationCenter::defaultCenter()->postNotification(notification,
                                                                                std::move(self));
  }

  // This tick's interval is already in the window being closed. lastFrameRate_ must change only
  // after the log, which scales by the rate the window was measured at.
  if (frameRateLoggingEnabledInternal_ && (shouldSkipNextFrame_ || rate != lastFrameRate_ ||
                          elapsedLoggingTime() > kfm::kMaxWindowSeconds)) {
    emitLogIfNeeded();
    resetLogging();
    lastFrameRate_ = rate;
    shouldSkipNextFrame_ = false;
  }
}

const char* KVTFramerateMonitor::updateDetector(uint64_t interval, uint64_t rate,
                                                double timestamp) {
  switch (detector40FpsState_) {
  case kOff:
    return nullptr;
  case kWatching:
    // Any other interval or rate here also discards the pairs counted so far, so the pairs must be
    // consecutive.
    if (interval == 2 && rate == 60) {
      detector40FpsState_ = kSawTwo;
    } else {
      resetDetector();
    }
    return nullptr;
  case kSawTwo:
    if (interval == 1) {
      if (++detector40FpsCount_ >= kfm::kPatternPairs) {
        detector40FpsState_ = kDetected;
        detector40FpsTimerActivation_ = timestamp;
        return kKVTFramerateMonitor40FpsPatternDetectedNotification;
      }
      detector40FpsState_ = kWatching;
    } else {
      resetDetector();
    }
    return nullptr;
  case kDetected:
    // Intervals are ignored during the hold. Afterwards watching restarts from zero, so a lasting
    // pattern is announced again after six new pairs.
    if (timestamp - detector40FpsTimerActivation_ > kfm::kPatternHoldSeconds) {
      resetDetector();
      return kKVTFramerateMonitor40FpsTimerCompleteNotification;
    }
    return nullptr;
  }
  return nullptr;
}

void KVTFramerateMonitor::resetDetector() {
  // A detector that is off stays off, so resetting the monitor does not switch it on.
  if (detector40FpsState_ != kOff) detector40FpsState_ = kWatching;
  detector40FpsCount_ = 0;
  detector40FpsTimerActivation_ = 0;
}

bool KVTFramerateMonitor::fortyFpsPatternDetectionEnabled() const {
  MutexLock lock(mutex_);
  return detector40FpsState_ != kOff;
}

// Enabling during a hold abandons it without the timer-complete notification.
void KVTFramerateMonitor::setFortyFpsPatternDetectionEnabled(bool enabled) {
  MutexLock lock(mutex_);
  detector40FpsState_ = enabled ? kWatching : kOff;
  resetDetector();
}

double KVTFramerateMonitor::elapsedLoggingTime() const {
  if (lastFrameRate_ == 0) return 0;
  return static_cast<double>(expectedFrameCount_) / static_cast<double>(lastFrameRate_);
}

uint32_t KVTFramerateMonitor::frameRateInternal() const {
  if (expectedFrameCount_ == 0) return 0;
  // 100 frames over 130 expected intervals at 60 Hz give 46.15, cut to 46.
  return static_cast<uint32_t>(static_cast<double>(actualFrameCount_) /
                               static_cast<double>(expectedFrameCount_) *
                               static_cast<double>(lastFrameRate_));
}

uint32_t KVTFramerateMonitor::droppedFramePercentInternal() const {
  if (expectedFrameCount_ == 0) return 0;
  const double ratio =
      static_cast<double>(actualFrameCount_) / static_cast<double>(expectedFrameCount_);
  // Rounded up, so a small loss still shows: 590 frames of 600 expected give 1.67, reported as 2.
  return static_cast<uint32_t>(std::max(0.0, std::ceil((1 - ratio) * 100)));
}

uint32_t KVTFramerateMonitor::jankFramePercentInternal() const {
  if (expectedFrameCount_ == 0) return 0;
  // The base is expected intervals, not frames drawn: 20 jank frames in 60 intervals report 34.
  return static_cast<uint32_t>(std::ceil(static_cast<double>(jankFrameCount_) /
                                         static_cast<double>(expectedFrameCount_) * 100));
}

uint32_t KVTFramerateMonitor::frameRate() const {
  return expectedFrameCount_ < kfm::kMinExpectedFrames ? 0 : frameRateInternal();
}

uint32_t KVTFramerateMonitor::droppedFramePercent() const {
  return frameRate() == 0 ? 0 : droppedFramePercentInternal();
}

uint32_t KVTFramerateMonitor::jankFramePercent() const {
  return frameRate() == 0 ? 0 : jankFramePercentInternal();
}

void KVTFramerateMonitor::emitLogIfNeeded() {
  if (shouldSkipNextFrame_ || lastFrameRate_ == 0 ||
      expectedFrameCount_ < kfm::kMinExpectedFrames) {
    return;
  }
  // Windows measured on slower displays would mix two scales in one histogram.
  if (lastFrameRate_ < 60) return;
  // The last logged values are stored even when there is no analytics object to receive them.
  lastLoggedFrameRate_ = frameRateInternal();
  lastLoggedDroppedFramePercent_ = droppedFramePercentInternal();
  lastLoggedJankFramePercent_ = jankFramePercentInternal();
  if (analytics_ == nullptr) return;
  analytics_->incrementBucket(lastLoggedFrameRate_, 1, nullptr, kfm::kRenderingFps);
  analytics_->incrementBucket(lastLoggedDroppedFramePercent_, 1, nullptr,
                              kfm::kRenderingDroppedFpsRate);
  analytics_->incrementBucket(lastLoggedJankFramePercent_, 1, nullptr, kfm::kRenderingJankRate);
}

void KVTFramerateMonitor::setFrameRateLoggingEnabled(bool enabled) {
  // Without this return, enabling twice would throw away a window in progress.
  if (enabled == frameRateLoggingEnabledInternal_) return;
  if (enabled) {
    shouldSkipNextFrame_ = true;
  } else {
    // Has to run before resetLogging clears the counters it reads.
    emitLogIfNeeded();
  }
  frameRateLoggingEnabledInternal_ = enabled;
  resetLogging();
}

std::vector<uint64_t> KVTFramerateMonitor::capturedFrameIntervals() const {
  MutexLock lock(mutex_);
  return capturedIntervals_;
}

std::vector<double> KVTFramerateMonitor::expectedFrameTimes() const {
  MutexLock lock(mutex_);
  return expectedFrameTimes_;
}

std::vector<bool> KVTFramerateMonitor::capturedSkippedFrames() const {
  MutexLock lock(mutex_);
  return capturedSkipped_;
}

void KVTFramerateMonitor::addListener(
    const std::shared_ptr<KVTFramerateMonitorListener>& listener) {
  if (listener == nullptr) return;
  MutexLock lock(mutex_);
  // Expired entries are purged on each add, and a listener already present is not added twice, so
  // it gets one call per tick.
  std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : listeners_) {
    if (weak.lock() == listener) return;
  }
  listeners_.push_back(listener);
}

void KVTFramerateMonitor::removeListener(
    const std::shared_ptr<KVTFramerateMonitorListener>& listener) {
  if (listener == nullptr) return;
  MutexLock lock(mutex_);
  std::erase_if(listeners_, [&](const auto& weak) {
    auto held = weak.lock();
    return held == nullptr || held == listener;
  });
}
