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
// Thread safety: any thread, as user_icon_registry.h says; a new icon's element is added under
// the registry's lock, and a dying icon removes its element before it leaves the map (lock
// order: guard, registry, pool).

#include "Vector/base/Metal/metal_texture_atlas_cache.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/base/user_icon_registry.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::metal {
class Device;
}  // namespace platform::metal

namespace kvtcore::vector {

class MetalUserTextureCache : public MetalTextureAtlasCache {
 public:
  class UserIcon : public TextureAtlasElement, public UserIconLink<MetalUserTextureCache> {
   public:
    UserIcon(std::shared_ptr<MetalTextureAtlasElement> element, UserImagePtr image,
             std::shared_ptr<Guard> cache);

   protected:
    ~UserIcon() override;
  };

  explicit MetalUserTextureCache(std::shared_ptr<platform::metal::Device> device);
  ~MetalUserTextureCache() override;

  // The image's icon with a new reference, else the image added to the pool as a new icon;
  // null for no image or no room.
  KVTx_base::reffed_ptr<UserIcon> ElementForRef(const UserImagePtr& image);
  // The image's icon with a new reference, or null; never adds.
  KVTx_base::reffed_ptr<UserIcon> FindElementForRef(const UserImagePtr& image);
  size_t GetCount() const { return icons_.Count(); }
  // When the map holds this very icon for the image: removes the image from the pool and the map.
  void ClearRef(const platform::coregraphics::Image* image, const UserIcon* icon);
  // See UserIconRegistry::RoomGeneration.
  uint64_t RoomGeneration() const { return icons_.RoomGeneration(); }

  static std::string KeyForImage(const platform::coregraphics::Image* image);

 protected:
  void DidClear() override;

 private:
  UserIconRegistry<MetalUserTextureCache, UserIcon> icons_{this};
};

}  // namespace kvtcore::vector
