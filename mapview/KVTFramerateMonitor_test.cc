/*
 * Drives the frame-rate monitor with made-up display-link ticks and checks the figures, log
 * entries, notifications and listener calls that come out. Feed turns refresh counts into time
 * stamps, so tests can state their timing as whole refreshes, and the clock t carries on from one
 * call to the next. A monitor's first tick serves only as a reference, so a run of n intervals
 * needs n + 1 ticks. Notifications pass through the shared default center, so the log of them has
 * to take its observers out again.
 */
#include "mapview/KVTFramerateMonitor.h"
#include "platform/foundation/notification_center.h"
#include "sdk/logging/recording_analytics_logger.h"

#include <doctest/doctest.h>

#include <limits>
#include <string>
#include <vector>

namespace kvt_framerate_monitor_test {

constexpr double kRefresh = 1.0 / 60;

// Ticks of a 60 Hz display at which the map draws: each entry is the number of refreshes since
// the previous tick.
void Feed(KVTFramerateMonitor& monitor, double& t, const std::vector<int>& intervals,
          double refresh = kRefresh) {
  // The target lies one refresh after the time stamp whatever the interval, so a 2 reads as a late
  // frame on an unchanged 60 Hz display and not as a 30 Hz display.
  for (int interval : intervals) {
    t += interval * refresh;
    monitor.displayLinkFiredAtTimestamp(t, t + refresh, false);
  }
}

// The observers hold the log's address, so the log must stay where it is while they are
// registered.
struct NotificationLog {
  NotificationLog() {
    auto center = platform::foundation::NotificationCenter::defaultCenter();
    for (const char* name : {kKVTFramerateMonitor40FpsPatternDetectedNotification,
                             kKVTFramerateMonitor40FpsTimerCompleteNotification}) {
      tokens.push_back(
          center->addObserver(name, nullptr, [this](const platform::foundation::Notification& n) {
            names.push_back(n.name);
          }));
    }
  }
  ~NotificationLog() {
    for (auto token : tokens) {
      platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token);
    }
  }
  std::vector<std::string> names;
  std::vector<platform::foundation::NotificationCenter::Token> tokens;
};

TEST_CASE("drawing every second refresh at 60 Hz is 30 fps with half the frames dropped") {
  auto analytics = std::make_shared<RecordingAnalyticsLogger>();
  auto monitor = KVTFramerateMonitor::init(analytics);
  monitor->setFrameRateLoggingEnabled(true);
  double t = 1;
  Feed(*monitor, t, {1});  // the first tick only records its time stamps
  CHECK(monitor->frameNumber() == 0);
  // Thirty intervals of 2 span 60 refreshes, one second: 30 frames drawn, 30 of 60 refreshes
  // missed. The jank figure of 2 fits one growth in 60 refreshes (1.67, rounded) rather than one
  // in 30 frames (3.3).
  Feed(*monitor, t, std::vector<int>(30, 2));
  CHECK(monitor->frameNumber() == 30);
  CHECK(monitor->frameRate() == 30);
  CHECK(monitor->droppedFramePercent() == 50);
  // Only the step from the start value 1 to 2 grew.
  CHECK(monitor->jankFramePercentInternal() == 2);
  CHECK(analytics->entries().empty());

  monitor->setFrameRateLoggingEnabled(false);
  const std::vector<RecordingAnalyticsLogger::Entry> logged = {
      {"RenderingFps", 30, 1, 0, false},
      {"RenderingDroppedFpsRate", 50, 1, 0, false},
      {"RenderingJankRate", 2, 1, 0, false}};
  CHECK(analytics->entries() == logged);
}

TEST_CASE("short windows, slow displays and aborted windows log nothing") {
  // The first row stops one interval short of a second. The second row runs 100 intervals at 30
  // Hz, 3.3 s, so there the display rate and not the length keeps the log empty.
  struct Case {
    const char* name;
    double refresh;
    int frames;
  } cases[] = {{"59 intervals at 60 Hz", kRefresh, 59}, {"a 30 Hz display", 1.0 / 30, 100}};
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto analytics = std::make_shared<RecordingAnalyticsLogger>();
    KVTFramerateMonitor monitor(analytics);
    monitor.setFrameRateLoggingEnabled(true);
    double t = 1;
    Feed(monitor, t, std::vector<int>(c.frames + 1, 1), c.refresh);
    monitor.setFrameRateLoggingEnabled(false);
    CHECK(analytics->entries().empty());
  }
}

TEST_CASE("a change of display rate closes the window at once") {
  auto analytics = std::make_shared<RecordingAnalyticsLogger>();
  KVTFramerateMonitor monitor(analytics);
  monitor.setFrameRateLoggingEnabled(true);
  double t = 1;
  Feed(monitor, t, std::vector<int>(70, 1));
  CHECK(analytics->entries().empty());
  // This tick comes 2/30 s after the last one with its target 1/30 s ahead, so the measured rate
  // drops from 60 to 30 while logging is still on. The frame rate of 0 below shows that a new
  // window has begun.
  Feed(monitor, t, {2}, 1.0 / 30);
  // REQUIRE ends the test on failure, so the index below never reads an empty list.
  REQUIRE(analytics->entries().size() == 3);
  CHECK(analytics->entries()[0].counterName == "RenderingFps");
  CHECK(monitor.frameRate() == 0);
}

