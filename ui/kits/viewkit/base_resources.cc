/*
 * Looks up a key under the lock, runs the producer unlocked on a miss, then locks again to store
 * the image.
 */
#include "ui/kits/viewkit/base_resources.h"

std::shared_ptr<platform::uikit::Image>
KVTx_ZJCSBaseResources::cachedImageWithKey(std::string_view key, const Producer& producer) {
  {
    platform::foundation::MutexLock lock(mutex_);
    auto found = images_.find(key);
    if (found != images_.end()) return found->second;
  }
  // Calling an empty std::function throws, so an empty producer counts as producing nothing.
  std::shared_ptr<platform::uikit::Image> produced = producer ? producer() : nullptr;
  if (produced != nullptr) {
    platform::foundation::MutexLock lock(mutex_);
    images_[std::string(key)] = produced;
  }
  return produced;
}

void KVTx_ZJCSBaseResources::removeAllObjects() {
  platform::foundation::MutexLock lock(mutex_);
  images_.clear();
}

KVTx_ZJCSBaseResources& KVTx_ZJCSSharedResources() {
  // Never deleted, so no destructor runs at exit while other threads may still use the cache.
  static auto* resources = new KVTx_ZJCSBaseResources();
  return *resources;
}
