#pragma once

// A display link: calls its callback in step with the screen's refresh, in the run loops (and
// modes) it was added to. The screen refreshes kScreenRefreshRate times a second; a link with a
// preferred rate p (1..60; 0 or above 60 means 60) fires on every (60 / p)-th refresh, rounded
// to the nearest whole interval, so a rate that does not divide 60 runs a little faster or
// slower. At each call timestamp() is the refresh's media time and targetTimestamp() the time of
// the link's next call (timestamp + interval / 60).
//
// Frames come from two places (vsync.h): with the real media clock, a refresh timer in each run
// loop that holds a link; with a virtual media clock, only Vsync::step, which fires the links of
// the calling thread's run loop. A link fires only in a run loop it was added to for a mode that
// loop runs (run_loop_mode.h: the default mode, or the common modes), and only while neither
// paused nor invalidated.
//
// The callback is held strongly until invalidate() (as the link's target is); a link that is in
// no run loop and not referenced goes away.
//
// Thread safety: every member may be called from any thread; the callback runs on the thread of
// the run loop that fired it.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::foundation {
class RunLoop;
}  // namespace platform::foundation

namespace platform::quartzcore {

inline constexpr int kScreenRefreshRate = 60;

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
  struct Private {};

 public:
  using Callback = std::function<void(DisplayLink& link)>;

  // A null callback makes a link that fires into nothing.
  static std::shared_ptr<DisplayLink> displayLinkWithCallback(Callback callback);
  DisplayLink(Private, Callback callback);
  ~DisplayLink();

  // Adding the same (loop, mode) twice, or anything after invalidate(), does nothing.
  void addToRunLoop(const std::shared_ptr<foundation::RunLoop>& run_loop, std::string mode);
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& run_loop,
                         std::string_view mode);
  // Removes the link from every run loop and drops the callback; for good.
  void invalidate();
  bool isValid() const;

  bool isPaused() const;
  void setPaused(bool paused);
  // 0 by default (the screen's rate). Negative values count as 0.
  int preferredFramesPerSecond() const;
  void setPreferredFramesPerSecond(int rate);
  // Refreshes between calls at the preferred rate (1..60).
  int frameInterval() const;

  // Of the current (or last) call; 0 before the first.
  double timestamp() const;
  double targetTimestamp() const;
  // One refresh: 1 / 60 s.
  double duration() const { return 1.0 / kScreenRefreshRate; }

  // Fires the callback now with the given time stamps, whatever the run loops: for tests of
  // clients that must see unusual time stamps (gaps, equal stamps).
  void fireForTesting(double timestamp, double target_timestamp);

  // Whether the link is added to `run_loop` for a mode that loop runs.
  bool isScheduledIn(const foundation::RunLoop& run_loop) const;

 private:
  friend class Vsync;
  // Fires when `refresh` (the refresh count of the media time line) falls on the link's grid.
  void fireAtRefresh(int64_t refresh, double time);

  mutable foundation::Mutex mutex_;
  Callback callback_ GUARDED_BY(mutex_);
  std::vector<std::pair<std::weak_ptr<foundation::RunLoop>, std::string>> modes_ GUARDED_BY(mutex_);
  bool valid_ GUARDED_BY(mutex_) = true;
  bool paused_ GUARDED_BY(mutex_) = false;
  int preferred_ GUARDED_BY(mutex_) = 0;
  double timestamp_ GUARDED_BY(mutex_) = 0;
  double target_timestamp_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform::quartzcore
