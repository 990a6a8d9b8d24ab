#include "codecs/webp/cpu.h"

namespace kvt_webp {

int armCPUInfo(CPUFeature feature) {
  return feature == kNEON ? 1 : 0;
}

VP8CPUInfo VP8GetCPUInfo = &armCPUInfo;

void KernelTableSetup::Run(void (*fill)()) {
  KVTx_corex::MutexLock lock(&mu_);
  // "Never filled" is a state of its own, so that a query of null still fills the first time.
  if (filled_ && filled_with_ == VP8GetCPUInfo) return;
  fill();
  filled_ = true;
  filled_with_ = VP8GetCPUInfo;
}

}  // namespace kvt_webp
