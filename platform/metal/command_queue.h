#pragma once

// A command queue: where command buffers come from. Buffers of one queue run in the order they
// are committed.
//
// Thread safety: commandBuffer() may be called from any thread.

#include "platform/metal/object.h"

#include <memory>

namespace platform::metal {

class CommandBuffer;
class Device;

class CommandQueue : public Object, public std::enable_shared_from_this<CommandQueue> {
 public:
  explicit CommandQueue(std::shared_ptr<Device> device) : device_(std::move(device)) {}

  const std::shared_ptr<Device>& device() const { return device_; }
  std::shared_ptr<CommandBuffer> commandBuffer();

 private:
  const std::shared_ptr<Device> device_;
};

}  // namespace platform::metal
