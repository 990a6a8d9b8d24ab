#pragma once

// When the client parameters were last fetched, process-wide: the latest fetch time (on the
// timing clock's time line, milliseconds; -1 until set), the first value ever set and how many
// times it was set. The client parameters write it through the overriding interface; everyone
// else reads it. One instance serves both interfaces.
//
// Threads: any. The first-set test is one atomic test-and-set, so only the first writer sets
// the initial time.

#include "platform/foundation/object.h"

#include <atomic>
#include <cstdint>
#include <memory>

class KVTClientParametersMetadataOverriding {
 public:
  virtual ~KVTClientParametersMetadataOverriding() = default;
  // Stores the time, counts the call and, on the first call ever, keeps it as the initial time.
  virtual void setLastUpdateTimeMs(int64_t timeMs) = 0;
};

class KVTClientParametersMetadata final : public platform::foundation::Object,
                                          public KVTClientParametersMetadataOverriding {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTClientParametersMetadata> init();

  int64_t lastUpdateTimeMs() const { return lastUpdateTimeMs_.load(std::memory_order_acquire); }
  int64_t initialLastUpdateTimeMs() const {
    return initialLastUpdateTimeMs_.load(std::memory_order_acquire);
  }
  int32_t updateCount() const { return updateCount_.load(std::memory_order_relaxed); }
  // Whether the first time set was valid (not negative): parameters were cached at start.
  bool clientParametersHaveBeenCached() const { return initialLastUpdateTimeMs() >= 0; }

  void setLastUpdateTimeMs(int64_t timeMs) override;

 private:
  std::atomic_flag initialLastUpdateTimeSet_ = ATOMIC_FLAG_INIT;
  std::atomic<int32_t> updateCount_{0};
  std::atomic<int64_t> lastUpdateTimeMs_{-1};
  std::atomic<int64_t> initialLastUpdateTimeMs_{-1};
};
