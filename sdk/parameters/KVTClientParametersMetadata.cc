/*
 * Publishes each fetch time through separate atomics and no lock, so a reader can see a new latest
 * time before the matching count or initial time.
 */
#include "sdk/parameters/KVTClientParametersMetadata.h"

using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {
constexpr std::string_view kMetadataProtocols[] = {"KVTClientParametersMetadata",
                                                   "KVTClientParametersMetadataOverriding"};
}  // namespace

constinit const ObjectClass KVTClientParametersMetadata::kClass{
    "KVTClientParametersMetadata", &Object::kClass, kMetadataProtocols};

std::shared_ptr<KVTClientParametersMetadata> KVTClientParametersMetadata::init() {
  return std::make_shared<KVTClientParametersMetadata>();
}

void KVTClientParametersMetadata::setLastUpdateTimeMs(int64_t timeMs) {
  lastUpdateTimeMs_.store(timeMs, std::memory_order_release);
  updateCount_.fetch_add(1, std::memory_order_relaxed);
  // Even a negative time claims the flag: -1 followed by 50 leaves the initial time at -1.
  if (!initialLastUpdateTimeSet_.test_and_set(std::memory_order_acq_rel)) {
    initialLastUpdateTimeMs_.store(timeMs, std::memory_order_release);
  }
}
