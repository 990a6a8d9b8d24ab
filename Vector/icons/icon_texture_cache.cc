/*
 * Turns icon images into regions of shared GL atlases and hands the same icon out again for a
 * repeated key. The fetch methods work out a key, look it up, get an image from the layer, the
 * resource manager or the layer composer, and end in AddIcon, which looks again under the lock
 * before CreateIconForKey draws. That second look matters because the fetch methods do not hold
 * the lock while they get the image, so another thread may have added the icon meanwhile. After a
 * null answer for a pending download the caller has to fetch again.
 */
#include "Vector/icons/icon_texture_cache.h"

#include "Vector/base/atlas_icon_drawing.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/kvt_generated_texture_atlas.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_pool.h"
#include "Vector/base/texture_atlas_region.h"
#include "Vector/icons/KVTLayeredIconUtil.h"
#include "base/report_error.h"
#include "model/style/KVTModelStyleIcon.h"
#include "platform/coregraphics/image.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/edge_insets.h"
#include "platform/uikit/image.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTServerResource.h"

#include <GLES2/gl2.h>

#include <cstdio>

namespace kvtcore::vector {

namespace icon_texture_cache_internal {

constexpr uint64_t kMaximumAtlases = 10;
constexpr uint64_t kCleanupThreshold = 5;

KVTx_base::reffed_ptr<TextureAtlasPool>
MakeIconPool(const std::string& name, int size,
             std::shared_ptr<platform::foundation::Thread> thread,
             const TextureAtlasLayoutFactory* factory) {
  // Width, height step and maximum height alike: icon atlases never grow.
  return KVTx_base::reffed_ptr<TextureAtlasPool>(
      new TextureAtlasPool(name, size, size, size, kMaximumAtlases, GL_RGBA, GL_UNSIGNED_BYTE, true,
                           std::move(thread), factory),
      KVTx_base::kAdoptReference);
}

// An override of exactly -1 means none, and the multiplier applies either way. With an icon scale
// factor of 0.5 and a multiplier of 2, an override of -1 gives 1 and an override of 3 gives 6.
float FetchScale(const KVTModelStyleIcon& icon, float scale_override, float scale_multiplier) {
  return (scale_override == -1 ? icon.iconScaleFactor() : scale_override) * scale_multiplier;
}

}  // namespace icon_texture_cache_internal

namespace itci = icon_texture_cache_internal;

// The base is constructed before layout_factory_, so the pool may store this address but must not
// call through it during its own construction.
IconTextureCache::IconTextureCache(const std::string& name, int atlas_size,
                                   std::shared_ptr<platform::foundation::Thread> rendering_thread)
    // The pool keeps a pointer to the layout factory, constructed just after
    // the base.
    : TextureAtlasCache(
          itci::MakeIconPool(name, atlas_size, std::move(rendering_thread), &layout_factory_),
          itci::kCleanupThreshold) {}

IconTextureCache::IconTextureCache(const std::string& name,
                                   std::shared_ptr<platform::foundation::Thread> rendering_thread)
    : IconTextureCache(name, TextureAtlasPool::DefaultAtlasSize(), std::move(rendering_thread)) {}

// Members are destroyed before the base: the sheets and created icons drop their references and
// layout_factory_ is gone by the time the base destructor runs.
IconTextureCache::~IconTextureCache() = default;

IconTextureCache::IconPtr IconTextureCache::IconForKey(const std::string& key) {
  KVTx_corex::MutexLock lock(&mutex_);
  return IconForKeyLocked(key);
}

IconTextureCache::IconPtr IconTextureCache::IconForKeyLocked(const std::string& key) {
  if (auto it = icons_.find(key); it != icons_.end()) return it->second;
  // Sheets are walked in the order of registration, so the earlier one answers when two share a
  // name. A sprite found here is not copied into icons_.
  for (const auto& atlas : generated_atlases_) {
    if (IconPtr icon = atlas->IconForName(key)) return icon;
  }
  return nullptr;
}

IconTextureCache::IconPtr IconTextureCache::AddIconForKey(const std::string& key,
                                                          const ImagePtr& image, float scale) {
  return AddIcon(key, image, "", nullptr, scale);
}

IconTextureCache::IconPtr IconTextureCache::AddBundleImageIconForKey(
    const std::string& key, const std::string& image_name,
    const std::shared_ptr<platform::foundation::Bundle>& bundle, float scale) {
  return AddIcon(key, nullptr, image_name, bundle, scale);
}

IconTextureCache::IconPtr IconTextureCache::AddIcon(
    const std::string& key, const ImagePtr& image, const std::string& image_name,
    const std::shared_ptr<platform::foundation::Bundle>& bundle, float scale) {
  KVTx_corex::MutexLock lock(&mutex_);
  // Looks at created icons alone, not at the sheets, so an icon can be created under a sprite's
  // name and then hides that sprite. A hit also ignores the new scale.
  if (auto it = icons_.find(key); it != icons_.end()) return it->second;
  ImagePtr source = image;
  if (source == nullptr) {
    const auto named = platform::uikit::Image::imageNamed(image_name, bundle, nullptr);
    if (named != nullptr) source = named->CGImage();
    if (source == nullptr) {
      KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "Cannot find image %s",
                              image_name.c_str());
      return nullptr;
    }
  }
  return CreateIconForKey(key, source, scale);
}

