#pragma once

// KVTMetalCommandBuffer: the command buffer of one renderer view, shared by its render targets.
// It takes a new Metal command buffer from its queue at every frame start, keeps the
// triple-buffering index (entities pick one of three per-frame copies of data that changes
// every frame with it), commits at the frame's end, and can hold a drawable back until the host
// presents it together with a layer transaction (deferDrawable, presentDeferredDrawable).
//
// Without a queue there is no command buffer: encoders are null and nothing is drawn.
//
// Thread safety: the renderer's thread, except presentDeferredDrawable, which the host may call
// from its presentation path while a frame ends; the deferred pair is guarded by a lock.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "renderer/metal_command_buffer.h"

#include <cstdint>
#include <memory>

namespace platform::metal {
class CommandBuffer;
class CommandQueue;
class Drawable;
class RenderCommandEncoder;
struct RenderPassDescriptor;
}  // namespace platform::metal

class KVTMetalCommandBuffer : public kvtcore::renderer::MetalCommandBuffer {
  struct Private {};

 public:
  static std::shared_ptr<KVTMetalCommandBuffer>
  initWithCommandQueue(std::shared_ptr<platform::metal::CommandQueue> queue);
  KVTMetalCommandBuffer(Private, std::shared_ptr<platform::metal::CommandQueue> queue);
  ~KVTMetalCommandBuffer() override;

  // A new command buffer; the index moves on to (index + 1) mod 3.
  void frameStart() override;
  // Null without a command buffer.
  std::shared_ptr<platform::metal::RenderCommandEncoder>
  renderCommandEncoderWithDescriptor(const platform::metal::RenderPassDescriptor& descriptor);
  // Drops a deferred drawable, then presents this one with the current command buffer.
  void presentDrawable(const std::shared_ptr<platform::metal::Drawable>& drawable);
  // Keeps the drawable and the current command buffer for presentDeferredDrawable.
  void deferDrawable(const std::shared_ptr<platform::metal::Drawable>& drawable);
  // Waits until the deferred command buffer is scheduled, then presents the deferred drawable;
  // nothing when none is deferred.
  void presentDeferredDrawable();
  void commit() override;
  void waitUntilCompleted();

  uint64_t multiBufferIndex() const { return multi_buffer_index_; }
  void setMultiBufferIndex(uint64_t index) { multi_buffer_index_ = index; }
  const std::shared_ptr<platform::metal::CommandQueue>& commandQueue() const {
    return command_queue_;
  }
  void setCommandQueue(std::shared_ptr<platform::metal::CommandQueue> queue) {
    command_queue_ = std::move(queue);
  }
  const std::shared_ptr<platform::metal::CommandBuffer>& commandBuffer() const {
    return command_buffer_;
  }
  void setCommandBuffer(std::shared_ptr<platform::metal::CommandBuffer> buffer) {
    command_buffer_ = std::move(buffer);
  }

 private:
  platform::foundation::Mutex mutex_;
  std::shared_ptr<platform::metal::Drawable> deferredDrawable_ GUARDED_BY(mutex_);
  std::shared_ptr<platform::metal::CommandBuffer> deferredCommandBuffer_ GUARDED_BY(mutex_);
  uint64_t multi_buffer_index_ = 0;
  std::shared_ptr<platform::metal::CommandQueue> command_queue_;
  std::shared_ptr<platform::metal::CommandBuffer> command_buffer_;
};
