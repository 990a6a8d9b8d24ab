#include "sdk/utils/KVTThreadUtilities.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"

bool KVTIsMainThread() {
  return platform::foundation::Thread::isMainThread();
}

bool KVTIsOnQueue(const std::shared_ptr<platform::dispatch::Queue>& queue) {
  if (queue == nullptr || queue->label().empty()) return false;
  return platform::dispatch::Queue::currentLabel() == queue->label();
}
