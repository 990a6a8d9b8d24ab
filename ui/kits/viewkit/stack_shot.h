#pragma once

// A snapshot of the calling thread's stack, taken when the object is made; its symbol lines
// are made on first request and kept. A capture that got nothing reads "Failed to get
// stack.", frames that cannot be symbolised "Failed to get symbols.", and a frame without a
// readable name "<< 0x... >>".
//
// Thread safety: the lines are made and read under the snapshot's own lock; any thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

class KVTx_ZJCSStackShot {
 public:
  static constexpr int kMaxFrames = 128;

  KVTx_ZJCSStackShot();
  // For a snapshot of given frames (tests of failed captures).
  KVTx_ZJCSStackShot(const void* const* frames, int count);

  int frameCount() const { return frame_count_; }
  std::vector<std::string> backtraceSymbols() const;
  // The lines joined by newlines.
  std::string description() const;

 private:
  std::array<void*, kMaxFrames> call_stack_{};
  int frame_count_ = 0;
  mutable platform::foundation::Mutex mutex_;
  mutable std::optional<std::vector<std::string>> symbols_ GUARDED_BY(mutex_);
};
