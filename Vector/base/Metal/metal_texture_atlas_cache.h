#pragma once

// kvtcore::vector::MetalTextureAtlasCache: the base of the Metal caches that keep their images
// in a pool of atlases (glyphs, client images). An unforced cleanup empties the pool once it
// holds more atlases than the threshold (never with a threshold below 1); a forced one always
// does. After emptying, the subclass drops what referred to the atlases (DidClear) and every
// listener is told, so that it drops or asks again for its elements.
//
// Thread safety: the pool locks itself; listeners are added, removed and called under the
// listener lock, so a listener must not add or remove listeners from its callback.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

#include <memory>
#include <unordered_set>

namespace kvtcore::vector {

class MetalMutableTextureAtlasPool;

class MetalTextureAtlasCache {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void MetalTextureAtlasCacheDidClear(MetalTextureAtlasCache* cache) = 0;
  };

  MetalTextureAtlasCache(std::unique_ptr<MetalMutableTextureAtlasPool> pool,
                         int cleanup_threshold);
  virtual ~MetalTextureAtlasCache();
  MetalTextureAtlasCache(const MetalTextureAtlasCache&) = delete;
  MetalTextureAtlasCache& operator=(const MetalTextureAtlasCache&) = delete;

  void Cleanup(bool force);
  // Adding a registered listener or removing an unknown one changes nothing. Listeners are not
  // owned and must remove themselves before they go.
  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);
  void NotifyListeners();
  // Before a frame is drawn, on the rendering thread.
  void UpdateOnGPUIfNeeded();

  MetalMutableTextureAtlasPool* pool() const { return pool_.get(); }
  // For work queued past the cache's life (glyph loads): the pool lives as long as its holders.
  const std::shared_ptr<MetalMutableTextureAtlasPool>& shared_pool() const { return pool_; }

 protected:
  // The pool was emptied.
  virtual void DidClear() {}

 private:
  const std::shared_ptr<MetalMutableTextureAtlasPool> pool_;
  const int cleanup_threshold_;
  KVTx_corex::Mutex listener_mutex_;
  std::unordered_set<Listener*> listeners_ GUARDED_BY(listener_mutex_);
};

}  // namespace kvtcore::vector
