/*
 * Commits an empty command buffer on a new queue and blocks until it completes; without a queue or
 * buffer, it returns unwaited.
 */
#include "platform/metal/device_fence.h"

#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/device.h"

namespace platform::metal {

void WaitUntilCommittedWorkCompleted(Device& device) {
  auto queue = device.newCommandQueue();
  if (queue == nullptr) return;
  auto fence = queue->commandBuffer();
  if (fence == nullptr) return;
  fence->commit();
  fence->waitUntilCompleted();
}

}  // namespace platform::metal
