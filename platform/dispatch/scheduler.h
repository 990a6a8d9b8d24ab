#pragma once

// Runs short actions at given times on one thread of its own: what `after` and timer sources
// use to submit their blocks when they are due. Actions must only hand work on, never block.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/block.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/mutex.h"

#include <condition_variable>
#include <cstdint>
#include <vector>

namespace platform::dispatch::internal {

class Scheduler {
 public:
  static Scheduler& shared();

  void schedule(foundation::TimePoint when, foundation::Block action);

 private:
  struct Entry {
    foundation::TimePoint when;
    uint64_t sequence;  // keeps actions due at the same time in scheduling order
    foundation::Block action;
  };
  static bool Later(const Entry& a, const Entry& b);

  Scheduler();
  // A forked child starts a scheduler thread of its own when it first needs one.
  static void PrepareFork();
  static void ParentAfterFork();
  static void ChildAfterFork();
  void threadMain();

  foundation::Mutex mutex_;
  std::condition_variable cv_;
  std::vector<Entry> heap_ GUARDED_BY(mutex_);
  uint64_t nextSequence_ GUARDED_BY(mutex_) = 0;
  bool threadRunning_ GUARDED_BY(mutex_) = false;
};

}  // namespace platform::dispatch::internal
