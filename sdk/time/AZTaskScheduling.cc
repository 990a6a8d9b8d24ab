/*
 * Runs timed work in real time on the platform's own timers and queues. A scheduled task becomes a
 * timer on the main run loop, and the caller gets a handle wrapping that timer, which `cancelTask`
 * accepts. A delayed block goes straight to its queue and yields no handle, so it cannot be
 * cancelled here. The tracking key is set on the scheduler first and then copied into each task it
 * makes.
 */
#include "sdk/time/AZTaskScheduling.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "sdk/services/KVTTimerTracking.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {

constexpr std::string_view kAZTaskSchedulingProtocols[] = {"KVTx_AZTaskScheduling"};

platform::foundation::Duration SecondsDuration(double seconds) {
  // Also true for NaN, which must not reach the cast.
  if (!(seconds > 0)) return platform::foundation::Duration::zero();
  // Beyond a century a task is as good as never due; keep clear of overflow.
  seconds = std::min(seconds, 3.2e9);
  return std::chrono::duration_cast<platform::foundation::Duration>(
      std::chrono::duration<double>(seconds));
}

// A task of the main run loop: its timer, and what it was scheduled with.
class TimerTask final : public KVTScheduledTask {
 public:
  TimerTask(std::shared_ptr<platform::foundation::Timer> timer, double interval, double tolerance,
            std::optional<std::string> trackingKey)
      : timer_(std::move(timer)), interval_(interval), tolerance_(tolerance),
        trackingKey_(std::move(trackingKey)) {}

  // Reported as the caller gave it: for -1 this returns -1, although the timer was made with zero.
  double timeInterval() const override { return interval_; }
  bool repeats() const override { return timer_->repeats(); }
  double tolerance() const override { return tolerance_; }
  // Asked of the timer rather than stored, so the handle cannot disagree with the timer's own
  // state.
  bool isValid() const override { return timer_->isValid(); }
  std::optional<std::string> trackingKey() const override { return trackingKey_; }
  void invalidate() { timer_->invalidate(); }

 private:
  const std::shared_ptr<platform::foundation::Timer> timer_;
  const double interval_;
  // The run loop's timers have no leeway of their own: the tolerance is kept, not applied.
  const double tolerance_;
  const std::optional<std::string> trackingKey_;
};

}  // namespace

constinit const ObjectClass KVTScheduledTask::kClass{"KVTScheduledTask", &Object::kClass};
constinit const ObjectClass AZTaskScheduling::kClass{"AZTaskScheduling", &Object::kClass,
                                                     kAZTaskSchedulingProtocols};

std::shared_ptr<AZTaskScheduling>
AZTaskScheduling::initWithTimerTracking(const std::shared_ptr<KVTTimerTracking>& timerTracking) {
  // The scheduler must be owned by a `shared_ptr`, since `schedule` calls `shared_from_this`; one
  // on the stack could not schedule tasks.
  auto scheduling = std::make_shared<AZTaskScheduling>();
  // Read once here, so tasks keep this key even if the tracker's changes later. Without a tracker
  // the member keeps its default.
  if (timerTracking != nullptr) scheduling->trackingKey_ = timerTracking->trackingKey();
  return scheduling;
}

std::shared_ptr<KVTScheduledTask>
AZTaskScheduling::scheduleTaskAfterTimeInterval(double seconds, platform::foundation::Block block) {
  return schedule(seconds, 0, false, std::move(block));
}

std::shared_ptr<KVTScheduledTask>
AZTaskScheduling::scheduleRepeatingTaskWithTimeInterval(double seconds, double tolerance,
                                                        platform::foundation::Block block) {
  return schedule(seconds, tolerance > 0 ? tolerance : 0, true, std::move(block));
}

std::shared_ptr<KVTScheduledTask> AZTaskScheduling::schedule(double seconds, double tolerance,
                                                             bool repeats,
                                                             platform::foundation::Block block) {
  // The timer holds the block and the scheduler until it is invalidated.
  auto self = std::static_pointer_cast<AZTaskScheduling>(shared_from_this());
  auto timer = platform::foundation::Timer::create(
      SecondsDuration(seconds), repeats,
      [self, block = std::move(block)](platform::foundation::Timer&) { block(); });
  // The handle is built first, because the next line gives the timer away. The run loop then has
  // its own hold on the timer, so dropping the handle does not cancel the task.
  auto task = std::make_shared<TimerTask>(timer, seconds, tolerance, trackingKey_);
  platform::foundation::RunLoop::main()->addTimer(std::move(timer));
  return task;
}

void AZTaskScheduling::cancelTask(const std::shared_ptr<KVTScheduledTask>& task) {
  // Null and tasks of other schedulers fail the cast and are left alone.
  if (auto* timerTask = dynamic_cast<TimerTask*>(task.get())) timerTask->invalidate();
}

void AZTaskScheduling::dispatchAfter(int64_t milliseconds,
                                     std::shared_ptr<platform::dispatch::Queue> queue,
                                     platform::foundation::Block block) {
  // Beyond a century a block is as good as never due; keep clear of overflow.
  const auto delay =
      std::chrono::milliseconds(std::clamp<int64_t>(milliseconds, 0, int64_t{3'200'000'000'000}));
  // The limits above turn -5 into 0 and stop at 3.2e12 ms, the same span as the 3.2e9 s used for
  // tasks. `queue` must not be null, as it is used unchecked.
  queue->after(std::chrono::duration_cast<platform::foundation::Duration>(delay), std::move(block));
}

void AZTaskScheduling::dispatchAfter(int64_t milliseconds, platform::foundation::Block block) {
  dispatchAfter(milliseconds, platform::dispatch::Queue::main(), std::move(block));
}
