#include "platform/metal/buffer.h"

#include "platform/metal/live_resources.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace platform::metal {

Buffer::Buffer(std::shared_ptr<Device> device, uint64_t length, const void* bytes)
    : device_(std::move(device)), length_(length) {
  internal::CountBuffer(1, static_cast<int64_t>(length));
  if (length == 0) return;
  bytes_.reset(static_cast<uint8_t*>(std::calloc(length, 1)));
  if (bytes_ != nullptr && bytes != nullptr) std::memcpy(bytes_.get(), bytes, length);
}

Buffer::~Buffer() {
  internal::CountBuffer(-1, -static_cast<int64_t>(length_));
}

}  // namespace platform::metal
