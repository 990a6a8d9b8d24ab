#pragma once

// A buffer: `length` bytes that the CPU writes through contents() and command buffers read.
// The CPU copy is the truth: a device that keeps its own copy takes the bytes over when a
// command buffer that uses the buffer runs, so writes made before a commit are what that
// command buffer reads. Made by a device (device.h), which it keeps alive; new buffers are
// zero-filled.
//
// What changed since the device last took the bytes: by default the device finds out by
// comparing the bytes with a copy of what it took, so a writer may keep the contents pointer and
// write through it at any time before a commit. A writer that says what it writes
// (startMarkingWrites, then didModifyRange for every write) spares the device that copy and the
// comparison of the whole buffer on every command buffer that uses it: the device takes over
// only the ranges marked since it last took the bytes. Marks that touch or overlap are one
// range; past kMaxModifiedRanges ranges, the two with the smallest gap between them join, gap
// and all, so that marks scattered over a large buffer send about what they mark.
//
// Thread safety: the bytes and the marks belong to whoever writes them; a buffer must not be
// written or marked from the commit of a command buffer that reads it until that command
// buffer completes (the renderer rotates per-frame buffers for that).

#include "platform/metal/object.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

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
  void* contents() {
    // Threads that only read may ask for the pointer at once (a device as it takes the bytes).
    contents_handed_.store(true, std::memory_order_relaxed);
    return bytes_.get();
  }
  const void* contents() const { return bytes_.get(); }
  bool ok() const { return length_ == 0 || bytes_ != nullptr; }
  // Whether the bytes stand for draws' uniforms (a run's per-entity records, rewritten as the
  // camera moves): a device counts what it takes over from such a buffer as argument bytes,
  // not as storage (platform/gles/driver_uploads.h). False until set.
  bool holdsArguments() const { return holds_arguments_; }
  void setHoldsArguments(bool holds) { holds_arguments_ = holds; }

  // From now on, for good, every write is marked with didModifyRange before the commit of a
  // command buffer that reads it; a write left unmarked may never reach the device. Writes made
  // before this call are found as before, by comparison, the next time the device takes the
  // bytes.
  void startMarkingWrites() {
    if (!marks_writes_) {
      marked_from_zero_ = made_zero_ && !contents_handed_.load(std::memory_order_relaxed);
    }
    marks_writes_ = true;
  }
  bool marksWrites() const { return marks_writes_; }
  // Whether every byte but those marked is zero: the buffer was made without bytes and marked
  // its writes before its contents were first handed out. A device that keeps its own copy then
  // takes over the marks alone onto storage it zeroes itself, even the first time; bytes a blit
  // encoder copies in (blit_command_encoder.h) it copies on its own storage.
  bool markedFromZero() const { return marked_from_zero_; }
  // The most ranges a buffer keeps apart (see above): enough for the few hundred places at which
  // a pinch changes a run's order of markers, each a call of the device's own.
  static constexpr size_t kMaxModifiedRanges = 512;
  // A range of bytes [first, end).
  using Range = std::pair<uint64_t, uint64_t>;
  // The `length` bytes from `offset` on were written (the part within the buffer counts).
  void didModifyRange(uint64_t offset, uint64_t length);
  // The device, as it takes the bytes: the ranges marked since the last call, in ascending
  // order, none touching another (none when nothing was marked), and the marks forgotten.
  std::vector<Range> takeModifiedRanges();

 private:
  const std::shared_ptr<Device> device_;
  const uint64_t length_;
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  bool holds_arguments_ = false;
  bool marks_writes_ = false;
  const bool made_zero_;
  std::atomic<bool> contents_handed_{false};
  bool marked_from_zero_ = false;
  // In ascending order, none touching another.
  std::vector<Range> modified_;
};

}  // namespace platform::metal
