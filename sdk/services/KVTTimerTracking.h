#pragma once

// Tags the timers the kit schedules, when an implementation is bound (the kit binds none).

#include "platform/foundation/value.h"

class KVTTimerTracking {
 public:
  virtual ~KVTTimerTracking() = default;
  // The key under which a scheduled timer carries the tag.
  virtual std::string trackingKey() const = 0;
};
