#pragma once

// A buffer: `length` bytes that the CPU writes through contents() and command buffers read.
// The CPU copy is the truth: a device that keeps its own copy takes the bytes over when a
// command buffer that uses the buffer runs, so writes made before a commit are what that
// command buffer reads. Made by a device (device.h), which it keeps alive; new buffers are
// zero-filled.
//
// Thread safety: the bytes belong to whoever writes them; a buffer must not be written while a
// command buffer that reads it runs (the renderer rotates per-frame buffers for that).

#include "platform/metal/object.h"

#include <cstdint>
#include <memory>

namespace platform::metal {

class Device;

class Buffer : public Object {
 public:
  // A buffer of `length` zero bytes, with the first `length` bytes of `bytes` copied in when
  // given. The device has checked the length; `ok()` is false when the memory could not be had.
  Buffer(std::shared_ptr<Device> device, uint64_t length, const void* bytes);
  ~Buffer() override;

  const std::shared_ptr<Device>& device() const { return device_; }
  uint64_t length() const { return length_; }
  // Null for an empty buffer.
  void* contents() { return bytes_.get(); }
  const void* contents() const { return bytes_.get(); }
  bool ok() const { return length_ == 0 || bytes_ != nullptr; }
  // Whether the bytes stand for draws' uniforms (a run's per-entity records, rewritten as the
  // camera moves): a device counts what it takes over from such a buffer as argument bytes,
  // not as storage (platform/gles/driver_uploads.h). False until set.
  bool holdsArguments() const { return holds_arguments_; }
  void setHoldsArguments(bool holds) { holds_arguments_ = holds; }

 private:
  const std::shared_ptr<Device> device_;
  const uint64_t length_;
  std::unique_ptr<uint8_t[]> bytes_;
  bool holds_arguments_ = false;
};

}  // namespace platform::metal
