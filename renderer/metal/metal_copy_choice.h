#pragma once

// Which of the copies of a buffer that a run keeps for the frames in flight a draw writes. A copy
// differs from the CPU side by every change made since it was last written: the one written last
// lacks this draw's changes alone, an older one those of the draws since too. So the newest copy
// that no command buffer still reads is written, and a draw sends what changed in it, as a GL
// buffer written in place would; when every copy is read, the oldest, once its reader completes.
// A command buffer not yet committed is read from later, unless it was let go uncommitted (then
// nothing reads it).
//
// Thread safety: rendering thread only.

#include "platform/metal/command_buffer.h"

#include <cstdint>
#include <memory>
#include <span>

namespace kvtcore::renderer {

// What a copy's owner records of its use.
struct MetalCopyUse {
  // The last command buffer to read the copy, or null.
  std::shared_ptr<platform::metal::CommandBuffer> reader;
  // The owner's count of writes when the copy was last written; 0: never.
  uint64_t written_at = 0;
};

// The index in `uses` of the copy to write for `reader` (this draw's command buffer), its last
// reader completed and let go and its write counted in `writes`.
inline size_t TakeCopyToWrite(std::span<MetalCopyUse* const> uses,
                              const std::shared_ptr<platform::metal::CommandBuffer>& reader,
                              uint64_t& writes) {
  const auto idle = [&](const MetalCopyUse& use) {
    if (use.reader == nullptr) return true;
    const platform::metal::CommandBufferStatus status = use.reader->status();
    return status == platform::metal::CommandBufferStatus::kCompleted ||
           (status == platform::metal::CommandBufferStatus::kNotEnqueued && use.reader != reader);
  };
  size_t newest_idle = uses.size();
  size_t oldest = 0;
  for (size_t i = 0; i < uses.size(); ++i) {
    const MetalCopyUse& use = *uses[i];
    if (idle(use) &&
        (newest_idle == uses.size() || use.written_at > uses[newest_idle]->written_at)) {
      newest_idle = i;
    }
    if (use.written_at < uses[oldest]->written_at) oldest = i;
  }
  const size_t chosen = newest_idle != uses.size() ? newest_idle : oldest;
  MetalCopyUse& use = *uses[chosen];
  // The copy's last reader must be done before its bytes change.
  if (use.reader != nullptr) use.reader->waitUntilCompleted();
  use.reader = nullptr;
  use.written_at = ++writes;
  return chosen;
}

}  // namespace kvtcore::renderer
