/*
 * Ties an atlas pool to the listeners that depend on its contents. Cleanup decides whether the
 * pool has grown too large and hands over to Clear, which empties the pool and then notifies;
 * uploads and the dropping of unused atlases go straight to the pool.
 */
#include "Vector/base/texture_atlas_cache.h"

#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_pool.h"

namespace kvtcore::vector {

TextureAtlasCache::TextureAtlasCache(const KVTx_base::reffed_ptr<TextureAtlasPool>& pool,
                                     uint64_t cleanup_threshold)
    : pool_(pool), cleanup_threshold_(cleanup_threshold) {}

TextureAtlasCache::~TextureAtlasCache() = default;

void TextureAtlasCache::Cleanup(bool force) {
  if (pool_ == nullptr) return;
  // The count is read under the pool's lock: atlases are added from drawing threads while the
  // rendering thread cleans up.
  if (!force && pool_->AtlasCount() <= cleanup_threshold_) return;
  Clear();
}

void TextureAtlasCache::UploadTextureAtlases() {
  if (pool_ != nullptr) pool_->UploadTextureAtlases();
}

void TextureAtlasCache::Clear() {
  // Emptied first, so listeners are told only once the old atlases have left the pool.
  if (pool_ != nullptr) pool_->Clear();
  KVTx_corex::MutexLock lock(&listener_mutex_);
  for (Listener* listener : listeners_) listener->TextureAtlasCacheDidClear(this);
}

void TextureAtlasCache::ReleaseUnusedAtlases() {
  if (pool_ != nullptr) pool_->DropUnusedAtlases();
}

void TextureAtlasCache::AddListener(Listener* listener) {
  KVTx_corex::MutexLock lock(&listener_mutex_);
  listeners_.insert(listener);
}

void TextureAtlasCache::RemoveListener(Listener* listener) {
  // Waits for a notification in progress, so once this returns the listener gets no more calls.
  // The set holds plain pointers, so a listener must be removed before it is destroyed.
  KVTx_corex::MutexLock lock(&listener_mutex_);
  listeners_.erase(listener);
}

void TextureAtlasCache::NotifyAtlasDidExpandHeight(
    const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas) {
  KVTx_corex::MutexLock lock(&listener_mutex_);
  for (Listener* listener : listeners_) {
    // Each listener gets a reference of its own.
    const KVTx_base::reffed_ptr<MutableTextureAtlas> reference(atlas);
    listener->TextureAtlasCacheDidExpandHeight(this, reference);
  }
}

}  // namespace kvtcore::vector
