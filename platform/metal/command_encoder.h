#pragma once

// What every encoder of a command buffer shares: it records into its command buffer from its
// making until endEncoding, and a command buffer has one encoder open at a time
// (command_buffer.h).
//
// Thread safety: one thread, the one encoding its command buffer.

#include "platform/metal/object.h"

namespace platform::metal {

class CommandEncoder : public Object {
 public:
  // Ends the encoder's calls; a call after it is logged and not recorded.
  virtual void endEncoding() = 0;
  bool isEnded() const { return ended_; }

 protected:
  bool ended_ = false;
};

}  // namespace platform::metal
