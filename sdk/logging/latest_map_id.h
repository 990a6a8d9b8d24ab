#pragma once

// KVTLatestMapID: the process's record of the map ID of the most recently created map view,
// which the services' logger attaches to the events that belong to no map view. Each map view
// sets it during its set-up (none for a map without a map ID).
//
// Threads: any thread; the record is locked.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "sdk/logging/maps_sdk_logger.h"

#include <memory>
#include <optional>
#include <string>

class KVTLatestMapID final : public KVTLatestMapIDSource {
 public:
  // The one record of the process, made on first use and never released.
  static const std::shared_ptr<KVTLatestMapID>& shared();

  std::optional<std::string> latestMapID() const override;
  void setLatestMapID(std::optional<std::string> mapID);

 private:
  mutable platform::foundation::Mutex mutex_;
  std::optional<std::string> mapID_ GUARDED_BY(mutex_);
};
