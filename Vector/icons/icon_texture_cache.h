#pragma once

// kvtcore::vector::IconTextureCache: the GL atlases of label and marker icons.
// Each icon image is copied once into a region of an RGBA atlas (shelf layout,
// at most 10 atlases of one fixed size that never grow; cleared by the routine
// cleanup past 5) and handed out as a GLTextureAtlasIcon under a string key: a
// single server or bundle image's identifier, or the cache key of a composed
// layered icon (GetModelIconCacheKey). Lookups also search the pre-built sprite
// sheets registered with AddIconsFromAtlas, after the created icons.
//
// Images not yet downloaded are requested from the server resource manager: the
// fetch answers null, the URL (or composed icon's key) joins the caller's
// pending set, and the caller's callback hears on the main queue when the
// resource arrived, to ask again. An icon without layers draws nothing: its
// fetches answer null before a key is built.
//
// Thread safety: any thread. The cache's lock guards the icons and sheets and
// is held while an icon is drawn into its atlas (before the pool's and the
// atlas's locks); listeners hear TextureAtlasCacheDidClear under it.

#include "Vector/base/texture_atlas_cache.h"
#include "Vector/base/texture_atlas_layout_shelf.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class KVTServerResourceSource;
class KVTModelStyle;
class KVTModelStyleIcon;
class KVTServerResource;

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics
namespace platform::foundation {
class Bundle;
class Thread;
}  // namespace platform::foundation

namespace kvtcore::vector {

class GLTextureAtlasIcon;
class KVTGeneratedTextureAtlas;

class IconTextureCache : public TextureAtlasCache {
 public:
  using IconPtr = KVTx_base::reffed_ptr<GLTextureAtlasIcon>;
  using ImagePtr = std::shared_ptr<const platform::coregraphics::Image>;
  using ResourceCallback = std::function<void(std::shared_ptr<KVTServerResource>)>;
  using PendingURLs = std::unordered_set<std::string>;

  // Atlases of `atlas_size` pixels a side, or of
  // TextureAtlasPool::DefaultAtlasSize().
  IconTextureCache(const std::string& name, int atlas_size,
                   std::shared_ptr<platform::foundation::Thread> rendering_thread);
  IconTextureCache(const std::string& name,
                   std::shared_ptr<platform::foundation::Thread> rendering_thread);

  // The created icon of the key, else the first sprite of that name, else null.
  IconPtr IconForKey(const std::string& key);
  IconPtr AddIconForKey(const std::string& key, const ImagePtr& image, float scale);
  // The named image of the bundle; "Cannot find image %@" reported and null
  // when it has none.
  IconPtr AddBundleImageIconForKey(const std::string& key, const std::string& image_name,
                                   const std::shared_ptr<platform::foundation::Bundle>& bundle,
                                   float scale);
  // The created icon of the key as it is (the image is then ignored), else a
  // new one from the image, or from the named bundle image when there is none.
  IconPtr AddIcon(const std::string& key, const ImagePtr& image, const std::string& image_name,
                  const std::shared_ptr<platform::foundation::Bundle>& bundle, float scale);
  // Takes the icon out of the map, then clears its pixels and frees its region;
  // sprites stay.
  void RemoveIconForKey(const std::string& key);

  // "cachekey://" and, per layer,
  // "(identifier[,highlightRGB:%06x][,filterARGB:%08x]
  // [,iconPadding:{t, l, b, r}])" joined by ","; then ",textScale:%f" unless
  // the scale is 1 and
  // ",text:<text>" unless the text is empty. A layerless icon is reported and
  // gives "".
  static std::string GetModelIconCacheKey(const KVTModelStyleIcon& icon, float text_scale,
                                          std::string_view text);
  // An icon of exactly one layer with an identifier: its image (the layer's
  // own, else the resource manager's, downloading it when missing or stale) at
  // (scale_override, or the icon's scale factor when it is -1) x
  // scale_multiplier. Null for other icons and while downloading.
  IconPtr FetchNonLayeredIcon(const KVTModelStyleIcon& icon, float scale_override,
                              float scale_multiplier, KVTServerResourceSource* manager,
                              PendingURLs* pending_urls, ResourceCallback callback);
  // The composed icon of the layers and the text; null while layers are
  // downloading.
  IconPtr FetchLayeredIcon(const KVTModelStyleIcon& icon, std::string_view text,
                           const KVTModelStyle* text_style, float text_scale, float scale_override,
                           float scale_multiplier, KVTServerResourceSource* manager,
                           PendingURLs* pending_urls, ResourceCallback callback);
  // No text, text scale 1, no override.
  IconPtr FetchLayeredIcon(const KVTModelStyleIcon& icon, float scale_multiplier,
                           KVTServerResourceSource* manager, PendingURLs* pending_urls,
                           ResourceCallback callback);

  // Appended to the sheets searched after the created icons; duplicates are not
  // checked.
  void AddIconsFromAtlas(const KVTx_base::reffed_ptr<KVTGeneratedTextureAtlas>& atlas);
  // Drops the created icons, then the atlases (listeners told); the sprite
  // sheets stay.
  void Clear() override;

 protected:
  ~IconTextureCache() override;

 private:
  IconPtr CreateIconForKey(const std::string& key, const ImagePtr& image, float scale)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  IconPtr IconForKeyLocked(const std::string& key) EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const TextureAtlasLayoutShelfFactory layout_factory_;
  KVTx_corex::Mutex mutex_;
  std::map<std::string, IconPtr> icons_ GUARDED_BY(mutex_);
  std::vector<KVTx_base::reffed_ptr<KVTGeneratedTextureAtlas>>
      generated_atlases_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector
