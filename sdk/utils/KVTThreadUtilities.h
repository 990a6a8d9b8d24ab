#pragma once

// Which thread or queue the caller runs on. Any thread.

#include <memory>

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

bool KVTIsMainThread();
// The caller runs a block of a queue with the same label (queues are told apart by label
// only); NO for a queue without a label, which no label can name.
bool KVTIsOnQueue(const std::shared_ptr<platform::dispatch::Queue>& queue);
