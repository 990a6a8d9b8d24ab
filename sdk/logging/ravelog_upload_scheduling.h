#pragma once

// The log uploader's clocks and timers taken from the kit's own: the registry's timing clock
// and task scheduling, so that uploads follow whatever time the kit runs on (virtual time in
// tests). A missing clock or scheduler falls back to the system's.
//
// Thread safety: as the clock and the scheduler given: any thread.

#include "metrics/ravelog/log_upload_scheduling.h"

#include <memory>

class KVTTimingClock;
class KVTx_AZTaskScheduling;

class KVTRavelogUploadScheduling final : public LogUploadScheduling {
 public:
  KVTRavelogUploadScheduling(std::shared_ptr<KVTTimingClock> clock,
                             std::shared_ptr<KVTx_AZTaskScheduling> scheduling);
  // Takes the clock and the scheduler the registry binds at each call, for an uploader that
  // outlives registries (the process-wide one of start-up).
  static std::shared_ptr<KVTRavelogUploadScheduling> followingRegistry();

  int64_t currentTimeMillis() const override;
  int64_t uptimeMillis() const override;
  void dispatchAfter(int64_t milliseconds, std::shared_ptr<platform::dispatch::Queue> queue,
                     platform::foundation::Block block) override;

 private:
  std::shared_ptr<KVTTimingClock> clock() const;
  std::shared_ptr<KVTx_AZTaskScheduling> scheduling() const;

  const std::shared_ptr<KVTTimingClock> clock_;
  const std::shared_ptr<KVTx_AZTaskScheduling> scheduling_;
  bool followsRegistry_ = false;
};
