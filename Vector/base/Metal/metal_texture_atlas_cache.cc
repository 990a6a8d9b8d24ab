/*
 * Empties the atlas pool on demand or past a threshold, then has the subclass and the listeners
 * drop what they held from it.
 */
#include "Vector/base/Metal/metal_texture_atlas_cache.h"

#include "Vector/base/Metal/metal_mutable_texture_atlas_pool.h"

namespace kvtcore::vector {

MetalTextureAtlasCache::MetalTextureAtlasCache(std::unique_ptr<MetalMutableTextureAtlasPool> pool,
                                               int cleanup_threshold)
    : pool_(std::move(pool)), cleanup_threshold_(cleanup_threshold) {}

MetalTextureAtlasCache::~MetalTextureAtlasCache() = default;

void MetalTextureAtlasCache::Cleanup(bool force) {
  if (pool_ == nullptr) return;
  // With a threshold of 8, eight atlases are kept and a ninth lets the cleanup run. The test for
  // values below 1 comes first, as a threshold of 0 would otherwise empty the pool at its first
  // atlas.
  if (!force && (cleanup_threshold_ < 1 ||
                 pool_->AtlasCount() <= static_cast<size_t>(cleanup_threshold_))) {
    return;
  }
  pool_->Clear();
  // The subclass goes first, so its own records are already gone when a listener hears of the
  // clear.
  DidClear();
  NotifyListeners();
}

void MetalTextureAtlasCache::AddListener(Listener* listener) {
  KVTx_corex::MutexLock lock(&listener_mutex_);
  listeners_.insert(listener);
}

void MetalTextureAtlasCache::RemoveListener(Listener* listener) {
  KVTx_corex::MutexLock lock(&listener_mutex_);
  listeners_.erase(listener);
}

void MetalTextureAtlasCache::NotifyListeners() {
  KVTx_corex::MutexLock lock(&listener_mutex_);
  for (Listener* listener : listeners_) listener->MetalTextureAtlasCacheDidClear(this);
}

void MetalTextureAtlasCache::UpdateOnGPUIfNeeded() {
  if (pool_ != nullptr) pool_->UpdateOnGPUIfNeeded();
}

}  // namespace kvtcore::vector
