#pragma once

// kvtcore::vector::TextureAtlasCache: the base of the GL atlas caches (glyphs, icons, strokes,
// client images). It owns one atlas pool, throws the whole pool away when a routine cleanup
// finds more atlases than its threshold (or when forced), and tells its listeners, entities that
// hold texture coordinates into its atlases, when the atlases were cleared or when one grew
// taller.
//
// A cache made without a pool (null, threshold 0) must not be asked to clean up or upload; it
// ignores such calls.
//
// Thread safety: any thread. Listeners are called with the listener lock held, so a listener
// must not add or remove listeners from a callback; Clear takes the pool's lock and the
// listener lock one after the other, never together.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <unordered_set>

namespace kvtcore::vector {

class MutableTextureAtlas;
class TextureAtlasPool;

class TextureAtlasCache : public KVTx_base::ReferenceCounted {
 public:
  class Listener {
   public:
    // Every atlas of the cache is gone; all regions, icons and glyphs taken from it are
    // invalid.
    virtual void TextureAtlasCacheDidClear(TextureAtlasCache* cache) = 0;
    // The atlas grew taller; texture coordinates computed for its old height are stale.
    virtual void TextureAtlasCacheDidExpandHeight(
        TextureAtlasCache* cache, const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas) = 0;
    virtual ~Listener() = default;
  };

  TextureAtlasCache(const KVTx_base::reffed_ptr<TextureAtlasPool>& pool,
                    uint64_t cleanup_threshold);

  // Clears the cache when forced or when the pool holds more atlases than the threshold.
  virtual void Cleanup(bool force);
  virtual void UploadTextureAtlases();
  // Empties the pool, then tells every listener.
  virtual void Clear();
  // Lets go of the pool's last atlases that hold nothing in use (TextureAtlasPool::
  // DropUnusedAtlases); listeners are not told, since no region they know is gone.
  void ReleaseUnusedAtlases();

  // Adding a registered listener or removing an unknown one changes nothing.
  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);
  void NotifyAtlasDidExpandHeight(const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas);

  const KVTx_base::reffed_ptr<TextureAtlasPool>& pool() const { return pool_; }
  uint64_t cleanup_threshold() const { return cleanup_threshold_; }

 protected:
  ~TextureAtlasCache() override;

 private:
  const KVTx_base::reffed_ptr<TextureAtlasPool> pool_;
  KVTx_corex::Mutex listener_mutex_;
  std::unordered_set<Listener*> listeners_ GUARDED_BY(listener_mutex_);
  const uint64_t cleanup_threshold_;
};

}  // namespace kvtcore::vector
