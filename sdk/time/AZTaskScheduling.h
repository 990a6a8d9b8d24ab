#pragma once

// Runs blocks later: from timers of the main run loop (so they run on the main thread,
// whatever thread scheduled them) or after a delay on a dispatch queue. Tests bind a
// virtual-time scheduler instead (sdk/testing/virtual_time.h) and never wait out a delay.
//
// A scheduled task keeps its block until it is cancelled or, for a one-shot task, until it
// has run. Any thread may schedule and cancel.

#include "platform/foundation/block.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KVTTimerTracking;
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace platform::foundation {
class Timer;
}  // namespace platform::foundation

// The handle of a scheduled task.
class KVTScheduledTask : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Seconds between firings (of a repeating task) or until the firing.
  virtual double timeInterval() const = 0;
  virtual bool repeats() const = 0;
  // Seconds the firing may be late by; 0: the timer's default.
  virtual double tolerance() const = 0;
  // Valid until cancelled or, for a one-shot task, until it has run.
  virtual bool isValid() const = 0;
  // The tracking key the task was tagged with (none when no tracking is bound).
  virtual std::optional<std::string> trackingKey() const = 0;
};

class KVTx_AZTaskScheduling {
 public:
  virtual ~KVTx_AZTaskScheduling() = default;
  // A one-shot task after `seconds`, on the main run loop.
  virtual std::shared_ptr<KVTScheduledTask>
  scheduleTaskAfterTimeInterval(double seconds, platform::foundation::Block block) = 0;
  // A task every `seconds`; the tolerance is set only when above 0.
  virtual std::shared_ptr<KVTScheduledTask>
  scheduleRepeatingTaskWithTimeInterval(double seconds, double tolerance,
                                        platform::foundation::Block block) = 0;
  // The task never runs again; null and finished tasks are ignored.
  virtual void cancelTask(const std::shared_ptr<KVTScheduledTask>& task) = 0;
  // The block on the queue after `milliseconds` (never inline, also for 0).
  virtual void dispatchAfter(int64_t milliseconds, std::shared_ptr<platform::dispatch::Queue> queue,
                             platform::foundation::Block block) = 0;
  // The same on the main queue.
  virtual void dispatchAfter(int64_t milliseconds, platform::foundation::Block block) = 0;
};

class AZTaskScheduling final : public platform::foundation::Object, public KVTx_AZTaskScheduling {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Timers are tagged with the tracking service's key when one is given.
  static std::shared_ptr<AZTaskScheduling>
  initWithTimerTracking(const std::shared_ptr<KVTTimerTracking>& timerTracking);

  std::shared_ptr<KVTScheduledTask>
  scheduleTaskAfterTimeInterval(double seconds, platform::foundation::Block block) override;
  std::shared_ptr<KVTScheduledTask>
  scheduleRepeatingTaskWithTimeInterval(double seconds, double tolerance,
                                        platform::foundation::Block block) override;
  void cancelTask(const std::shared_ptr<KVTScheduledTask>& task) override;
  void dispatchAfter(int64_t milliseconds, std::shared_ptr<platform::dispatch::Queue> queue,
                     platform::foundation::Block block) override;
  void dispatchAfter(int64_t milliseconds, platform::foundation::Block block) override;

  const std::optional<std::string>& trackingKey() const { return trackingKey_; }

 private:
  std::shared_ptr<KVTScheduledTask> schedule(double seconds, double tolerance, bool repeats,
                                             platform::foundation::Block block);

  std::optional<std::string> trackingKey_;
};
