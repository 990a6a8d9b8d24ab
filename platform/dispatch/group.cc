/*
 * Keeps a count of outstanding work under one mutex, with the notifications that wait for it to
 * reach zero. The leave() that brings it there wakes the waiters and submits the notifications
 * after unlocking, so the group's mutex isn't held while a queue takes its own.
 */
#include "platform/dispatch/group.h"

#include "corelib/base/raw_logging.h"
#include "platform/dispatch/worker_pool.h"

namespace platform::dispatch {

std::shared_ptr<Group> Group::create() {
  return std::make_shared<Group>(Private{});
}

void Group::enter() {
  foundation::MutexLock lock(mutex_);
  ++count_;
}

void Group::leave() {
  std::vector<std::pair<std::shared_ptr<Queue>, Block>> ready;
  {
    foundation::MutexLock lock(mutex_);
    if (count_ == 0) KVTX_RAW_LOG(FATAL, "a dispatch group was left more often than entered");
    if (--count_ > 0) return;
    // Emptying the list under the lock keeps a later return to zero from submitting these blocks
    // again.
    ready.swap(notifications_);
    cv_.notify_all();
  }
  for (auto& [queue, block] : ready) queue->async(std::move(block));
}

void Group::async(const std::shared_ptr<Queue>& queue, Block block) {
  // Entering before the submission keeps the count above zero while the block is still queued.
  enter();
  queue->async([self = shared_from_this(), block = std::move(block)] {
    block();
    self->leave();
  });
}

void Group::notify(const std::shared_ptr<Queue>& queue, Block block) {
  {
    foundation::MutexLock lock(mutex_);
    if (count_ > 0) {
      notifications_.emplace_back(queue, std::move(block));
      return;
    }
  }
  queue->async(std::move(block));
}

bool Group::wait(TimePoint deadline) {
  foundation::MutexLock lock(mutex_);
  if (count_ == 0) return true;
  internal::BlockingScope blocking;
  while (count_ > 0) {
    // The last leave may come just as the deadline passes, so the count decides.
    if (!lock.waitUntil(cv_, deadline)) return count_ == 0;
  }
  return true;
}

}  // namespace platform::dispatch
