#pragma once

// Runs short actions at given times on one thread of its own: what `after` and timer sources
// use to submit their blocks when they are due. Actions must only hand work on, never block.
// A pending action can be taken back, so that what it holds is released at once rather than
// at its due time. At exit (process_exit.h) the thread finishes the action it runs and parks;
// later actions never run.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/block.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/mutex.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <utility>

namespace platform::dispatch::internal {

class Scheduler {
 public:
  // Names one scheduled action. Ordered by due time, then by scheduling order.
  using Token = std::pair<foundation::TimePoint, uint64_t>;

  static Scheduler& shared();

  Token schedule(foundation::TimePoint when, foundation::Block action);

  // Removes the action if it has not started yet and hands it back, so that the caller can
  // destroy it (and what it captured) outside its own locks. Empty when the action already
  // ran or is running.
  foundation::Block cancel(const Token& token);

 private:
  Scheduler();
  // A forked child starts a scheduler thread of its own when it first needs one.
  static void PrepareFork();
  static void ParentAfterFork();
  static void ChildAfterFork();
  void threadMain();
  // The exit hook's step.
  void quiesce();

  foundation::Mutex mutex_;
  std::condition_variable cv_;
  std::map<Token, foundation::Block> pending_ GUARDED_BY(mutex_);
  uint64_t nextSequence_ GUARDED_BY(mutex_) = 0;
  bool threadRunning_ GUARDED_BY(mutex_) = false;
  bool exiting_ GUARDED_BY(mutex_) = false;
  bool acting_ GUARDED_BY(mutex_) = false;  // the thread runs an action
  std::condition_variable rested_;
};

}  // namespace platform::dispatch::internal
