#pragma once

// kvtcore::vector::UserTextureCache: the GL atlases of images the host supplies (marker icons,
// ground overlay, bubble and sticker images), one icon per image, found again by the image's
// identity. The cache's map owns nothing: an icon lives exactly as long as its holders keep it,
// and when the last one lets go the icon leaves the map and frees its region.
//
// Pool: atlases of DefaultAtlasSize() that never grow, guillotine layout (regions come back as
// icons die); at most 25 atlases, cleared by the routine cleanup past 15 (50 and 30 on screens
// of scale above 2). After a clear, icons still held forget the cache and free their regions
// in their now unpooled atlases when they die.
//
// Thread safety: any thread. The lock guards the map; a new icon is drawn after it is released.
// An icon may die on any thread, also while the cache is cleared or destroyed: its destructor
// reaches the cache only through the cache's guard (whose lock comes first), then takes the
// cache's lock, then the atlas's. A lookup that races with the death of the image's icon makes
// a new icon instead.

#include "Vector/base/cache_callback_guard.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/texture_atlas_cache.h"
#include "Vector/base/texture_atlas_layout_guillotine.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics
namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::vector {

class UserTextureCache : public TextureAtlasCache {
 public:
  using ImagePtr = std::shared_ptr<const platform::coregraphics::Image>;

  class UserIcon;
  using Guard = CacheCallbackGuard<UserTextureCache>;

  class UserIcon : public GLTextureAtlasIcon {
   public:
    // An icon of the image's pixel size in a region (with the border) from the pool; null when
    // the pool has no room.
    static KVTx_base::reffed_ptr<UserIcon> Icon(const ImagePtr& image, TextureAtlasPool* pool,
                                                std::shared_ptr<Guard> cache,
                                                const std::string& name);

    // Draws the image into its region once; true when this call drew it.
    bool write_to_atlas();
    const ImagePtr& image() const { return image_; }

   protected:
    ~UserIcon() override;

   private:
    UserIcon(const ImagePtr& image, const TextureAtlasRegion& region,
             const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas, std::shared_ptr<Guard> cache,
             const std::string& name);

    const ImagePtr image_;
    std::atomic<bool> written_{false};
    const std::shared_ptr<Guard> cache_;
  };

  UserTextureCache(const std::string& name,
                   std::shared_ptr<platform::foundation::Thread> rendering_thread,
                   double screen_scale);

  // The live icon of the image with a new reference, else a new icon (drawn before it is
  // returned); null for no image or no room.
  KVTx_base::reffed_ptr<UserIcon> IconForRef(const ImagePtr& image, const std::string& name);
  // The live icon of the image, or null; never creates.
  KVTx_base::reffed_ptr<UserIcon> FindIconForRef(const ImagePtr& image);
  // Erases the image's entry when it is this very icon.
  void ClearRef(const platform::coregraphics::Image* image, const UserIcon* icon);
  // Empties the pool and tells listeners, then every icon made so far forgets the cache.
  void Clear() override;

  size_t IconCount() const;
  // Moves on whenever room may have come free (an icon went, the cache was emptied): an image
  // that found no room is worth trying again only then.
  uint64_t RoomGeneration() const { return room_generation_.load(std::memory_order_acquire); }

 protected:
  ~UserTextureCache() override;

 private:
  void ClearCache();

  const TextureAtlasLayoutGuillotineFactory layout_factory_;
  mutable KVTx_corex::Mutex mutex_;
  std::map<const platform::coregraphics::Image*, UserIcon*> icons_ GUARDED_BY(mutex_);
  // Shared by the icons made since the last clear.
  std::shared_ptr<Guard> guard_ GUARDED_BY(mutex_);
  std::atomic<uint64_t> room_generation_{0};
};

}  // namespace kvtcore::vector
