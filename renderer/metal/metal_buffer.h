#pragma once

// The Metal back end's GPU buffers:
// - kvtcore::renderer::MetalBuffer: one Metal buffer (shared storage), made from bytes or empty;
// - MetalBufferObject: a buffer of `capacity` elements of `element_size` bytes, of which the
//   first `count` are in use;
// - MetalTypedBufferObject<T>: the same over elements of type T, appended with AddElement or,
//   a run at a time, AddElements.
// A buffer the device refuses (too long for it, or no device) is null, with capacity 0.
//
// Thread safety: none; the owner writes a buffer before it reaches the renderer's thread, or
// writes one of three per-frame copies (the command buffer's multiBufferIndex).

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace platform::metal {
class Buffer;
class Device;
}  // namespace platform::metal

namespace kvtcore::renderer {

class MetalBuffer {
 public:
  // `length` bytes copied from `bytes`, or zero bytes when `bytes` is null. The label names the
  // buffer in reports only.
  MetalBuffer(const std::shared_ptr<platform::metal::Device>& device, const void* bytes,
              uint64_t length, const std::string& label);
  virtual ~MetalBuffer();
  MetalBuffer(const MetalBuffer&) = delete;
  MetalBuffer& operator=(const MetalBuffer&) = delete;

  const std::shared_ptr<platform::metal::Buffer>& buffer() const { return buffer_; }

 private:
  std::shared_ptr<platform::metal::Buffer> buffer_;
};

class MetalBufferObject : public MetalBuffer {
 public:
  // Room for `capacity` elements, none in use.
  MetalBufferObject(const std::shared_ptr<platform::metal::Device>& device, uint64_t capacity,
                    uint64_t element_size, const std::string& label);
  // `count` elements copied from `data`, all in use.
  MetalBufferObject(const std::shared_ptr<platform::metal::Device>& device, const void* data,
                    uint64_t count, uint64_t element_size, const std::string& label);

  uint64_t count() const { return count_; }
  uint64_t capacity() const { return capacity_; }
  uint64_t element_size() const { return element_size_; }
  // Forgets the elements from `count` on (builders that rewrite the end of what they wrote);
  // nothing when `count` is not below the count.
  void TruncateToCount(uint64_t count) {
    if (count < count_) count_ = count;
  }

 protected:
  // Writes one element at index count and counts it; nothing when full.
  void AppendElement(const void* element) {
    if (uint8_t* out = ClaimElements(1, nullptr)) std::memcpy(out, element, element_size_);
  }
  // Counts up to `n` more elements, as many as still fit, and returns where the first of them
  // goes (null when none fit); `*claimed`, when given, receives their number. The caller writes
  // them: builders fill runs of elements in place instead of copying them one at a time.
  uint8_t* ClaimElements(uint64_t n, uint64_t* claimed) {
    const uint64_t room = capacity_ - count_;
    const uint64_t taken = n < room ? n : room;
    if (claimed != nullptr) *claimed = taken;
    if (taken == 0) return nullptr;
    uint8_t* out = contents_ + count_ * element_size_;
    count_ += taken;
    return out;
  }

 private:
  uint64_t count_;
  uint64_t capacity_;
  const uint64_t element_size_;
  // The buffer's bytes, which stay put for its whole life; null when there is no room at all.
  uint8_t* const contents_;
};

template <typename T>
class MetalTypedBufferObject : public MetalBufferObject {
 public:
  MetalTypedBufferObject(const std::shared_ptr<platform::metal::Device>& device, uint64_t capacity,
                         const std::string& label)
      : MetalBufferObject(device, capacity, sizeof(T), label) {}
  MetalTypedBufferObject(const std::shared_ptr<platform::metal::Device>& device, const T* data,
                         uint64_t count, const std::string& label)
      : MetalBufferObject(device, data, count, sizeof(T), label) {}

  void AddElement(const T& element) {
    if (uint8_t* out = this->ClaimElements(1, nullptr)) std::memcpy(out, &element, sizeof(T));
  }
  // Appends `n` elements in order; those past the capacity are dropped, as AddElement drops them.
  void AddElements(const T* elements, uint64_t n) {
    // The whole run in the usual case: one copy of a size known where the call is inlined.
    if (n == 0) return;
    if (this->capacity() - this->count() >= n) [[likely]] {
      std::memcpy(this->ClaimElements(n, nullptr), elements, n * sizeof(T));
      return;
    }
    for (uint64_t i = 0; i < n; ++i) AddElement(elements[i]);
  }
};

}  // namespace kvtcore::renderer
