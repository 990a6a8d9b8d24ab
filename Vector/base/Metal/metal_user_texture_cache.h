#pragma once

// kvtcore::vector::MetalUserTextureCache: images the host supplies (marker and info-window
// bitmaps, sticker and markup images, ground overlays) in shared Metal atlases, one element per
// image, found again by the image's identity (the atlas key is the image's address as text).
// The map owns nothing: an image stays in the atlas exactly while a reference to its UserIcon
// exists and no cleanup intervened.
//
// Pool: RGBA atlases of one 1024 x 1024 slice, padding 2, guillotine layout ("User Texture
// Atlas"), at most 12; a cleanup (forced, or past 8 atlases) empties the pool and the map at
// once: icons handed out before stay valid objects, forget the cache and remove nothing when
// they die. Images that fit nowhere give no icon (the pool reports a full pool).
//
// Thread safety: any thread. The lock guards the map; an icon may die on any thread, also while
// the cache is emptied or destroyed, and reaches the cache only through its guard (whose
// lock comes first), then takes the cache's lock. A lookup that races with the death of the
// image's icon makes a new icon.

#include "Vector/base/Metal/metal_texture_atlas_cache.h"
#include "Vector/base/cache_callback_guard.h"
#include "Vector/base/Metal/texture_atlas_element.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/reffed_ptr.h"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics
namespace platform::metal {
class Device;
}  // namespace platform::metal

namespace kvtcore::vector {

class MetalUserTextureCache : public MetalTextureAtlasCache {
 public:
  using ImagePtr = std::shared_ptr<const platform::coregraphics::Image>;

  using Guard = CacheCallbackGuard<MetalUserTextureCache>;

  class UserIcon : public TextureAtlasElement {
   public:
    UserIcon(std::shared_ptr<MetalTextureAtlasElement> element, ImagePtr image,
             std::shared_ptr<Guard> cache);
    const ImagePtr& image() const { return image_; }

   protected:
    ~UserIcon() override;

   private:
    // Kept for the icon's life, so that its address names no other image meanwhile.
    const ImagePtr image_;
    const std::shared_ptr<Guard> cache_;
  };

  explicit MetalUserTextureCache(std::shared_ptr<platform::metal::Device> device);
  ~MetalUserTextureCache() override;

  // The image's icon with a new reference, else the image added to the pool as a new icon;
  // null for no image or no room.
  KVTx_base::reffed_ptr<UserIcon> ElementForRef(const ImagePtr& image);
  // The image's icon with a new reference, or null; never adds.
  KVTx_base::reffed_ptr<UserIcon> FindElementForRef(const ImagePtr& image);
  size_t GetCount() const;
  // When the map holds this very icon for the image: removes the image from the pool and the map.
  void ClearRef(const platform::coregraphics::Image* image, const UserIcon* icon);
  // Moves on whenever room may have come free (an icon went, the pool was emptied): an image
  // that found no room is worth trying again only then.
  uint64_t RoomGeneration() const { return room_generation_.load(std::memory_order_acquire); }

  static std::string KeyForImage(const platform::coregraphics::Image* image);

 protected:
  void DidClear() override;

 private:
  void InvalidateIcons();

  mutable KVTx_corex::Mutex mutex_;
  std::unordered_map<const platform::coregraphics::Image*, UserIcon*> icons_ GUARDED_BY(mutex_);
  // Shared by the icons made since the cache was last emptied.
  std::shared_ptr<Guard> guard_ GUARDED_BY(mutex_);
  std::atomic<uint64_t> room_generation_{0};
};

}  // namespace kvtcore::vector
