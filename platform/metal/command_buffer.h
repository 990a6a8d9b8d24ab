#pragma once

// A command buffer: the calls of its render and blit command encoders, in order, and the
// drawables to present once they are done. It is encoded on one thread, committed once, and then
// run by its device: a device that draws replays it on its own thread (see executing_device.h); a
// device that only records completes it at once and keeps the calls for tests to read.
//
// Status: not enqueued while it is being encoded; committed by commit(); scheduled when the
// device starts to run it; completed when its drawing is done and its drawables are presented.
// waitUntilScheduled and waitUntilCompleted return at once on a command buffer that was never
// committed (waiting for it could only hang).
//
// Thread safety: encoding and commit belong to one thread; status and the waits may be used
// from any thread. commands() may be read only before commit, or on a recording device.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/metal/command.h"
#include "platform/metal/object.h"
#include "platform/metal/render_pass_descriptor.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::metal {

class BlitCommandEncoder;
class CommandEncoder;
class CommandQueue;
class Device;
class Drawable;
class RenderCommandEncoder;

enum class CommandBufferStatus : uint64_t {
  kNotEnqueued = 0,
  kCommitted = 2,
  kScheduled = 3,
  kCompleted = 4,
};

class CommandBuffer : public Object, public std::enable_shared_from_this<CommandBuffer> {
 public:
  CommandBuffer(std::shared_ptr<Device> device, std::shared_ptr<CommandQueue> queue);
  ~CommandBuffer() override;

  const std::shared_ptr<Device>& device() const { return device_; }
  const std::shared_ptr<CommandQueue>& commandQueue() const { return queue_; }

  // A new encoder for a pass; null (logged) while another encoder of this buffer is still
  // encoding or after commit.
  std::shared_ptr<RenderCommandEncoder>
  renderCommandEncoderWithDescriptor(const RenderPassDescriptor& descriptor);
  // A new encoder of copies between buffers; null (logged) as for a render encoder.
  std::shared_ptr<BlitCommandEncoder> blitCommandEncoder();
  // Presents the drawable once this buffer's drawing is done. Nothing for null.
  void presentDrawable(const std::shared_ptr<Drawable>& drawable);
  // Hands the buffer to its device; a second commit is logged and ignored. An encoder still
  // encoding is ended first.
  void commit();
  void waitUntilScheduled() const;
  void waitUntilCompleted() const;
  CommandBufferStatus status() const;

  const std::vector<Command>& commands() const { return commands_; }
  const RenderPassDescriptor& passDescriptor(uint64_t index) const { return passes_[index]; }
  // The bytes a set...Bytes call recorded (offset and length from its command).
  std::span<const uint8_t> bytes(uint64_t offset, uint64_t length) const {
    return std::span<const uint8_t>(bytes_).subspan(offset, length);
  }
  const std::vector<uint8_t>& allBytes() const { return bytes_; }

  // For devices, in this order, once each.
  void markScheduled();
  void markCompleted();

 private:
  friend class BlitCommandEncoder;
  friend class RenderCommandEncoder;
  // Whether a new encoder may start now (logged when not).
  bool MayEncode();
  void append(Command command) { commands_.push_back(std::move(command)); }
  // Copies the bytes to a 4-byte boundary of the buffer's bytes; returns their offset.
  uint64_t appendBytes(const void* bytes, uint64_t length);
  void encoderEnded(CommandEncoder* encoder);
  void setStatus(CommandBufferStatus status);
  void waitFor(CommandBufferStatus status) const;

  const std::shared_ptr<Device> device_;
  const std::shared_ptr<CommandQueue> queue_;
  std::vector<Command> commands_;
  std::vector<RenderPassDescriptor> passes_;
  std::vector<uint8_t> bytes_;
  std::weak_ptr<CommandEncoder> open_encoder_;
  bool committed_ = false;  // the encoding thread's view

  mutable foundation::Mutex mutex_;
  mutable std::condition_variable changed_;
  CommandBufferStatus status_ GUARDED_BY(mutex_) = CommandBufferStatus::kNotEnqueued;
};

}  // namespace platform::metal
