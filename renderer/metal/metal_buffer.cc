/*
 * Allocates the Metal buffers and sets up the element bookkeeping over them. Each constructor gets
 * its buffer from MakeBuffer, whose null result is the one sign of failure. The object
 * constructors turn that null into capacity 0 and a null write pointer, so later appends simply
 * find no room.
 */
#include "renderer/metal/metal_buffer.h"

#include "base/report_error.h"
#include "platform/metal/buffer.h"
#include "platform/metal/device.h"
#include "renderer/frame_stats.h"

namespace kvtcore::renderer {
namespace {

// Bytes of `count` elements, or a length every device refuses when that overflows.
uint64_t Bytes(uint64_t count, uint64_t element_size) {
  uint64_t bytes = 0;
  // A wrapped product must not get through: 2^61 elements of 16 bytes would wrap to 0 bytes while
  // the capacity still claimed 2^61.
  return __builtin_mul_overflow(count, element_size, &bytes) ? UINT64_MAX : bytes;
}

std::shared_ptr<platform::metal::Buffer>
MakeBuffer(const std::shared_ptr<platform::metal::Device>& device, const void* bytes,
           uint64_t length, const std::string& label) {
  if (device == nullptr) return nullptr;
  std::shared_ptr<platform::metal::Buffer> buffer =
      bytes != nullptr ? device->newBufferWithBytes(bytes, length, 0)
                       : device->newBufferWithLength(length, 0);
  // Counts only buffers filled from bytes; an empty one has sent nothing yet.
  if (buffer != nullptr && bytes != nullptr) frame_stats::CountUpload(0, length);
  if (buffer == nullptr) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "No buffer of %llu bytes for \"%s\"",
                            static_cast<unsigned long long>(length), label.c_str());
  }
  return buffer;
}

}  // namespace

MetalBuffer::MetalBuffer(const std::shared_ptr<platform::metal::Device>& device, const void* bytes,
                         uint64_t length, const std::string& label)
    : buffer_(MakeBuffer(device, bytes, length, label)) {}

MetalBuffer::~MetalBuffer() = default;

// The base is built first, so buffer() already holds the result when the capacity is chosen.
MetalBufferObject::MetalBufferObject(const std::shared_ptr<platform::metal::Device>& device,
                                     uint64_t capacity, uint64_t element_size,
                                     const std::string& label)
    : MetalBuffer(device, nullptr, Bytes(capacity, element_size), label), count_(0),
      capacity_(buffer() != nullptr ? capacity : 0), element_size_(element_size),
      contents_(capacity_ != 0 ? static_cast<uint8_t*>(buffer()->contents()) : nullptr) {}

// Starts full, so appends are dropped until TruncateToCount makes room. capacity_ reads count_ and
// contents_ reads capacity_, which relies on the members' declaration order.
MetalBufferObject::MetalBufferObject(const std::shared_ptr<platform::metal::Device>& device,
                                     const void* data, uint64_t count, uint64_t element_size,
                                     const std::string& label)
    : MetalBuffer(device, data, Bytes(count, element_size), label),
      count_(buffer() != nullptr ? count : 0), capacity_(count_), element_size_(element_size),
      contents_(capacity_ != 0 ? static_cast<uint8_t*>(buffer()->contents()) : nullptr) {}

}  // namespace kvtcore::renderer
