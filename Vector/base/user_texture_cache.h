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
// Thread safety: any thread, as user_icon_registry.h says; a new icon is drawn after the
// registry's lock is released, and a dying icon frees its region after it has left the map
// (lock order: guard, registry, atlas).

#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/texture_atlas_cache.h"
#include "Vector/base/texture_atlas_layout_guillotine.h"
#include "Vector/base/user_icon_registry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::vector {

class UserTextureCache : public TextureAtlasCache {
 public:
  using ImagePtr = UserImagePtr;
  using Guard = UserIconLink<UserTextureCache>::Guard;

  class UserIcon : public GLTextureAtlasIcon, public UserIconLink<UserTextureCache> {
   public:
    // An icon of the image's pixel size in a region (with the border) from the pool; null when
    // the pool has no room.
    static KVTx_base::reffed_ptr<UserIcon> Icon(const ImagePtr& image, TextureAtlasPool* pool,
                                                std::shared_ptr<Guard> cache,
                                                const std::string& name);

    // Draws the image into its region once; true when this call drew it.
    bool write_to_atlas();

   protected:
    ~UserIcon() override;

   private:
    UserIcon(const ImagePtr& image, const TextureAtlasRegion& region,
             const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas, std::shared_ptr<Guard> cache,
             const std::string& name);

    std::atomic<bool> written_{false};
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

  size_t IconCount() const { return icons_.Count(); }
  // See UserIconRegistry::RoomGeneration.
  uint64_t RoomGeneration() const { return icons_.RoomGeneration(); }

 protected:
  ~UserTextureCache() override;

 private:
  void ClearCache();

  const TextureAtlasLayoutGuillotineFactory layout_factory_;
  UserIconRegistry<UserTextureCache, UserIcon> icons_{this};
};

}  // namespace kvtcore::vector
