/*
 * Answers the log uploader's time queries and delayed work from a clock and a scheduler that are
 * either fixed at construction or looked up in the registry at each call. Two private accessors
 * make that choice, and the public methods go through them. Clock and scheduler fall back to the
 * system's independently, so one may be missing while the other is used.
 */
#include "sdk/logging/ravelog_upload_scheduling.h"

#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/time/AZTaskScheduling.h"
#include "sdk/time/KVTClock.h"

KVTRavelogUploadScheduling::KVTRavelogUploadScheduling(
    std::shared_ptr<KVTTimingClock> clock, std::shared_ptr<KVTx_AZTaskScheduling> scheduling)
    : clock_(std::move(clock)), scheduling_(std::move(scheduling)) {}

std::shared_ptr<KVTRavelogUploadScheduling> KVTRavelogUploadScheduling::followingRegistry() {
  // The null members are placeholders: with the flag set, the accessors do not read them.
  auto scheduling = std::make_shared<KVTRavelogUploadScheduling>(nullptr, nullptr);
  scheduling->followsRegistry_ = true;
  return scheduling;
}

std::shared_ptr<KVTTimingClock> KVTRavelogUploadScheduling::clock() const {
  return followsRegistry_ ? InjectKVTTimingClock() : clock_;
}

std::shared_ptr<KVTx_AZTaskScheduling> KVTRavelogUploadScheduling::scheduling() const {
  return followsRegistry_ ? InjectAZTaskScheduling() : scheduling_;
}

int64_t KVTRavelogUploadScheduling::currentTimeMillis() const {
  // Holding the pointer locally keeps the clock alive for the call; `this->` is needed because the
  // new local hides the method of the same name.
  auto clock = this->clock();
  return clock ? clock->currentTimeMillis() : LogUploadScheduling::system()->currentTimeMillis();
}

int64_t KVTRavelogUploadScheduling::uptimeMillis() const {
  auto clock = this->clock();
  return clock ? clock->uptimeMillis() : LogUploadScheduling::system()->uptimeMillis();
}

void KVTRavelogUploadScheduling::dispatchAfter(int64_t milliseconds,
                                               std::shared_ptr<platform::dispatch::Queue> queue,
                                               platform::foundation::Block block) {
  if (auto scheduling = this->scheduling()) {
    scheduling->dispatchAfter(milliseconds, std::move(queue), std::move(block));
  } else {
    LogUploadScheduling::system()->dispatchAfter(milliseconds, std::move(queue), std::move(block));
  }
}