TEST_CASE("six 2-1 pairs at 60 Hz post the 40 fps pattern, its end follows 5 s later") {
  NotificationLog log;
  auto monitor = KVTFramerateMonitor::init(nullptr);
  double t = 1;
  Feed(*monitor, t, {1});
  // A 2-1 pair draws two frames in three refreshes: 60 * 2 / 3 = 40 fps. Five pairs must stay
  // silent, which pins the sixth as the trigger.
  for (int pair = 0; pair < 5; ++pair) Feed(*monitor, t, {2, 1});
  CHECK(log.names.empty());
  Feed(*monitor, t, {2, 1});
  CHECK(log.names ==
        std::vector<std::string>{kKVTFramerateMonitor40FpsPatternDetectedNotification});
  Feed(*monitor, t, std::vector<int>(299, 1));  // 4.98 s
  CHECK(log.names.size() == 1);
  // 299 + 2 = 301 refreshes, 5.02 s after the pattern was found: the first tick past five seconds.
  Feed(*monitor, t, {2});
  CHECK(log.names.back() == kKVTFramerateMonitor40FpsTimerCompleteNotification);

  NotificationLog broken;
  KVTFramerateMonitor interrupted(nullptr);
  t = 1;
  // After the reference tick come three pairs, a stray 1 and three more pairs: six in all, but not
  // in a row.
  Feed(interrupted, t, {1, 2, 1, 2, 1, 2, 1, 1, 2, 1, 2, 1, 2, 1});
  interrupted.setFortyFpsPatternDetectionEnabled(false);
  // Seven unbroken pairs would be enough if detection were still on.
  Feed(interrupted, t, {2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1});
  CHECK(broken.names.empty());
}

TEST_CASE("unusable time stamps count one interval and measure no rate") {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double t, T;
    uint64_t rate;
  } cases[] = {{"target equals time stamp", 2, 2, 0},
               {"target over two seconds ahead", 2, 4.5, 0},
               {"target before time stamp", 2, 1.9, 0},
               {"infinite target", 2, kInf, 0},
               {"NaN target", 2, kNaN, 0},
               {"a 60 Hz tick", 2, 2 + kRefresh, 60}};
  for (const Case& c : cases) {
    CAPTURE(c.name);
    KVTFramerateMonitor monitor(nullptr);
    monitor.setPreserveCapturedFrameIntervals(true);
    monitor.displayLinkFiredAtTimestamp(1, 1 + kRefresh, false);
    monitor.displayLinkFiredAtTimestamp(c.t, c.T, false);
    CHECK(monitor.targetDisplayLinkFramerate() == c.rate);
    REQUIRE(monitor.capturedFrameIntervals().size() == 1);
    // In the 60 Hz row the second between the ticks spans 60 refreshes, so the check shared by all
    // rows is only a lower bound.
    CHECK(monitor.capturedFrameIntervals()[0] >= 1);
  }
  // Two ticks at one time stamp: a zero-length frame counts one interval.
  KVTFramerateMonitor monitor(nullptr);
  monitor.setPreserveCapturedFrameIntervals(true);
  monitor.displayLinkFiredAtTimestamp(1, 1, false);
  monitor.displayLinkFiredAtTimestamp(1, 1, true);
  CHECK(monitor.capturedFrameIntervals() == std::vector<uint64_t>{1});
  CHECK(monitor.capturedSkippedFrames() == std::vector<bool>{true});
}

TEST_CASE("captured intervals keep the latest 200 ticks; listeners hear every later tick") {
  struct Listener : KVTFramerateMonitorListener {
    void framerateMonitorUpdatedCurrentFrameTimestamp(KVTFramerateMonitor&, double t,
                                                      double) override {
      stamps.push_back(t);
    }
    std::vector<double> stamps;
  };
  auto listener = std::make_shared<Listener>();
  KVTFramerateMonitor monitor(nullptr);
  monitor.addListener(listener);
  monitor.addListener(nullptr);
  monitor.setPreserveCapturedFrameIntervals(true);
  double t = 1;
  Feed(monitor, t, {1, 3});
  // 207 ticks give 206 intervals, the 3 being the oldest. Keeping 200 drops the first six, while
  // the listener still hears all 206.
  Feed(monitor, t, std::vector<int>(205, 1));
  CHECK(monitor.capturedFrameIntervals().size() == 200);
  CHECK(monitor.capturedFrameIntervals().front() == 1);  // the 3 was dropped
  CHECK(listener->stamps.size() == 206);
  monitor.removeListener(listener);
  Feed(monitor, t, {1});
  CHECK(listener->stamps.size() == 206);
  monitor.resetMonitor();
  CHECK(monitor.capturedFrameIntervals().empty());
  CHECK(monitor.frameNumber() == 0);
}

}  // namespace kvt_framerate_monitor_test
