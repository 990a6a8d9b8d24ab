#pragma once

// kvtcore::renderer::MetalTexturePool: recycles textures for short-lived uploads and drawing.
// GetTexture lends a texture (a MetalPooledTexture); when its last reference goes, the texture
// comes back and waits, idle, under its key (type, format, width, height, mipmapped) for the
// next request of that key, which takes the most recently returned one and relabels it. The
// idle textures' bytes are kept within a budget by evicting from the key returned least
// recently, its most recently returned texture first. A texture asked for as mipmapped whose
// size has one level only (1 x 1) comes back under the key with mipmapped false. A memory
// warning drops every idle texture (RemoveUnused): once the tiles that used them are gone,
// nothing is likely to ask for their keys again soon.
//
// Lifetime: a texture returned after its pool is gone is simply released. The pool and its
// lent textures share a small link (a mutex and the pool's address): a return holds the link's
// mutex while it uses the pool, and the pool's destructor clears the address under it, so a
// return on another thread either finishes before the pool goes or finds no pool.
//
// Thread safety: GetTexture, RemoveUnused and the returns may come from any thread; one mutex
// guards the pool's maps, list and counter (textures are made outside it). Lock order: the
// link's mutex before the pool's.

#include "platform/foundation/notification_center.h"
#include "platform/metal/types.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/mutex.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvtcore::renderer {

class MetalTexturePool;

// What a pool and the textures it lent share: the pool while it lives, null afterwards.
struct MetalTexturePoolLink {
  KVTx_base::Mutex mutex;
  MetalTexturePool* pool GUARDED_BY(mutex) = nullptr;
};

class MetalPooledTexture : public MetalTexture {
 public:
  MetalPooledTexture(std::shared_ptr<MetalTexture> texture,
                     std::shared_ptr<MetalTexturePoolLink> link);
  // Gives the texture back to the pool, when there still is one.
  ~MetalPooledTexture() override;

 private:
  const std::shared_ptr<MetalTexture> wrapped_;
  const std::shared_ptr<MetalTexturePoolLink> link_;
};

class MetalTexturePool {
 public:
  MetalTexturePool(std::shared_ptr<platform::metal::Device> device, uint64_t maximum_bytes);
  ~MetalTexturePool();
  MetalTexturePool(const MetalTexturePool&) = delete;
  MetalTexturePool& operator=(const MetalTexturePool&) = delete;

  // Always a 2D texture: the type only forms the key.
  std::shared_ptr<MetalTexture> GetTexture(platform::metal::TextureType type,
                                           platform::metal::PixelFormat format, int width,
                                           int height, bool mipmapped, const std::string& label);
  // Called by MetalPooledTexture's destructor.
  void ReturnTextureToPool(const std::shared_ptr<MetalTexture>& texture);
  // Evicts until the idle textures fit the budget.
  void CleanupIfNeeded();
  // Drops every idle texture.
  void RemoveUnused();

  // The bytes of the idle textures.
  uint64_t pooled_bytes() const;
  // The budget of idle textures.
  uint64_t maximum_bytes() const { return maximum_bytes_; }

 private:
  struct Key {
    platform::metal::TextureType type;
    platform::metal::PixelFormat format;
    int32_t width;
    int32_t height;
    bool mipmapped;

    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };

  // Moves evicted textures to `evicted`, to be released after the lock.
  void CleanupLocked(std::vector<std::shared_ptr<MetalTexture>>* evicted)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const std::shared_ptr<platform::metal::Device> device_;
  const uint64_t maximum_bytes_;
  const std::shared_ptr<MetalTexturePoolLink> link_;
  mutable KVTx_base::Mutex mutex_;
  uint64_t pooled_bytes_ GUARDED_BY(mutex_) = 0;
  std::unordered_map<Key, std::vector<std::shared_ptr<MetalTexture>>, KeyHash>
      free_textures_ GUARDED_BY(mutex_);
  // Least recently returned first; every key here is a key of free_textures_.
  std::list<Key> recency_ GUARDED_BY(mutex_);
  platform::foundation::NotificationCenter::Token memory_warning_token_;
};

}  // namespace kvtcore::renderer
