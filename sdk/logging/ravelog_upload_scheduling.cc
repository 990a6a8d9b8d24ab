#include "sdk/logging/ravelog_upload_scheduling.h"

#include "sdk/time/AZTaskScheduling.h"
#include "sdk/time/KVTClock.h"

KVTRavelogUploadScheduling::KVTRavelogUploadScheduling(
    std::shared_ptr<KVTTimingClock> clock, std::shared_ptr<KVTx_AZTaskScheduling> scheduling)
    : clock_(std::move(clock)), scheduling_(std::move(scheduling)) {}

int64_t KVTRavelogUploadScheduling::currentTimeMillis() const {
  return clock_ ? clock_->currentTimeMillis() : LogUploadScheduling::system()->currentTimeMillis();
}

int64_t KVTRavelogUploadScheduling::uptimeMillis() const {
  return clock_ ? clock_->uptimeMillis() : LogUploadScheduling::system()->uptimeMillis();
}

void KVTRavelogUploadScheduling::dispatchAfter(int64_t milliseconds,
                                               std::shared_ptr<platform::dispatch::Queue> queue,
                                               platform::foundation::Block block) {
  if (scheduling_) {
    scheduling_->dispatchAfter(milliseconds, std::move(queue), std::move(block));
  } else {
    LogUploadScheduling::system()->dispatchAfter(milliseconds, std::move(queue), std::move(block));
  }
}
