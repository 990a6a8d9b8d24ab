/*
 * Puts a lock around an LRU map, whose type stays private to this source. Lookups and additions
 * both begin with the map's Find, and callers get references of their own.
 */
#include "Vector/base/texture_cache.h"

#include "renderer/gl/texture_state.h"
#include "util/cache/count_limited_lru_map.h"

namespace kvtcore::vector {

// The one instantiation of the LRU map for textures, kept out of the header.
class TextureCache::Entries
    : public kvt_util::CountLimitedLRUMap<std::string,
                                          KVTx_base::reffed_ptr<renderer::TextureState>> {
 public:
  using CountLimitedLRUMap::CountLimitedLRUMap;
};

TextureCache::TextureCache(size_t capacity, const std::string& name)
    : entries_(std::make_unique<Entries>(capacity, name)) {}

// Defined here because destroying the unique_ptr needs the complete Entries.
TextureCache::~TextureCache() = default;

KVTx_base::reffed_ptr<renderer::TextureState> TextureCache::TextureForKey(const std::string& key) {
  KVTx_corex::MutexLock lock(&mutex_);
  const auto* found = entries_->Find(key);
  // The reference is copied before the lock is released, so another thread's insertion cannot drop
  // the texture in between.
  return found != nullptr ? *found : nullptr;
}

KVTx_base::reffed_ptr<renderer::TextureState> TextureCache::AddTextureForKey(
    const KVTx_base::reffed_ptr<renderer::TextureState>& texture, const std::string& key) {
  // One lock spans the search and the insertion, so threads racing on a key all receive the same
  // texture.
  KVTx_corex::MutexLock lock(&mutex_);
  if (const auto* found = entries_->Find(key)) return *found;
  entries_->Insert(key, texture);
  return texture;
}

}  // namespace kvtcore::vector
