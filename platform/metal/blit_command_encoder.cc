/*
 * Checks a requested copy between two buffers, makes it at once in CPU memory, then appends it to
 * the command buffer for the device to replay. A refused copy is logged and leaves both the bytes
 * and the command list unchanged. Ending appends one end command and marks the encoder ended,
 * which is what lets the command buffer hand out its next encoder.
 */
#include "platform/metal/blit_command_encoder.h"

#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/oslog/system_log.h"

#include <cstring>
#include <utility>

namespace platform::metal {
namespace {

// Whether [offset, offset + size) lies in `length` bytes, without overflow.
bool Within(uint64_t offset, uint64_t size, uint64_t length) {
  // The offset is tested first so that the subtraction cannot wrap. With a length of 16, offset 12
  // passes with size 4 and fails with size 5, while offset 17 fails before length - offset is
  // computed.
  return offset <= length && size <= length - offset;
}

}  // namespace

BlitCommandEncoder::BlitCommandEncoder(std::shared_ptr<CommandBuffer> command_buffer)
    : command_buffer_(std::move(command_buffer)) {}

bool BlitCommandEncoder::Refuse(const char* call, const std::string& why) const {
  oslog::Log(oslog::Level::kError, std::string("Metal blit encoder: ") + call + " refused: " + why);
  return false;
}

void BlitCommandEncoder::copyFromBuffer(const std::shared_ptr<Buffer>& source,
                                        uint64_t source_offset,
                                        const std::shared_ptr<Buffer>& destination,
                                        uint64_t destination_offset, uint64_t size) {
  constexpr char kCall[] = "copyFromBuffer";
  if (ended_) {
    Refuse(kCall, "the encoder has ended");
    return;
  }
  if (source == nullptr || destination == nullptr) {
    Refuse(kCall, "no buffer");
    return;
  }
  const Device* device = command_buffer_->device().get();
  if (source->device().get() != device || destination->device().get() != device) {
    Refuse(kCall, "a buffer of another device");
    return;
  }
  if (!Within(source_offset, size, source->length()) ||
      !Within(destination_offset, size, destination->length())) {
    Refuse(kCall, std::to_string(size) + " bytes from " + std::to_string(source_offset) + " to " +
                      std::to_string(destination_offset) + " in buffers of " +
                      std::to_string(source->length()) + " and " +
                      std::to_string(destination->length()) + " bytes");
    return;
  }
  // The sums cannot wrap, because both ranges were just shown to lie in the buffer. Ranges that
  // only touch pass: 8 bytes from 0 to 8 are copied, from 0 to 4 refused, as memcpy needs disjoint
  // memory.
  if (source == destination && source_offset < destination_offset + size &&
      destination_offset < source_offset + size) {
    Refuse(kCall, "ranges that overlap in one buffer");
    return;
  }
  if (size == 0) return;
  // The source is read through the const contents(), which leaves contents_handed_ unset, so a
  // later startMarkingWrites on it can still find it made from zero. The destination's non-const
  // call does set the flag.
  std::memcpy(static_cast<uint8_t*>(destination->contents()) + destination_offset,
              static_cast<const uint8_t*>(std::as_const(*source).contents()) + source_offset, size);
  command_buffer_->append({.kind = CommandKind::kCopyFromBuffer,
                           .a = source_offset,
                           .b = destination_offset,
                           .c = size,
                           .object = source,
                           .destination = destination});
}

void BlitCommandEncoder::endEncoding() {
  if (ended_) {
    Refuse("endEncoding", "the encoder has ended");
    return;
  }
  command_buffer_->encoderEnded(this);
  ended_ = true;
}

}  // namespace platform::metal
