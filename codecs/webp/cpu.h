#pragma once

// The processor query the decoder's kernel tables consult, and the once-per-query set-up that
// every kernel table follows.
//
// This build carries portable kernels only: each table is filled with them whatever the query
// answers. The query still decides when a table is filled again, so replacing it (tests do)
// refills every table once on its next set-up.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

namespace kvt_webp {

// Feature numbers the decoder may ask about.
enum CPUFeature : int {
  kSSE2 = 0,
  kSSE3 = 1,
  kSlowSSSE3 = 2,  // selects the alternative coefficient reader of the lossy decoder
  kSSE4_1 = 3,
  kAVX = 4,
  kAVX2 = 5,
  kNEON = 6,
  kMIPS32 = 7,
  kMIPSdspR2 = 8,
  kMSA = 9,
};

using VP8CPUInfo = int (*)(CPUFeature feature);

// Answers 1 for kNEON and 0 for everything else.
int armCPUInfo(CPUFeature feature);

// Process-wide and replaceable (null reports no feature); initially armCPUInfo. Replace it
// before any decoding starts: it is read without a lock.
extern VP8CPUInfo VP8GetCPUInfo;

// One kernel table's set-up state: its lock and the query it was last filled under.
class KernelTableSetup {
 public:
  // Runs `fill` when the current VP8GetCPUInfo differs from the one recorded (always on the
  // first call), then records it.
  void Run(void (*fill)()) LOCKS_EXCLUDED(mu_);

 private:
  KVTx_corex::Mutex mu_;
  bool filled_ GUARDED_BY(mu_) = false;
  VP8CPUInfo filled_with_ GUARDED_BY(mu_) = nullptr;
};

}  // namespace kvt_webp
