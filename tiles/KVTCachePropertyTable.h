#pragma once

// KVTCachePropertyTable: the named properties a tile data cache keeps in memory, readable at once
// from any thread; a cache with a store saves them there on its own.
//
// Threads: any; the table is guarded by its own lock.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "tiles/KVTCachePropertyValueTransformer.h"

#include <map>
#include <optional>
#include <string>

class KVTCachePropertyTable {
 public:
  std::optional<KVTCachePropertyValue> propertyForKey(const std::string& key) const;
  // None removes the property.
  void setProperty(const std::optional<KVTCachePropertyValue>& value, const std::string& key);
  // A value read from a store: kept unless the key has a value already, set before the store
  // was read and so newer.
  void addStoredProperty(const std::string& key, KVTCachePropertyValue value);

 private:
  mutable platform::foundation::Mutex mutex_;
  std::map<std::string, KVTCachePropertyValue> properties_ GUARDED_BY(mutex_);
};
