/*
 * Gives each host image one shared icon in a texture atlas and takes its region back when the icon
 * dies. A request goes to the registry, which returns the live icon or, under its lock, runs a
 * callback that takes a region from the pool; a new icon is drawn once that lock is free. A dying
 * icon first leaves the registry through the guard, then clears its region. Clearing and
 * destroying the cache both empty the pool before the registry.
 */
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
  // The comparison is strict: a scale of exactly 2.0 keeps the smaller pool, while 3.0 gets the
  // larger.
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
      UserIconLink(image, std::move(cache)) {}

// The image must still be held while the icon leaves, because its address is the registry's key;
// the link lets go of it only after this body.
UserTextureCache::UserIcon::~UserIcon() {
  LeaveCache(this);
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
  // With null the registry remembers nothing, so a later request for the same image tries the pool
  // afresh.
  if (atlas == nullptr || region.width == 0 || region.height == 0) return nullptr;
  return reffed_ptr<UserIcon>(new UserIcon(image, region, atlas, std::move(cache), name),
                              KVTx_base::kAdoptReference);
}

bool UserTextureCache::UserIcon::write_to_atlas() {
  if (written_.exchange(true)) return false;
  DrawIconIntoRegion(atlas().get(), region(), image().get(), width(), height(), 1);
  return true;
}

UserTextureCache::UserTextureCache(const std::string& name,
                                   std::shared_ptr<platform::foundation::Thread> rendering_thread,
                                   double screen_scale)
    // The pool keeps a pointer to the layout factory, constructed just after the base.
    : TextureAtlasCache(user_texture_cache_internal::MakeUserPool(name, std::move(rendering_thread),
                                                                  screen_scale, &layout_factory_),
                        screen_scale > user_texture_cache_internal::kHighScreenScale ? 30 : 15) {}

// This runs before the members are destroyed, so the guard is cut while the registry still exists,
// and icons that outlive the cache never call into it.
UserTextureCache::~UserTextureCache() {
  ClearCache();
}

reffed_ptr<UserTextureCache::UserIcon> UserTextureCache::IconForRef(const ImagePtr& image,
                                                                    const std::string& name) {
  bool made = false;
  reffed_ptr<UserIcon> icon = icons_.FindOrMake(image, [&](std::shared_ptr<Guard> guard) {
    made = true;
    return UserIcon::Icon(image, pool().get(), std::move(guard), name);
  });
  if (made && icon != nullptr) icon->write_to_atlas();
  return icon;
}

reffed_ptr<UserTextureCache::UserIcon> UserTextureCache::FindIconForRef(const ImagePtr& image) {
  return icons_.Find(image);
}

// If a newer icon has taken the image's entry, that entry stays. Forget moves the room generation
// on itself when it succeeds, so it moves once either way.
void UserTextureCache::ClearRef(const platform::coregraphics::Image* image, const UserIcon* icon) {
  // A dying icon frees its region whether or not the map still names it.
  if (!icons_.Forget(image, icon, [] {})) icons_.NoteRoom();
}

void UserTextureCache::Clear() {
  ClearCache();
}

// Resetting the registry moves the room generation on, so it comes second: a caller that then
// tries again finds the pool already emptied.
void UserTextureCache::ClearCache() {
  TextureAtlasCache::Clear();
  icons_.Reset();
}

}  // namespace kvtcore::vector
