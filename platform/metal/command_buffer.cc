/*
 * Collects the commands, pass descriptors and inline bytes of one encoder at a time, then hands
 * itself to the device on commit. Encoding state is touched without a lock, while the status has
 * its own mutex and condition variable so that other threads can wait on it. The status moves
 * forward through commit, markScheduled and markCompleted, and each change wakes the waiters.
 */
#include "platform/metal/command_buffer.h"

#include "platform/metal/blit_command_encoder.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/device.h"
#include "platform/metal/drawable.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/oslog/system_log.h"

#include <cstring>

namespace platform::metal {

// The buffer shares ownership of its queue, so the queue outlives it; shared_from_this needs the
// queue itself to be held by a shared pointer.
std::shared_ptr<CommandBuffer> CommandQueue::commandBuffer() {
  return std::make_shared<CommandBuffer>(device_, shared_from_this());
}

CommandBuffer::CommandBuffer(std::shared_ptr<Device> device, std::shared_ptr<CommandQueue> queue)
    : device_(std::move(device)), queue_(std::move(queue)) {}

CommandBuffer::~CommandBuffer() = default;

bool CommandBuffer::MayEncode() {
  if (committed_) {
    oslog::Log(oslog::Level::kError, "Metal command buffer: no encoder after commit");
    return false;
  }
  // The pointer is weak because a blit encoder owns this buffer, and a strong one back would form
  // a cycle. An encoder that no longer exists does not block a new one.
  if (std::shared_ptr<CommandEncoder> open = open_encoder_.lock();
      open != nullptr && !open->isEnded()) {
    oslog::Log(oslog::Level::kError,
               "Metal command buffer: no encoder while another one is still encoding");
    return false;
  }
  return true;
}

std::shared_ptr<RenderCommandEncoder>
CommandBuffer::renderCommandEncoderWithDescriptor(const RenderPassDescriptor& descriptor) {
  if (!MayEncode()) return nullptr;
  // Taken before the append, so it is the index of this pass's begin command.
  const size_t first = commands_.size();
  passes_.push_back(descriptor);
  append({.kind = CommandKind::kBeginRenderPass, .a = passes_.size() - 1});
  auto encoder = std::make_shared<RenderCommandEncoder>(shared_from_this(), first);
  open_encoder_ = encoder;
  return encoder;
}

std::shared_ptr<BlitCommandEncoder> CommandBuffer::blitCommandEncoder() {
  if (!MayEncode()) return nullptr;
  auto encoder = std::make_shared<BlitCommandEncoder>(shared_from_this());
  open_encoder_ = encoder;
  return encoder;
}

void CommandBuffer::presentDrawable(const std::shared_ptr<Drawable>& drawable) {
  if (drawable == nullptr) return;
  if (committed_) {
    oslog::Log(oslog::Level::kError, "Metal command buffer: no presentation after commit");
    return;
  }
  append({.kind = CommandKind::kPresentDrawable, .object = drawable});
}

uint64_t CommandBuffer::appendBytes(const void* bytes, uint64_t length) {
  // Rounds up to a multiple of 4: a size of 5 gives offset 8, and 8 stays 8. Callers get an offset
  // and not a pointer because a later resize may move the storage.
  const size_t offset = (bytes_.size() + 3) & ~size_t{3};
  bytes_.resize(offset + length);
  std::memcpy(bytes_.data() + offset, bytes, length);
  return offset;
}

void CommandBuffer::encoderEnded(CommandEncoder* encoder) {
  append({.kind = CommandKind::kEndEncoding});
}

void CommandBuffer::commit() {
  if (committed_) {
    oslog::Log(oslog::Level::kError, "Metal command buffer: committed twice");
    return;
  }
  // Ended before the hand-over, so that the closing end command is in the list the device runs.
  if (std::shared_ptr<CommandEncoder> open = open_encoder_.lock();
      open != nullptr && !open->isEnded()) {
    open->endEncoding();
  }
  committed_ = true;
  // Set before run, because the device may advance the status during that call; setting it
  // afterwards could turn a completed buffer back to committed and leave waiters hanging.
  setStatus(CommandBufferStatus::kCommitted);
  device_->run(shared_from_this());
}

void CommandBuffer::markScheduled() {
  setStatus(CommandBufferStatus::kScheduled);
}

void CommandBuffer::markCompleted() {
  setStatus(CommandBufferStatus::kCompleted);
}

void CommandBuffer::setStatus(CommandBufferStatus status) {
  foundation::MutexLock lock(mutex_);
  status_ = status;
  changed_.notify_all();
}

CommandBufferStatus CommandBuffer::status() const {
  foundation::MutexLock lock(mutex_);
  return status_;
}

void CommandBuffer::waitFor(CommandBufferStatus status) const {
  foundation::MutexLock lock(mutex_);
  // Checked once, on entry. The loop then relies on the enumerators rising in order, so a wait for
  // scheduled (3) also ends when the status is already completed (4).
  if (status_ == CommandBufferStatus::kNotEnqueued) return;
  while (static_cast<uint64_t>(status_) < static_cast<uint64_t>(status)) lock.wait(changed_);
}

void CommandBuffer::waitUntilScheduled() const {
  waitFor(CommandBufferStatus::kScheduled);
}

void CommandBuffer::waitUntilCompleted() const {
  waitFor(CommandBufferStatus::kCompleted);
}

}  // namespace platform::metal
