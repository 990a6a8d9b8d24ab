#pragma once

// A blit command encoder: records copies from one buffer to another into its command buffer, so
// that a buffer moved to a larger one takes what the device already holds without sending it
// again. A copy is made at once on the CPU (the CPU copy is the truth, buffer.h), and on the
// device when the command buffer runs, from the device's own copy of the source to its own copy
// of the destination, before any command buffer committed after it takes the destination's
// bytes: the device counts no byte sent for it. Writes of the destination marked before the
// copy are taken over as usual, the copied bytes with them.
//
// A copy whose ranges do not lie in their buffers (or overlap, in one buffer), names no buffer
// or one of another device, or comes after endEncoding, is logged and not recorded; a copy of no
// bytes records nothing.
//
// Thread safety: one thread, the one encoding its command buffer. The source must not be written
// from the commit until the command buffer completes, as for any buffer a command buffer reads.
// A destination made zero that marks its writes (Buffer::markedFromZero) may be written and
// marked again at once: the device then writes its own storage alone, and the next command
// buffer that uses the destination takes those writes over after the copy. Any other
// destination waits for the command buffer as a buffer it reads.

#include "platform/metal/command_encoder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::metal {

class Buffer;
class CommandBuffer;

class BlitCommandEncoder : public CommandEncoder {
 public:
  explicit BlitCommandEncoder(std::shared_ptr<CommandBuffer> command_buffer);

  // The `size` bytes of `source` from `source_offset` on to `destination` from
  // `destination_offset` on.
  void copyFromBuffer(const std::shared_ptr<Buffer>& source, uint64_t source_offset,
                      const std::shared_ptr<Buffer>& destination, uint64_t destination_offset,
                      uint64_t size);
  void endEncoding() override;

  const std::shared_ptr<CommandBuffer>& commandBuffer() const { return command_buffer_; }

 private:
  // Logs a refused call; answers false.
  bool Refuse(const char* call, const std::string& why) const;

  const std::shared_ptr<CommandBuffer> command_buffer_;
};

}  // namespace platform::metal
