#include "platform/dispatch/scheduler.h"

#include "platform/foundation/process_exit.h"

#include <pthread.h>

#include <thread>
#include <utility>

namespace platform::dispatch::internal {

Scheduler& Scheduler::shared() {
  // Never destroyed: its detached thread runs until the process ends.
  static Scheduler* const scheduler = new Scheduler();
  return *scheduler;
}

Scheduler::Scheduler() {
  pthread_atfork(&PrepareFork, &ParentAfterFork, &ChildAfterFork);
  foundation::AtProcessExit(foundation::ExitStage::kQueues, [] { shared().quiesce(); });
}

void Scheduler::quiesce() {
  foundation::MutexLock lock(mutex_);
  exiting_ = true;
  cv_.notify_all();
  const auto deadline = foundation::ExitDeadline();
  while (acting_ && lock.waitUntil(rested_, deadline)) {
  }
}

void Scheduler::PrepareFork() NO_THREAD_SAFETY_ANALYSIS {
  shared().mutex_.lock();
}

void Scheduler::ParentAfterFork() NO_THREAD_SAFETY_ANALYSIS {
  shared().mutex_.unlock();
}

void Scheduler::ChildAfterFork() NO_THREAD_SAFETY_ANALYSIS {
  Scheduler& scheduler = shared();
  scheduler.threadRunning_ = false;
  scheduler.acting_ = false;
  scheduler.mutex_.unlock();
}

Scheduler::Token Scheduler::schedule(foundation::TimePoint when, foundation::Block action) {
  foundation::MutexLock lock(mutex_);
  const Token token(when, nextSequence_++);
  const auto inserted = pending_.emplace(token, std::move(action)).first;
  if (!threadRunning_ && !exiting_) {
    threadRunning_ = true;
    std::thread([this] { threadMain(); }).detach();
    return token;
  }
  // Only a new earliest action changes when the thread must wake.
  if (inserted == pending_.begin()) cv_.notify_one();
  return token;
}

foundation::Block Scheduler::cancel(const Token& token) {
  foundation::MutexLock lock(mutex_);
  const auto it = pending_.find(token);
  if (it == pending_.end()) return nullptr;
  foundation::Block action = std::move(it->second);
  pending_.erase(it);
  // A thread waiting for this action wakes at its time, finds the next one and waits again.
  return action;
}

void Scheduler::threadMain() {
  pthread_setname_np(pthread_self(), "dispatch-timers");
  for (;;) {
    foundation::Block action;
    {
      foundation::MutexLock lock(mutex_);
      acting_ = false;
      for (;;) {
        if (exiting_) {
          rested_.notify_all();
          // Parked for good: what is still pending belongs to a process that is ending.
          for (;;) lock.wait(rested_);
        }
        if (pending_.empty()) {
          lock.wait(cv_);
          continue;
        }
        const foundation::TimePoint due = pending_.begin()->first.first;
        if (due <= foundation::Clock::now()) break;
        lock.waitUntil(cv_, due);
      }
      action = std::move(pending_.begin()->second);
      pending_.erase(pending_.begin());
      acting_ = true;
    }
    action();
  }
}

}  // namespace platform::dispatch::internal
