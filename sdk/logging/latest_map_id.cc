#include "sdk/logging/latest_map_id.h"

const std::shared_ptr<KVTLatestMapID>& KVTLatestMapID::shared() {
  static const auto* record =
      new std::shared_ptr<KVTLatestMapID>(std::make_shared<KVTLatestMapID>());
  return *record;
}

std::optional<std::string> KVTLatestMapID::latestMapID() const {
  platform::foundation::MutexLock lock(mutex_);
  return mapID_;
}

void KVTLatestMapID::setLatestMapID(std::optional<std::string> mapID) {
  platform::foundation::MutexLock lock(mutex_);
  mapID_ = std::move(mapID);
}
