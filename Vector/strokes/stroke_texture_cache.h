#pragma once

// kvtcore::vector::StrokeTextureCache: the GL textures strokes are drawn with, each an icon
// under a name: stroke pattern images (bundle, server or host images), three single-pixel
// textures made on first request ("" transparent, "kWhitePixelTextureName" opaque white, and
// "kFullyOpaquePixelMaskTextureName" an opaque alpha mask) and one row per colour of the two
// polyline colour images ("kPolylineColorsTexture<index>,<0 normal | 1 dim>"), cut on the first
// request for any of them.
//
// Two pools of one atlas each, 2048 pixels wide and growing in steps of 384 rows up to 2048: an
// RGBA pool (the cache's own) and an alpha-only pool for masks. When an atlas grows, every icon
// stored from it is replaced by one with texture coordinates for the new height and listeners
// hear TextureAtlasCacheDidExpandHeight once; holders of the old icons keep stale coordinates
// until they ask again. With a cleanup threshold of 5, only a forced cleanup or Clear empties
// the cache; after that every name is made again on request, the polyline colour rows too.
//
// Missing bundle images are reported ("Cannot find image %s"); their colour rows become empty
// icons (0 x 0 pixels in 4 x 4 regions). A name that is neither stored nor special gives null.
//
// Thread safety: any thread. The cache's lock guards the map and is held while icons are
// created and drawn (it is taken before the pool's and the atlas's locks).

#include "Vector/base/texture_atlas_cache.h"
#include "Vector/base/texture_atlas_layout_shelf.h"
#include "Vector/strokes/polyline_color_rows.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::vector {

class GLTextureAtlasIcon;

class StrokeTextureCache : public TextureAtlasCache {
 public:
  using IconPtr = KVTx_base::reffed_ptr<GLTextureAtlasIcon>;
  using ImagePtr = std::shared_ptr<const platform::coregraphics::Image>;

  StrokeTextureCache(const std::string& name,
                     std::shared_ptr<platform::foundation::Thread> rendering_thread);

  IconPtr IconForName(const std::string& name);
  // The stored icon of the name (the image is then ignored), else a new one of the image at
  // `scale` in the alpha pool or the RGBA pool; null when no region can be had.
  IconPtr AddIconForName(const std::string& name, const ImagePtr& image, bool alpha_only,
                         float scale = 1);
  // The bundle image of the name as an icon at scale 1; null when the image is missing.
  IconPtr LoadAndCreateIconForName(const std::string& name, bool alpha_only);
  static std::string IconNameForPolylineColor(TexturedPolylineColor color, bool dim);
  IconPtr IconForPolylineColor(TexturedPolylineColor color, bool dim);
  // Takes the icon out of the map, then clears its pixels and frees its region.
  void RemoveIconForName(const std::string& name);

  // Empties the map and the RGBA pool (the alpha pool's atlas stays), then tells listeners.
  void Clear() override;
  void UploadTextureAtlases() override;

  const KVTx_base::reffed_ptr<TextureAtlasPool>& alpha_pool() const { return alpha_pool_; }

 protected:
  ~StrokeTextureCache() override;

 private:
  IconPtr CreateIconForName(const std::string& name, const ImagePtr& image, bool alpha_only,
                            float scale) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  IconPtr AddPixelTexture(uint32_t pixel, const std::string& name, bool alpha_only)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void LoadAndCreateIconsForPolylineColors() EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const TextureAtlasLayoutShelfFactory layout_factory_;
  const KVTx_base::reffed_ptr<TextureAtlasPool> alpha_pool_;
  KVTx_corex::Mutex mutex_;
  std::map<std::string, IconPtr> icons_ GUARDED_BY(mutex_);
  bool polyline_colors_loaded_ GUARDED_BY(mutex_) = false;
};

}  // namespace kvtcore::vector
