#pragma once

// A dispatch group counts outstanding work: enter before the work starts, leave when it is
// done. Notification blocks run, and waiters return, when the count comes back to zero.

#include "corelib/base/thread_annotations.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/mutex.h"

#include <condition_variable>
#include <memory>
#include <utility>
#include <vector>

namespace platform::dispatch {

class Group : public std::enable_shared_from_this<Group> {
  struct Private {};

 public:
  static std::shared_ptr<Group> create();
  explicit Group(Private) {}
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  void enter();
  // Leaving more often than entering is a fatal error.
  void leave();

  // Submits the block to the queue as work of this group.
  void async(const std::shared_ptr<Queue>& queue, Block block);

  // Submits the block to the queue once the group is empty: at once when it is empty now,
  // else when the last leave comes. Each notification is submitted once.
  void notify(const std::shared_ptr<Queue>& queue, Block block);

  // Waits until the group is empty; false when the deadline passed first.
  bool wait(TimePoint deadline = foundation::kDistantFuture);

 private:
  foundation::Mutex mutex_;
  std::condition_variable cv_;
  long count_ GUARDED_BY(mutex_) = 0;
  std::vector<std::pair<std::shared_ptr<Queue>, Block>> notifications_ GUARDED_BY(mutex_);
};

}  // namespace platform::dispatch
