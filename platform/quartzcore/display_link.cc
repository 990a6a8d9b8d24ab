/*
 * Keeps each link's run loop entries, rate and time stamps under one mutex, and hands the link to
 * the frame scheduler while it has entries. The first entry schedules the link and removing the
 * last one, or invalidating, unschedules it. On a refresh the link decides under the lock whether
 * it is due, stores the new stamps and then calls the callback unlocked, so that the callback can
 * use the link's own methods.
 */
#include "platform/quartzcore/display_link.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/run_loop_mode.h"
#include "platform/quartzcore/frame_scheduler.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::quartzcore {

std::shared_ptr<DisplayLink> DisplayLink::displayLinkWithCallback(Callback callback) {
  // Shared ownership is required: addToRunLoop calls shared_from_this().
  return std::make_shared<DisplayLink>(Private{}, std::move(callback));
}

DisplayLink::DisplayLink(Private, Callback callback) : callback_(std::move(callback)) {}

DisplayLink::~DisplayLink() = default;

void DisplayLink::addToRunLoop(const std::shared_ptr<foundation::RunLoop>& run_loop,
                               std::string mode) {
  if (run_loop == nullptr) return;
  bool first;
  {
    foundation::MutexLock lock(mutex_);
    if (!valid_) return;
    for (auto& [loop, m] : modes_) {
      // An entry whose run loop is gone locks to null and so never matches here, as run_loop is
      // not null.
      if (loop.lock() == run_loop && m == mode) return;
    }
    first = modes_.empty();
    modes_.emplace_back(run_loop, std::move(mode));
  }
  // Called after the lock is released, so the scheduler never runs under this link's mutex.
  if (first) FrameScheduler::schedule(shared_from_this());
  FrameScheduler::ensureFrames(run_loop);
}

void DisplayLink::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& run_loop,
                                    std::string_view mode) {
  bool empty;
  {
    foundation::MutexLock lock(mutex_);
    auto it = std::find_if(modes_.begin(), modes_.end(), [&](const auto& entry) {
      return entry.first.lock() == run_loop && entry.second == mode;
    });
    if (it == modes_.end()) return;
    modes_.erase(it);
    empty = modes_.empty();
  }
  if (empty) FrameScheduler::unschedule(this);
}

void DisplayLink::invalidate() {
  // Declared outside the locked block so that the callback, and whatever it captured, is destroyed
  // after the mutex is released; a captured object's destructor may then call back into the link.
  Callback dropped;
  {
    foundation::MutexLock lock(mutex_);
    if (!valid_) return;
    valid_ = false;
    modes_.clear();
    dropped = std::move(callback_);
    callback_ = nullptr;
  }
  FrameScheduler::unschedule(this);
}

bool DisplayLink::isValid() const {
  foundation::MutexLock lock(mutex_);
  return valid_;
}

bool DisplayLink::isPaused() const {
  foundation::MutexLock lock(mutex_);
  return paused_;
}

void DisplayLink::setPaused(bool paused) {
  foundation::MutexLock lock(mutex_);
  paused_ = paused;
}

int DisplayLink::preferredFramesPerSecond() const {
  foundation::MutexLock lock(mutex_);
  return preferred_;
}

void DisplayLink::setPreferredFramesPerSecond(int rate) {
  foundation::MutexLock lock(mutex_);
  preferred_ = std::max(rate, 0);
}

namespace {

int IntervalForRate(int rate) {
  if (rate <= 0 || rate >= kScreenRefreshRate) return 1;
  // A rate of 25 gives 60 / 25 = 2.4, so every 2nd refresh; 45 gives 1.33, so every one.
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(kScreenRefreshRate) / rate)));
}

}  // namespace

int DisplayLink::frameInterval() const {
  foundation::MutexLock lock(mutex_);
  return IntervalForRate(preferred_);
}

double DisplayLink::timestamp() const {
  foundation::MutexLock lock(mutex_);
  return timestamp_;
}

double DisplayLink::targetTimestamp() const {
  foundation::MutexLock lock(mutex_);
  return target_timestamp_;
}

void DisplayLink::fireForTesting(double timestamp, double target_timestamp) {
  Callback callback;
  {
    foundation::MutexLock lock(mutex_);
    // Only validity is checked: a paused link fires too, and the preferred rate plays no part.
    if (!valid_) return;
    timestamp_ = timestamp;
    target_timestamp_ = target_timestamp;
    callback = callback_;
  }
  if (callback) callback(*this);
}

bool DisplayLink::isScheduledIn(const foundation::RunLoop& run_loop) const {
  foundation::MutexLock lock(mutex_);
  for (const auto& [loop, mode] : modes_) {
    if (loop.lock().get() == &run_loop && foundation::IsRunningRunLoopMode(mode)) return true;
  }
  return false;
}

void DisplayLink::fireAtRefresh(int64_t refresh, double time) {
  Callback callback;
  {
    foundation::MutexLock lock(mutex_);
    if (!valid_ || paused_) return;
    const int interval = IntervalForRate(preferred_);
    // The grid is counted from refresh 0, not from when the link was added, so links of equal rate
    // fire together. At rate 30 the interval is 2 and odd refreshes are skipped, leaving the
    // stamps as they were.
    if (refresh % interval != 0) return;
    timestamp_ = time;
    target_timestamp_ = time + static_cast<double>(interval) / kScreenRefreshRate;
    // A copy: the callback may invalidate the link, which drops the stored one.
    callback = callback_;
  }
  if (callback) callback(*this);
}

}  // namespace platform::quartzcore
