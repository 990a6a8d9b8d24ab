#pragma once

// kvtcore::vector::TextureCache: a small cache of GL texture states by string key, limited by
// its number of entries; storing a new key beyond the limit drops the least recently used
// entry (the texture lives on while others hold it). The shared vector-map resources keep one
// ("SharedTextureCache", 16 entries).
//
// Thread safety: every member takes the cache's lock; any thread.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/reffed_ptr.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kvtcore::renderer {
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class TextureCache {
 public:
  TextureCache(size_t capacity, const std::string& name);
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The texture stored for `key`, now the most recently used; empty when absent.
  KVTx_base::reffed_ptr<renderer::TextureState> TextureForKey(const std::string& key);
  // The texture already stored for `key` (refreshed; `texture` is not stored), else `texture`,
  // now stored as the most recently used.
  KVTx_base::reffed_ptr<renderer::TextureState> AddTextureForKey(
      const KVTx_base::reffed_ptr<renderer::TextureState>& texture, const std::string& key);

 private:
  class Entries;

  KVTx_corex::Mutex mutex_;
  const std::unique_ptr<Entries> entries_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector
