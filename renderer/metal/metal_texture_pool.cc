/*
 * Lends textures and keeps the returned ones for reuse within a byte budget. GetTexture takes an
 * idle texture or makes one, then wraps it in a MetalPooledTexture, whose destructor goes through
 * the shared link to ReturnTextureToPool; that files the wrapped texture by key and trims the keys
 * returned longest ago. Only idle textures count in pooled_bytes_, so lending, returning and
 * evicting adjust it under mutex_. Textures dropped from the map are released after mutex_ is
 * unlocked.
 */
#include "renderer/metal/metal_texture_pool.h"

#include "platform/metal/texture.h"
#include "platform/uikit/application.h"

#include <functional>
#include <utility>

namespace kvtcore::renderer {

// The base takes its device and texture from `texture` before wrapped_ moves it away, as bases are
// initialized before members. `texture` must not be null.
MetalPooledTexture::MetalPooledTexture(std::shared_ptr<MetalTexture> texture,
                                       std::shared_ptr<MetalTexturePoolLink> link)
    : MetalTexture(texture->device(), texture->texture()), wrapped_(std::move(texture)),
      link_(std::move(link)) {}

MetalPooledTexture::~MetalPooledTexture() {
  // Held across the return: the pool's destructor waits for it.
  KVTx_base::MutexLock lock(&link_->mutex);
  // wrapped_ goes back, not this object, so what GetTexture made sits idle as a plain
  // MetalTexture, and evicting it does not lead back here.
  if (link_->pool != nullptr) link_->pool->ReturnTextureToPool(wrapped_);
}

size_t MetalTexturePool::KeyHash::operator()(const Key& key) const {
  size_t seed = std::hash<uint64_t>()(static_cast<uint64_t>(key.type));
  for (uint64_t value : {static_cast<uint64_t>(key.format), static_cast<uint64_t>(key.width),
                         static_cast<uint64_t>(key.height), static_cast<uint64_t>(key.mipmapped)}) {
    seed ^= std::hash<uint64_t>()(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
  }
  return seed;
}

MetalTexturePool::MetalTexturePool(std::shared_ptr<platform::metal::Device> device,
                                   uint64_t maximum_bytes)
    : device_(std::move(device)), maximum_bytes_(maximum_bytes),
      link_(std::make_shared<MetalTexturePoolLink>()) {
  {
    KVTx_base::MutexLock lock(&link_->mutex);
    link_->pool = this;
  }
  // Through the link, as a return does: a warning posted while the pool goes finds no pool.
  std::weak_ptr<MetalTexturePoolLink> weak = link_;
  memory_warning_token_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
      [weak](const platform::foundation::Notification&) {
        const std::shared_ptr<MetalTexturePoolLink> link = weak.lock();
        if (link == nullptr) return;
        KVTx_base::MutexLock lock(&link->mutex);
        if (link->pool != nullptr) link->pool->RemoveUnused();
      });
}

MetalTexturePool::~MetalTexturePool() {
  if (memory_warning_token_) {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(
        memory_warning_token_);
  }
  {
    // Waits for a return in progress; later returns find no pool and only release.
    KVTx_base::MutexLock lock(&link_->mutex);
    link_->pool = nullptr;
  }
  // Declared outside the locked block, so the idle textures are released once mutex_ is free.
  std::unordered_map<Key, std::vector<std::shared_ptr<MetalTexture>>, KeyHash> free_textures;
  {
    KVTx_base::MutexLock lock(&mutex_);
    free_textures.swap(free_textures_);
    recency_.clear();
  }
}

std::shared_ptr<MetalTexture> MetalTexturePool::GetTexture(platform::metal::TextureType type,
                                                           platform::metal::PixelFormat format,
                                                           int width, int height, bool mipmapped,
                                                           const std::string& label) {
  std::shared_ptr<MetalTexture> texture;
  {
    KVTx_base::MutexLock lock(&mutex_);
    // Indexing adds an empty vector for a new key. The reference is used only under the lock,
    // since other threads may change the map.
    std::vector<std::shared_ptr<MetalTexture>>& idle =
        free_textures_[Key{type, format, width, height, mipmapped}];
    if (!idle.empty()) {
      texture = std::move(idle.back());
      idle.pop_back();
      pooled_bytes_ -= texture->size_bytes();
      if (texture->texture() != nullptr) texture->texture()->setLabel(label);
    }
  }
  if (texture == nullptr) {
    texture = std::make_shared<MetalTexture>(device_, format, width, height, mipmapped, label);
  }
  return std::make_shared<MetalPooledTexture>(std::move(texture), link_);
}

void MetalTexturePool::ReturnTextureToPool(const std::shared_ptr<MetalTexture>& texture) {
  // Declared before the lock and so destroyed after it, as locals go in reverse order.
  std::vector<std::shared_ptr<MetalTexture>> evicted;
  KVTx_base::MutexLock lock(&mutex_);
  const platform::metal::Texture* metal = texture->texture().get();
  // A texture the device refused to make keeps no key: it is only forgotten.
  if (metal != nullptr) {
    const Key key{metal->textureType(), metal->pixelFormat(), static_cast<int32_t>(metal->width()),
                  static_cast<int32_t>(metal->height()), metal->mipmapLevelCount() > 1};
    free_textures_[key].push_back(texture);
    pooled_bytes_ += texture->size_bytes();
    // Moves the key to the back and keeps it listed once, however many textures it holds.
    recency_.remove(key);
    recency_.push_back(key);
  }
  CleanupLocked(&evicted);
}

void MetalTexturePool::CleanupIfNeeded() {
  std::vector<std::shared_ptr<MetalTexture>> evicted;
  KVTx_base::MutexLock lock(&mutex_);
  CleanupLocked(&evicted);
}

void MetalTexturePool::CleanupLocked(std::vector<std::shared_ptr<MetalTexture>>* evicted) {
  // With a budget of 100, two textures of 40 under key A and a later one of 40 under key B make
  // 120: one of A's goes, 80 remain and A stays at the front. A key whose textures were all lent
  // out again is just dropped from the list.
  while (pooled_bytes_ > maximum_bytes_ && !recency_.empty()) {
    std::vector<std::shared_ptr<MetalTexture>>& idle = free_textures_[recency_.front()];
    if (!idle.empty()) {
      pooled_bytes_ -= idle.back()->size_bytes();
      evicted->push_back(std::move(idle.back()));
      idle.pop_back();
      if (!idle.empty()) continue;
    }
    recency_.pop_front();
  }
}

void MetalTexturePool::RemoveUnused() {
  // Lent textures are not in the map, so they stay usable and come back later as usual.
  std::unordered_map<Key, std::vector<std::shared_ptr<MetalTexture>>, KeyHash> free_textures;
  KVTx_base::MutexLock lock(&mutex_);
  free_textures.swap(free_textures_);
  recency_.clear();
  pooled_bytes_ = 0;
}

uint64_t MetalTexturePool::pooled_bytes() const {
  KVTx_base::MutexLock lock(&mutex_);
  return pooled_bytes_;
}

}  // namespace kvtcore::renderer
