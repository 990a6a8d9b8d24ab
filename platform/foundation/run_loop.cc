#include "platform/foundation/run_loop.h"

#include "corelib/base/raw_logging.h"
#include "corelib/scheduling/per_thread.h"
#include "platform/foundation/process_exit.h"
#include "platform/foundation/thread_id.h"
#include "platform/foundation/timer.h"

#include <algorithm>
#include <utility>

namespace platform::foundation {
// The calling thread's loop. A thread that is not one of ours (a pool worker, a std::thread)
// gets a loop on first use, which is invalidated when the thread ends.
struct RunLoopSlot {
  std::shared_ptr<RunLoop> loop;
  ~RunLoopSlot() {
    if (loop != nullptr && loop != RunLoop::main()) loop->invalidate();
  }
};

namespace {

// A slot, not a thread_local: exit handlers and static destructors still run loops.
constinit PerThreadValue<RunLoopSlot> current_loop;

}  // namespace

std::shared_ptr<RunLoop> RunLoop::main() {
  // Never destroyed: threads still running at exit may queue blocks on it.
  static const auto* const loop = [] {
    auto* made =
        new std::shared_ptr<RunLoop>(std::make_shared<RunLoop>(Private{}, kMainThreadOwner));
    AtProcessExit(ExitStage::kFrames, [main = *made] { main->restAtExit(); });
    return made;
  }();
  return *loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
  RunLoopSlot& slot = current_loop.get();
  if (slot.loop == nullptr) {
    slot.loop = internal::OnMainThread()
                    ? main()
                    : std::make_shared<RunLoop>(Private{}, internal::CurrentThreadId());
  }
  return slot.loop;
}

void RunLoop::adopt(const std::shared_ptr<RunLoop>& loop) {
  loop->owner_.store(internal::CurrentThreadId(), std::memory_order_release);
  current_loop.get().loop = loop;
}

RunLoop::RunLoop(Private, pid_t owner) : owner_(owner) {}

bool RunLoop::isCurrent() const {
  const pid_t owner = owner_.load(std::memory_order_acquire);
  if (owner == kMainThreadOwner) return internal::OnMainThread();
  return owner == internal::CurrentThreadId();
}

void RunLoop::perform(Block block) {
  {
    MutexLock lock(mutex_);
    if (!invalid_) {
      blocks_.push_back(std::move(block));
      cv_.notify_one();
      return;
    }
  }
  // Dropped outside the lock: its captures may do anything as they are destroyed.
  block = nullptr;
}

void RunLoop::addTimer(std::shared_ptr<Timer> timer) {
  if (timer == nullptr || !timer->isValid()) return;
  switch (timer->attach(shared_from_this())) {
  case Timer::Attach::kAlreadyThere:
    return;
  case Timer::Attach::kOtherLoop:
    KVTX_RAW_LOG(FATAL, "a timer was added to a second run loop");
    return;
  case Timer::Attach::kAdded:
    break;
  }
  MutexLock lock(mutex_);
  if (invalid_) return;
  timers_.push_back(std::move(timer));
  cv_.notify_one();
}

void RunLoop::timerChanged() {
  // Taking the lock orders this notification after a pass that is about to wait, so that the
  // pass cannot miss it.
  {
    MutexLock lock(mutex_);
  }
  cv_.notify_one();
}

void RunLoop::wakeUp() {
  MutexLock lock(mutex_);
  woken_ = true;
  cv_.notify_one();
}

bool RunLoop::runOnce(TimePoint deadline) {
  KVTX_RAW_CHECK(isCurrent(), "a run loop runs only on the thread that owns it");
  notifyObservers(kRunLoopBeforeSources);
  std::deque<Block> blocks;
  std::vector<std::pair<TimePoint, std::shared_ptr<Timer>>> due;
  bool told_before_waiting = false;
  for (;;) {
    {
      MutexLock lock(mutex_);
      // The process is ending on another thread: what a pass would run may be torn down
      // under it, so the thread stays here until the process is gone.
      while (resting_at_exit_ && !IsExitingThread()) lock.wait(cv_);
      blocks.swap(blocks_);
      const TimePoint now = Clock::now();
      TimePoint wake = deadline;
      std::erase_if(timers_, [](const auto& timer) { return !timer->isValid(); });
      for (const auto& timer : timers_) {
        const TimePoint date = timer->fireDate();
        if (date <= now) {
          due.emplace_back(date, timer);
        } else {
          wake = std::min(wake, date);
        }
      }
      if (!blocks.empty() || !due.empty()) {
        woken_ = false;
        ++passes_running_;
        break;
      }
      if (woken_) {
        woken_ = false;
        return true;
      }
      if (now >= deadline) return false;
      // Observers run outside the lock; what they queue is seen before the pass sleeps.
      if (told_before_waiting || !observes(kRunLoopBeforeWaiting)) {
        lock.waitUntil(cv_, wake);
        continue;
      }
    }
    told_before_waiting = true;
    notifyObservers(kRunLoopBeforeWaiting);
  }
  struct PassEnd {
    RunLoop* loop;
    ~PassEnd() {
      {
        MutexLock lock(loop->mutex_);
        --loop->passes_running_;
      }
      loop->pass_ended_.notify_all();
    }
  } pass_end{this};
  for (Block& block : blocks) {
    block();
    block = nullptr;  // release captures before the next block runs
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Checked again at firing: an earlier block or timer may have moved or invalidated it.
  const TimePoint now = Clock::now();
  for (auto& [date, timer] : due) timer->fireIfDue(now);
  // The pass may have been the first to draw, or to shape some text.
  MoveExitHookToFront();
  return true;
}

void RunLoop::restAtExit() {
  MutexLock lock(mutex_);
  resting_at_exit_ = true;
  cv_.notify_all();
  // Exiting on the loop's own thread, maybe from inside a pass: nothing runs it meanwhile.
  if (isCurrent()) return;
  const TimePoint deadline = ExitDeadline();
  while (passes_running_ > 0) {
    if (!lock.waitUntil(pass_ended_, deadline)) return;
  }
}

void RunLoop::addObserver(std::shared_ptr<RunLoopObserver> observer) {
  if (observer == nullptr || !observer->isValid()) return;
  MutexLock lock(mutex_);
  for (const auto& existing : observers_) {
    if (existing == observer) return;
  }
  observers_.push_back(std::move(observer));
  // Kept sorted by order, earlier additions first among equal orders.
  std::stable_sort(observers_.begin(), observers_.end(),
                   [](const auto& a, const auto& b) { return a->order() < b->order(); });
}

void RunLoop::removeObserver(const RunLoopObserver* observer) {
  MutexLock lock(mutex_);
  std::erase_if(observers_, [observer](const auto& o) { return o.get() == observer; });
}

bool RunLoop::containsObserver(const RunLoopObserver* observer) const {
  MutexLock lock(mutex_);
  for (const auto& o : observers_) {
    if (o.get() == observer) return true;
  }
  return false;
}

bool RunLoop::observes(uint32_t activity) const {
  for (const auto& o : observers_) {
    if (o->isValid() && (o->activities() & activity) != 0) return true;
  }
  return false;
}

void RunLoop::notifyObservers(uint32_t activity) {
  std::vector<std::shared_ptr<RunLoopObserver>> watching;
  {
    MutexLock lock(mutex_);
    std::erase_if(observers_, [](const auto& o) { return !o->isValid(); });
    for (const auto& o : observers_) {
      if ((o->activities() & activity) != 0) watching.push_back(o);
    }
  }
  for (const auto& observer : watching) {
    // An earlier observer may have invalidated this one.
    if (!observer->isValid()) continue;
    if (!observer->repeats()) observer->invalidate();
    observer->callback_(*observer, activity);
  }
}

void RunLoop::runUntil(TimePoint deadline) {
  while (Clock::now() < deadline) runOnce(deadline);
}

bool RunLoop::runUntil(const std::function<bool()>& done, TimePoint deadline) {
  for (;;) {
    if (done()) return true;
    if (!runOnce(deadline) && Clock::now() >= deadline) return done();
  }
}

void RunLoop::invalidate() {
  std::deque<Block> dropped;
  std::vector<std::shared_ptr<Timer>> timers;
  {
    MutexLock lock(mutex_);
    invalid_ = true;
    dropped.swap(blocks_);
    timers.swap(timers_);
  }
  for (auto& timer : timers) timer->invalidate();
}

}  // namespace platform::foundation
