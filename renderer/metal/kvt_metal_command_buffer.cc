/*
 * Passes one frame's work to a Metal command buffer that frameStart takes from the queue.
 * Encoders, presentation, commit and waiting then go to that buffer until the next frameStart
 * replaces it. A drawable can be presented through the buffer, or set aside with it and presented
 * later by presentDeferredDrawable. The mutex covers only that deferred pair.
 */
#include "renderer/metal/kvt_metal_command_buffer.h"

#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/drawable.h"
#include "platform/metal/render_command_encoder.h"

std::shared_ptr<KVTMetalCommandBuffer>
KVTMetalCommandBuffer::initWithCommandQueue(std::shared_ptr<platform::metal::CommandQueue> queue) {
  return std::make_shared<KVTMetalCommandBuffer>(Private{}, std::move(queue));
}

KVTMetalCommandBuffer::KVTMetalCommandBuffer(Private,
                                             std::shared_ptr<platform::metal::CommandQueue> queue)
    : command_queue_(std::move(queue)) {}

KVTMetalCommandBuffer::~KVTMetalCommandBuffer() = default;

void KVTMetalCommandBuffer::frameStart() {
  command_buffer_ = command_queue_ != nullptr ? command_queue_->commandBuffer() : nullptr;
  // Moves on even without a queue. Starting from 0, the first frame uses 1, then 2, then 0.
  multi_buffer_index_ = (multi_buffer_index_ + 1) % 3;
}

std::shared_ptr<platform::metal::RenderCommandEncoder>
KVTMetalCommandBuffer::renderCommandEncoderWithDescriptor(
    const platform::metal::RenderPassDescriptor& descriptor) {
  if (command_buffer_ == nullptr) return nullptr;
  return command_buffer_->renderCommandEncoderWithDescriptor(descriptor);
}

void KVTMetalCommandBuffer::presentDrawable(
    const std::shared_ptr<platform::metal::Drawable>& drawable) {
  // Declared outside the locked block so that references dropped here are released after the mutex
  // is unlocked.
  std::shared_ptr<platform::metal::Drawable> dropped_drawable;
  std::shared_ptr<platform::metal::CommandBuffer> dropped_buffer;
  {
    platform::foundation::MutexLock lock(mutex_);
    dropped_drawable = std::move(deferredDrawable_);
    dropped_buffer = std::move(deferredCommandBuffer_);
  }
  if (command_buffer_ != nullptr) command_buffer_->presentDrawable(drawable);
}

void KVTMetalCommandBuffer::deferDrawable(
    const std::shared_ptr<platform::metal::Drawable>& drawable) {
  platform::foundation::MutexLock lock(mutex_);
  // Kept beside the drawable because frameStart may replace command_buffer_ before the drawable is
  // presented.
  deferredCommandBuffer_ = command_buffer_;
  deferredDrawable_ = drawable;
}

void KVTMetalCommandBuffer::presentDeferredDrawable() {
  std::shared_ptr<platform::metal::Drawable> drawable;
  std::shared_ptr<platform::metal::CommandBuffer> buffer;
  {
    platform::foundation::MutexLock lock(mutex_);
    // Moving the pair out empties it, so a second call presents nothing. The wait below runs
    // without the lock and does not hold up deferDrawable on the renderer's thread.
    drawable = std::move(deferredDrawable_);
    buffer = std::move(deferredCommandBuffer_);
  }
  if (drawable == nullptr) return;
  // A buffer is scheduled only after its commit, so the frame's commit has to come for this wait
  // to end.
  if (buffer != nullptr) buffer->waitUntilScheduled();
  drawable->present();
}

void KVTMetalCommandBuffer::commit() {
  // The buffer stays in command_buffer_ after the commit, which lets waitUntilCompleted wait for
  // it.
  if (command_buffer_ != nullptr) command_buffer_->commit();
}

void KVTMetalCommandBuffer::waitUntilCompleted() {
  if (command_buffer_ != nullptr) command_buffer_->waitUntilCompleted();
}
