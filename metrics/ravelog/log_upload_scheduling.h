#pragma once

// The clocks and the delayed work of the log uploader, injected so that a host or a test can
// run the uploader on its own time: the kit binds its registry's clock and task scheduling,
// tests bind a virtual clock and step it, and never wait out the uploader's minutes.
//
// Thread safety: implementations are read and called from any thread.

#include "platform/foundation/block.h"

#include <cstdint>
#include <memory>

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

class LogUploadScheduling {
 public:
  virtual ~LogUploadScheduling() = default;

  // Wall-clock milliseconds since 1970: the times of the upload state and of requests.
  virtual int64_t currentTimeMillis() const = 0;
  // Monotonic milliseconds: the requests' uptime.
  virtual int64_t uptimeMillis() const = 0;
  // Runs `block` once on `queue` after `milliseconds`, never on the calling thread.
  virtual void dispatchAfter(int64_t milliseconds, std::shared_ptr<platform::dispatch::Queue> queue,
                             platform::foundation::Block block) = 0;

  // The system clocks and dispatch timers.
  static std::shared_ptr<LogUploadScheduling> system();
};
