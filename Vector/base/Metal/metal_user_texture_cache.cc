/*
 * Keeps one atlas element per host image for as long as somebody holds its icon. A request goes
 * through the icon registry, which returns the living icon or calls back to add the image to the
 * pool; a dying icon reports back and has its pool entry removed. The registry and the pool
 * describe the same images, so they are emptied together on a cleanup.
 */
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
// Lower than kMaximumAtlases, so an unforced cleanup can act at 9 to 12 atlases, before the pool
// has no room for another.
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
                                          UserImagePtr image, std::shared_ptr<Guard> cache)
    : TextureAtlasElement(std::move(element)), UserIconLink(std::move(image), std::move(cache)) {}

// Leaving the cache happens in this destructor's body, while the icon is still a complete UserIcon
// and its base classes are intact.
MetalUserTextureCache::UserIcon::~UserIcon() {
  LeaveCache(this);
}

MetalUserTextureCache::MetalUserTextureCache(std::shared_ptr<platform::metal::Device> device)
    : MetalTextureAtlasCache(metal_user_texture_cache_internal::MakeUserPool(std::move(device)),
                             metal_user_texture_cache_internal::kCleanupThreshold) {}

// The registry is emptied while the pool, which belongs to the base class, still exists; icons
// that outlive the cache no longer reach it.
MetalUserTextureCache::~MetalUserTextureCache() {
  icons_.Reset();
}

// An address identifies an image only while that image lives; the icon is given the shared image
// pointer along with the element stored under this key.
std::string MetalUserTextureCache::KeyForImage(const platform::coregraphics::Image* image) {
  char key[32];
  std::snprintf(key, sizeof(key), "%p", static_cast<const void*>(image));
  return key;
}

reffed_ptr<MetalUserTextureCache::UserIcon>
MetalUserTextureCache::ElementForRef(const UserImagePtr& image) {
  // A dying icon of the image shares the pool's key with the new one: it finds the entry no
  // longer its own and removes nothing.
  return icons_.FindOrMake(
      image, [&](std::shared_ptr<UserIcon::Guard> guard) -> reffed_ptr<UserIcon> {
        // The image is dereferenced here, so this relies on the registry not calling back for a
        // null image.
        auto element = pool()->AddElementForKey(KeyForImage(image.get()), *image, false, 1);
        if (element == nullptr) return nullptr;
        return reffed_ptr<UserIcon>(new UserIcon(std::move(element), image, std::move(guard)),
                                    KVTx_base::kAdoptReference);
      });
}

reffed_ptr<MetalUserTextureCache::UserIcon>
MetalUserTextureCache::FindElementForRef(const UserImagePtr& image) {
  return icons_.Find(image);
}

void MetalUserTextureCache::ClearRef(const platform::coregraphics::Image* image,
                                     const UserIcon* icon) {
  icons_.Forget(image, icon, [&] { pool()->RemoveElementForKey(KeyForImage(image)); });
}

// Runs from Cleanup just after the pool was emptied. If the old icons stayed in the map, a later
// request would return one whose region may already belong to another image.
void MetalUserTextureCache::DidClear() {
  icons_.Reset();
}

}  // namespace kvtcore::vector
