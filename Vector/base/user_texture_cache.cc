#include "Vector/base/user_texture_cache.h"

#include "Vector/base/atlas_icon_drawing.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_pool.h"
#include "Vector/base/texture_atlas_region.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/thread.h"

#include <GLES2/gl2.h>

#include <utility>

namespace kvtcore::vector {

namespace user_texture_cache_internal {

// Screens above this scale hold larger images, so they get twice the atlases.
constexpr double kHighScreenScale = 2.0;

KVTx_base::reffed_ptr<TextureAtlasPool>
MakeUserPool(const std::string& name,
             std::shared_ptr<platform::foundation::Thread> rendering_thread, double screen_scale,
             const TextureAtlasLayoutFactory* factory) {
  const uint64_t maximum = screen_scale > kHighScreenScale ? 50 : 25;
  return KVTx_base::reffed_ptr<TextureAtlasPool>(
      new TextureAtlasPool(name, maximum, GL_RGBA, GL_UNSIGNED_BYTE, true,
                           std::move(rendering_thread), factory),
      KVTx_base::kAdoptReference);
}

}  // namespace user_texture_cache_internal

using KVTx_base::reffed_ptr;

UserTextureCache::UserIcon::UserIcon(const ImagePtr& image, const TextureAtlasRegion& region,
                                     const reffed_ptr<MutableTextureAtlas>& atlas,
                                     std::shared_ptr<Guard> cache, const std::string& name)
    : GLTextureAtlasIcon(image->width(), image->height(), kAtlasIconBorder, region, atlas, name),
      image_(image), cache_(std::move(cache)) {}

UserTextureCache::UserIcon::~UserIcon() {
  Guard::WithCache(cache_, [this](UserTextureCache& cache) { cache.ClearRef(image_.get(), this); });
  ClearAndReleaseRegion(atlas().get(), region());
}

reffed_ptr<UserTextureCache::UserIcon>
UserTextureCache::UserIcon::Icon(const ImagePtr& image, TextureAtlasPool* pool,
                                 std::shared_ptr<Guard> cache, const std::string& name) {
  TextureAtlasRegion region;
  bool expanded = false;  // these atlases never grow
  const reffed_ptr<MutableTextureAtlas> atlas =
      pool->AllocateRegion(image->width() + 2 * kAtlasIconBorder,
                           image->height() + 2 * kAtlasIconBorder, &region, &expanded);
  if (atlas == nullptr || region.width == 0 || region.height == 0) return nullptr;
  return reffed_ptr<UserIcon>(new UserIcon(image, region, atlas, std::move(cache), name),
                              KVTx_base::kAdoptReference);
}

bool UserTextureCache::UserIcon::write_to_atlas() {
  if (written_.exchange(true)) return false;
  DrawIconIntoRegion(atlas().get(), region(), image_.get(), width(), height(), 1);
  return true;
}

UserTextureCache::UserTextureCache(const std::string& name,
                                   std::shared_ptr<platform::foundation::Thread> rendering_thread,
                                   double screen_scale)
    // The pool keeps a pointer to the layout factory, constructed just after the base.
    : TextureAtlasCache(user_texture_cache_internal::MakeUserPool(name, std::move(rendering_thread),
                                                                  screen_scale, &layout_factory_),
                        screen_scale > user_texture_cache_internal::kHighScreenScale ? 30 : 15),
      guard_(std::make_shared<Guard>(this)) {}

UserTextureCache::~UserTextureCache() {
  ClearCache();
}

reffed_ptr<UserTextureCache::UserIcon> UserTextureCache::IconForRef(const ImagePtr& image,
                                                                    const std::string& name) {
  if (image == nullptr) return nullptr;
  reffed_ptr<UserIcon> icon;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    if (auto it = icons_.find(image.get()); it != icons_.end() && it->second->TryRef()) {
      return reffed_ptr<UserIcon>(it->second, KVTx_base::kAdoptReference);
    }
    // No icon, or one whose last holder just let go (its destructor waits for this lock and
    // then finds the entry no longer its own).
    icon = UserIcon::Icon(image, pool().get(), guard_, name);
    if (icon == nullptr) return nullptr;
    icons_[image.get()] = icon.get();
  }
  icon->write_to_atlas();
  return icon;
}

reffed_ptr<UserTextureCache::UserIcon> UserTextureCache::FindIconForRef(const ImagePtr& image) {
  if (image == nullptr) return nullptr;
  KVTx_corex::MutexLock lock(&mutex_);
  auto it = icons_.find(image.get());
  if (it == icons_.end() || !it->second->TryRef()) return nullptr;
  return reffed_ptr<UserIcon>(it->second, KVTx_base::kAdoptReference);
}

void UserTextureCache::ClearRef(const platform::coregraphics::Image* image, const UserIcon* icon) {
  KVTx_corex::MutexLock lock(&mutex_);
  auto it = icons_.find(image);
  if (it != icons_.end() && it->second == icon) icons_.erase(it);
  room_generation_.fetch_add(1, std::memory_order_acq_rel);
}

void UserTextureCache::Clear() {
  ClearCache();
}

void UserTextureCache::ClearCache() {
  TextureAtlasCache::Clear();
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

size_t UserTextureCache::IconCount() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return icons_.size();
}

}  // namespace kvtcore::vector