IconTextureCache::IconPtr IconTextureCache::CreateIconForKey(const std::string& key,
                                                             const ImagePtr& image, float scale) {
  if (image == nullptr) return nullptr;
  int width = 0;
  int height = 0;
  ScaledImageSize(image.get(), scale, &width, &height);
  TextureAtlasRegion region;
  bool expanded = false;  // icon atlases never grow
  // The region has room for the scaled image plus a border on both sides. With a border of 2, a 20
  // x 10 image at scale 2 is drawn as 40 x 20 in a region of 44 x 24, and the icon reports the 40
  // x 20.
  const KVTx_base::reffed_ptr<MutableTextureAtlas> atlas = pool()->AllocateRegion(
      width + 2 * kAtlasIconBorder, height + 2 * kAtlasIconBorder, &region, &expanded);
  // Nothing is stored without a region, so a later call tries again.
  if (atlas == nullptr || region.width == 0 || region.height == 0) return nullptr;
  DrawIconIntoRegion(atlas.get(), region, image.get(), width, height, scale);
  IconPtr icon(new GLTextureAtlasIcon(width, height, kAtlasIconBorder, region, atlas, key),
               KVTx_base::kAdoptReference);
  // emplace would not replace an existing entry; AddIcon has ruled one out under the same lock.
  icons_.emplace(key, icon);
  return icon;
}

// The entry leaves the map under the lock, and the pixels are cleared after the lock is released.
// The local pointer keeps the icon alive in between. Anyone else still holding the icon keeps a
// valid object, but its image is gone from the atlas. An unknown key is ignored.
void IconTextureCache::RemoveIconForKey(const std::string& key) {
  IconPtr icon;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    auto it = icons_.find(key);
    if (it == icons_.end()) return;
    icon = std::move(it->second);
    icons_.erase(it);
  }
  if (icon->atlas() != nullptr) ClearAndReleaseRegion(icon->atlas().get(), icon->region());
}

std::string IconTextureCache::GetModelIconCacheKey(const KVTModelStyleIcon& icon, float text_scale,
                                                   std::string_view text) {
  if (icon.layers().empty()) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, "model_icon.layers.count > 0",
                            "cacheKey is only available to layered icons.");
    return "";
  }
  std::string key = "cachekey://";
  // Big enough for the longest hex part: 14 characters of ",highlightRGB:", at most 8 digits of a
  // 32-bit value and the terminator make 23. snprintf cuts longer output instead of running past
  // the end.
  char buffer[32];
  bool first = true;
  // Layer order is part of the key: "(a),(b)" and "(b),(a)" are different icons.
  for (const auto& layer : icon.layers()) {
    if (!first) key += ",";
    first = false;
    key += "(";
    key += layer->identifier().value_or("");
    if (layer->hasHighlightColor()) {
      std::snprintf(buffer, sizeof(buffer), ",highlightRGB:%06x", layer->highlightColorRGB());
      key += buffer;
    }
    if (layer->hasColorFilter()) {
      std::snprintf(buffer, sizeof(buffer), ",filterARGB:%08x", layer->colorFilterARGB());
      key += buffer;
    }
    const KVTModelStyleIconPadding& padding = layer->iconPadding();
    if (padding.top != 0 || padding.left != 0 || padding.bottom != 0 || padding.right != 0) {
      key += ",iconPadding:";
      key += platform::uikit::StringFromEdgeInsets(
          {padding.top, padding.left, padding.bottom, padding.right});
    }
    key += ")";
  }
  if (text_scale != 1) {
    // %f prints six decimals, so 1.5 becomes 1.500000 and scales that agree in that form share a
    // key.
    std::snprintf(buffer, sizeof(buffer), ",textScale:%f", static_cast<double>(text_scale));
    key += buffer;
  }
  if (!text.empty()) {
    key += ",text:";
    key += text;
  }
  return key;
}

