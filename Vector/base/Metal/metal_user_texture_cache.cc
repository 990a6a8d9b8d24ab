#include "Vector/base/Metal/metal_user_texture_cache.h"

#include "Vector/base/Metal/metal_mutable_texture_atlas_pool.h"
#include "Vector/base/texture_atlas_layout_guillotine.h"
#include "platform/coregraphics/image.h"

#include <cstdio>
#include <utility>

namespace kvtcore::vector {

namespace metal_user_texture_cache_internal {

constexpr int kAtlasSide = 1024;
constexpr int kPadding = 2;
constexpr int kMaximumAtlases = 12;
constexpr int kCleanupThreshold = 8;

std::unique_ptr<MetalMutableTextureAtlasPool>
MakeUserPool(std::shared_ptr<platform::metal::Device> device) {
  return std::make_unique<MetalMutableTextureAtlasPool>(
      std::move(device), MetalMutableTextureAtlas::kRGBA, kAtlasSide, kAtlasSide, kPadding, 1, 1,
      kMaximumAtlases, std::make_unique<TextureAtlasLayoutGuillotineFactory>(), 0.0f,
      "User Texture Atlas");
}

}  // namespace metal_user_texture_cache_internal

using KVTx_base::reffed_ptr;

MetalUserTextureCache::UserIcon::UserIcon(std::shared_ptr<MetalTextureAtlasElement> element,
                                          ImagePtr image, std::shared_ptr<Guard> cache)
    : TextureAtlasElement(std::move(element)), image_(std::move(image)), cache_(std::move(cache)) {}

MetalUserTextureCache::UserIcon::~UserIcon() {
  Guard::WithCache(cache_,
                   [this](MetalUserTextureCache& cache) { cache.ClearRef(image_.get(), this); });
}

MetalUserTextureCache::MetalUserTextureCache(std::shared_ptr<platform::metal::Device> device)
    : MetalTextureAtlasCache(metal_user_texture_cache_internal::MakeUserPool(std::move(device)),
                             metal_user_texture_cache_internal::kCleanupThreshold),
      guard_(std::make_shared<Guard>(this)) {}

MetalUserTextureCache::~MetalUserTextureCache() {
  InvalidateIcons();
}

std::string MetalUserTextureCache::KeyForImage(const platform::coregraphics::Image* image) {
  char key[32];
  std::snprintf(key, sizeof(key), "%p", static_cast<const void*>(image));
  return key;
}

reffed_ptr<MetalUserTextureCache::UserIcon>
MetalUserTextureCache::ElementForRef(const ImagePtr& image) {
  if (image == nullptr) return nullptr;
  KVTx_corex::MutexLock lock(&mutex_);
  if (auto it = icons_.find(image.get()); it != icons_.end() && it->second->TryRef()) {
    return reffed_ptr<UserIcon>(it->second, KVTx_base::kAdoptReference);
  }
  // No icon, or one whose last holder just let go: it waits for this lock, then finds the
  // entry (and the pool's key, shared with the new icon) no longer its own.
  auto element = pool()->AddElementForKey(KeyForImage(image.get()), *image, false, 1);
  if (element == nullptr) return nullptr;
  reffed_ptr<UserIcon> icon(new UserIcon(std::move(element), image, guard_),
                            KVTx_base::kAdoptReference);
  icons_[image.get()] = icon.get();
  return icon;
}

reffed_ptr<MetalUserTextureCache::UserIcon>
MetalUserTextureCache::FindElementForRef(const ImagePtr& image) {
  if (image == nullptr) return nullptr;
  KVTx_corex::MutexLock lock(&mutex_);
  auto it = icons_.find(image.get());
  if (it == icons_.end() || !it->second->TryRef()) return nullptr;
  return reffed_ptr<UserIcon>(it->second, KVTx_base::kAdoptReference);
}

size_t MetalUserTextureCache::GetCount() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return icons_.size();
}

void MetalUserTextureCache::ClearRef(const platform::coregraphics::Image* image,
                                     const UserIcon* icon) {
  KVTx_corex::MutexLock lock(&mutex_);
  auto it = icons_.find(image);
  if (it == icons_.end() || it->second != icon) return;
  pool()->RemoveElementForKey(KeyForImage(image));
  icons_.erase(it);
  room_generation_.fetch_add(1, std::memory_order_acq_rel);
}

void MetalUserTextureCache::DidClear() {
  InvalidateIcons();
}

void MetalUserTextureCache::InvalidateIcons() {
  std::shared_ptr<Guard> old_guard;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    icons_.clear();
    old_guard = std::exchange(guard_, std::make_shared<Guard>(this));
  }
  // Outside the map's lock: a dying icon holds the guard's lock while it waits for the map's.
  old_guard->Reset();
  room_generation_.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace kvtcore::vector
