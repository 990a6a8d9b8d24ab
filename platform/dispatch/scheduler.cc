#include "platform/dispatch/scheduler.h"

#include <pthread.h>

#include <algorithm>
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
  scheduler.mutex_.unlock();
}

bool Scheduler::Later(const Entry& a, const Entry& b) {
  return a.when != b.when ? a.when > b.when : a.sequence > b.sequence;
}

void Scheduler::schedule(foundation::TimePoint when, foundation::Block action) {
  foundation::MutexLock lock(mutex_);
  heap_.push_back(Entry{when, nextSequence_++, std::move(action)});
  std::push_heap(heap_.begin(), heap_.end(), Later);
  if (!threadRunning_) {
    threadRunning_ = true;
    std::thread([this] { threadMain(); }).detach();
    return;
  }
  // Only a new earliest entry changes when the thread must wake.
  if (heap_.front().sequence == nextSequence_ - 1) cv_.notify_one();
}

void Scheduler::threadMain() {
  pthread_setname_np(pthread_self(), "dispatch-timers");
  for (;;) {
    foundation::Block action;
    {
      foundation::MutexLock lock(mutex_);
      for (;;) {
        if (heap_.empty()) {
          lock.wait(cv_);
          continue;
        }
        if (heap_.front().when <= foundation::Clock::now()) break;
        lock.waitUntil(cv_, heap_.front().when);
      }
      std::pop_heap(heap_.begin(), heap_.end(), Later);
      action = std::move(heap_.back().action);
      heap_.pop_back();
    }
    action();
  }
}

}  // namespace platform::dispatch::internal
