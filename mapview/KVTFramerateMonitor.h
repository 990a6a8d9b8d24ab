#pragma once

// KVTFramerateMonitor measures how smoothly the map renders. The renderer view reports every
// display-link tick to it, drawn or skipped; from the tick's time stamp t and target time stamp
// T it counts how many display refresh intervals each frame took, and derives the frame rate,
// the share of dropped frames and the share of "jank" frames (a frame that took longer than
// the one before). A logging window ends on a change of the display rate or after 10 s; a
// window of at least 60 expected intervals at a display rate of 60 Hz or more goes into the
// analytics histograms "RenderingFps", "RenderingDroppedFpsRate" and "RenderingJankRate". It
// also watches for the 2-1-2-1 interval pattern of a map rendering at 40 fps on a 60 Hz display.
//
// Time stamps from outside are checked: a tick whose t or T is not finite, or whose T does not
// lie after t, measures no rate (rate 0: the window closes and nothing is logged for it), and a
// pair of ticks whose spacing gives no finite interval counts one interval.
//
// Threads: ticks arrive on the rendering thread, which also owns the counters; the captured
// intervals, the listeners and the 40 fps detector are guarded by the monitor's mutex because
// readers may ask from other threads. Notifications are posted on the default centre, with the
// monitor as object, after the mutex is released.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTAnalyticsLogging;
class KVTFramerateMonitor;

inline constexpr char kKVTFramerateMonitor40FpsPatternDetectedNotification[] =
    "KVTFramerateMonitor40FpsPatternDetectedNotification";
inline constexpr char kKVTFramerateMonitor40FpsTimerCompleteNotification[] =
    "KVTFramerateMonitor40FpsTimerCompleteNotification";

class KVTFramerateMonitorListener {
 public:
  virtual ~KVTFramerateMonitorListener() = default;
  // Every tick after the first since the last reset.
  virtual void framerateMonitorUpdatedCurrentFrameTimestamp(KVTFramerateMonitor& monitor,
                                                            double timestamp,
                                                            double targetTimestamp) = 0;
};

class KVTFramerateMonitor final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The captured lists keep this many ticks, the oldest dropped first.
  static constexpr size_t kMaxCapturedFrames = 200;

  // `analytics` receives the histograms; null logs nothing.
  static std::shared_ptr<KVTFramerateMonitor> init(std::shared_ptr<KVTAnalyticsLogging> analytics);
  explicit KVTFramerateMonitor(std::shared_ptr<KVTAnalyticsLogging> analytics);

  void displayLinkFiredAtTimestamp(double timestamp, double targetTimestamp, bool isSkippedFrame);

  // Forgets the time stamps, the frame number, the captured lists, the detector and the window.
  void resetMonitor();
  // Starts a new, empty window.
  void resetLogging();
  bool frameRateLoggingEnabled() const { return frameRateLoggingEnabledInternal_; }
  // Enabling discards the first, partial window; disabling logs the current one.
  void setFrameRateLoggingEnabled(bool enabled);
  void emitLogIfNeeded();

  uint64_t frameNumber() const { return frameNumberInternal_; }
  // The display rate the last tick asked for, frames per second (0 before a tick).
  uint64_t targetDisplayLinkFramerate() const { return targetDisplayLinkFramerate_; }
  double elapsedLoggingTime() const;
  // 0 (and so the two percentages) until the window holds 60 expected intervals.
  uint32_t frameRate() const;
  uint32_t droppedFramePercent() const;
  uint32_t jankFramePercent() const;
  uint32_t frameRateInternal() const;
  uint32_t droppedFramePercentInternal() const;
  uint32_t jankFramePercentInternal() const;
  uint32_t lastLoggedFrameRate() const { return lastLoggedFrameRate_; }
  uint32_t lastLoggedDroppedFramePercent() const { return lastLoggedDroppedFramePercent_; }
  uint32_t lastLoggedJankFramePercent() const { return lastLoggedJankFramePercent_; }

  std::vector<uint64_t> capturedFrameIntervals() const;
  std::vector<double> expectedFrameTimes() const;
  std::vector<bool> capturedSkippedFrames() const;
  bool preserveCapturedFrameIntervals() const { return preserveCaptured_; }
  void setPreserveCapturedFrameIntervals(bool preserve) { preserveCaptured_ = preserve; }

  bool fortyFpsPatternDetectionEnabled() const;
  void setFortyFpsPatternDetectionEnabled(bool enabled);

  // Milliseconds the renderer view spent in its last draw.
  int64_t lastRenderCPUDuration() const { return lastRenderCPUDuration_; }
  void setLastRenderCPUDuration(int64_t milliseconds) { lastRenderCPUDuration_ = milliseconds; }

  // Held weakly; null is ignored.
  void addListener(const std::shared_ptr<KVTFramerateMonitorListener>& listener);
  void removeListener(const std::shared_ptr<KVTFramerateMonitorListener>& listener);

 private:
  enum DetectorState : uint8_t { kOff = 0, kWatching = 1, kSawTwo = 2, kDetected = 3 };

  // Returns the notification to post (null: none).
  const char* updateDetector(uint64_t interval, uint64_t rate, double timestamp)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void resetDetector() EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const std::shared_ptr<KVTAnalyticsLogging> analytics_;

  double previousTimestamp_ = -1;
  double previousTargetTimestamp_ = -1;
  uint64_t previousFrameInterval_ = 1;
  uint64_t frameNumberInternal_ = 0;
  uint64_t targetDisplayLinkFramerate_ = 0;

  uint64_t actualFrameCount_ = 0;
  uint64_t expectedFrameCount_ = 0;
  uint64_t jankFrameCount_ = 0;
  uint64_t lastFrameRate_ = 0;
  bool frameRateLoggingEnabledInternal_ = false;
  bool shouldSkipNextFrame_ = false;
  uint32_t lastLoggedFrameRate_ = 0;
  uint32_t lastLoggedDroppedFramePercent_ = 0;
  uint32_t lastLoggedJankFramePercent_ = 0;
  int64_t lastRenderCPUDuration_ = 0;
  bool preserveCaptured_ = false;

  mutable platform::foundation::Mutex mutex_;
  std::vector<uint64_t> capturedIntervals_ GUARDED_BY(mutex_);
  std::vector<double> expectedFrameTimes_ GUARDED_BY(mutex_);
  std::vector<bool> capturedSkipped_ GUARDED_BY(mutex_);
  std::vector<std::weak_ptr<KVTFramerateMonitorListener>> listeners_ GUARDED_BY(mutex_);
  DetectorState detector40FpsState_ GUARDED_BY(mutex_) = kWatching;
  uint32_t detector40FpsCount_ GUARDED_BY(mutex_) = 0;
  double detector40FpsTimerActivation_ GUARDED_BY(mutex_) = 0;
};

// round(1 / (target - timestamp)) as frames per second; 0 when the two stamps give no finite,
// positive spacing, or the rate would not fit (shared with the display link's tick).
uint64_t KVTFrameRateForTimestamps(double timestamp, double targetTimestamp);
