/*
 * Guards a map with one mutex and returns copies, so no caller keeps a reference into it after the
 * lock is released.
 */
#include "tiles/KVTCachePropertyTable.h"

#include <utility>

std::optional<KVTCachePropertyValue>
KVTCachePropertyTable::propertyForKey(const std::string& key) const {
  platform::foundation::MutexLock lock(mutex_);
  auto it = properties_.find(key);
  if (it == properties_.end()) return std::nullopt;
  return it->second;
}

void KVTCachePropertyTable::setProperty(const std::optional<KVTCachePropertyValue>& value,
                                        const std::string& key) {
  platform::foundation::MutexLock lock(mutex_);
  if (value.has_value()) {
    properties_.insert_or_assign(key, *value);
  } else {
    properties_.erase(key);
  }
}

void KVTCachePropertyTable::addStoredProperty(const std::string& key, KVTCachePropertyValue value) {
  platform::foundation::MutexLock lock(mutex_);
  // try_emplace leaves an existing entry untouched; insert_or_assign here would put the older
  // stored value over the newer one.
  properties_.try_emplace(key, std::move(value));
}