IconTextureCache::IconPtr
IconTextureCache::FetchNonLayeredIcon(const KVTModelStyleIcon& icon, float scale_override,
                                      float scale_multiplier, KVTServerResourceSource* manager,
                                      PendingURLs* pending_urls, ResourceCallback callback) {
  if (icon.layers().size() != 1) return nullptr;
  const auto& layer = icon.layers().front();
  const std::optional<std::string> identifier = layer->identifier();
  if (!identifier || identifier->empty()) return nullptr;
  // The identifier alone is the key here: the layer's highlight, filter and padding play no part,
  // and the scale of the first draw stays. A sprite of that name also counts as a hit and saves
  // the download.
  if (IconPtr existing = IconForKey(*identifier)) return existing;

  ImagePtr image = layer->image() != nullptr ? layer->image()->CGImage() : nullptr;
  // What to draw and whether to download are decided separately. No resource means a request and
  // null below; a valid stale one means a request and a draw; a valid fresh one means a draw
  // alone.
  if (image == nullptr && manager != nullptr) {
    const auto resource = manager->resourceFromMemCacheForKey(*identifier);
    if (resource != nullptr && resource->isValid() && resource->image() != nullptr) {
      image = resource->image()->CGImage();
    }
    // A stale resource still draws until the fresh one arrives.
    if (resource == nullptr || manager->isResourceStale(*resource)) {
      if (pending_urls != nullptr) pending_urls->insert(layer->URLString());
      manager->requestResourceWithURLString(layer->URLString(), platform::dispatch::Queue::main(),
                                            std::move(callback));
    }
  }
  if (image == nullptr) return nullptr;
  return AddIcon(*identifier, image, "", nullptr,
                 itci::FetchScale(icon, scale_override, scale_multiplier));
}

IconTextureCache::IconPtr IconTextureCache::FetchLayeredIcon(
    const KVTModelStyleIcon& icon, std::string_view text, const KVTModelStyle* text_style,
    float text_scale, float scale_override, float scale_multiplier,
    KVTServerResourceSource* manager, PendingURLs* pending_urls, ResourceCallback callback) {
  // A layerless icon draws nothing; it never reaches the key.
  if (icon.layers().empty()) return nullptr;
  // The key serves twice: it names the finished icon in icons_, and the composer receives it to
  // identify the pending request.
  const std::string key = GetModelIconCacheKey(icon, text_scale, text);
  if (IconPtr existing = IconForKey(key)) return existing;
  const auto image = KVTLayeredIconUtil::fetchLayeredIcon(
      icon, text, text_style, text_scale, key, manager, pending_urls,
      platform::dispatch::Queue::main(), std::move(callback), nullptr);
  // Nothing is stored for an unfinished composition, so the next fetch tries again.
  if (image == nullptr || image->CGImage() == nullptr) return nullptr;
  return AddIcon(key, image->CGImage(), "", nullptr,
                 itci::FetchScale(icon, scale_override, scale_multiplier));
}

IconTextureCache::IconPtr IconTextureCache::FetchLayeredIcon(const KVTModelStyleIcon& icon,
                                                             float scale_multiplier,
                                                             KVTServerResourceSource* manager,
                                                             PendingURLs* pending_urls,
                                                             ResourceCallback callback) {
  // The -1 selects the icon's own scale factor, and text scale 1 adds nothing to the key.
  return FetchLayeredIcon(icon, "", nullptr, 1, -1, scale_multiplier, manager, pending_urls,
                          std::move(callback));
}

void IconTextureCache::AddIconsFromAtlas(
    const KVTx_base::reffed_ptr<KVTGeneratedTextureAtlas>& atlas) {
  KVTx_corex::MutexLock lock(&mutex_);
  generated_atlases_.push_back(atlas);
}

void IconTextureCache::Clear() {
  KVTx_corex::MutexLock lock(&mutex_);
  icons_.clear();
  // The lock stays held across the base call, so no thread can add an icon between the two steps.
  // A listener told from here that calls IconForKey would ask for the same lock again.
  TextureAtlasCache::Clear();
}

}  // namespace kvtcore::vector
