#pragma once

// kvtcore::vector::MetalIconTextureCache: every icon Metal drawing of the vector map needs
// (point-of-interest and layered label icons, markup sprites, area fills, sprites of the kit's
// sheets), in RGBA atlases, one per render scale, under string keys. It answers lookups, adds
// images (bitmaps, bundle images, server resources by URL, sprite sheets) and fetches the
// images of style icons through the server resource manager, compositing layered icons with
// KVTLayeredIconUtil.
//
// Every atlas: RGBA, 1024 x 1024 slices, padding 2, up to 32 slices (8 at first), shelf
// layout, the render scale as its scale; each starts with "__kTransparentBlackKey", a 1 x 1
// transparent black element, which stands in for a layer that cannot be shown.
//
// Results: elements under shared ownership; an empty pointer means none. A missing image never
// blocks: the result is empty, the key goes into the caller's pending set (or the pending flag
// is set) and the caller's callback hears when the download finished. An icon without layers
// draws nothing: the fetches answer empty before they build a key.
//
// Threads: any. The cache mutex guards the atlas map and every atlas operation; the layer
// fetch mutex is held for a whole FetchIconLayers, and a layer download's callback passes
// through it before it is posted to the main queue, so a caller that registered pending keys
// during a fetch hears of them only after that fetch returned. Lock order: the wrapper's mutex,
// then the cache mutex or the layer fetch mutex; the layer fetch mutex, then the cache mutex.
// Download callbacks reach the cache through KVTCacheWrapper, which the destructor resets
// first, so a callback that arrives later touches nothing.

#include "Vector/base/cache_callback_guard.h"
#include "Vector/base/texture_atlas_layout_shelf.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KVTServerResourceSource;
class KVTModelStyle;
class KVTModelStyleIcon;
class KVTModelStyleIconLayer;
class KVTServerResource;
class KVTCacheWrapper;

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

namespace platform::metal {
class Device;
}  // namespace platform::metal

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

namespace vuvizar::labeler {
class PlacedIcon;
}  // namespace vuvizar::labeler

namespace kvtcore::renderer {
class MetalTexture;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class MetalMutableTextureAtlas;
class MetalTextureAtlasElement;
struct KVTTextureAtlas;

class MetalIconTextureCache {
 public:
  using Element = std::shared_ptr<MetalTextureAtlasElement>;
  using ResourceCallback = std::function<void(std::shared_ptr<KVTServerResource>)>;
  using PendingURLs = std::unordered_set<std::string>;

  static constexpr const char* kTransparentBlackKey = "__kTransparentBlackKey";
  // Passed as the scale factor override: use the icon's own factor.
  static constexpr float kNoScaleFactorOverride = -1;

  explicit MetalIconTextureCache(std::shared_ptr<platform::metal::Device> device);
  virtual ~MetalIconTextureCache();
  MetalIconTextureCache(const MetalIconTextureCache&) = delete;
  MetalIconTextureCache& operator=(const MetalIconTextureCache&) = delete;

  // The key's element at the render scale; else, with other scales allowed, the one of the
  // largest render scale that holds the key.
  Element ElementForKey(const std::string& key, float renderScale, bool allowOtherScales);
  // The render scale's transparent black element, creating its atlas if needed.
  Element TransparentBlackIcon(float renderScale);
  // Adds the bitmap drawn at `scaleFactor` (a nine-patch's marker border stripped and
  // recorded); the key's existing element is returned unchanged. Empty for no bitmap.
  Element AddElementForKey(const std::string& key, float renderScale,
                           const std::shared_ptr<const platform::coregraphics::Image>& image,
                           bool isNinepatch, float scaleFactor);
  // The named image of the bundle for the render scale; reported and empty when there is none.
  Element AddElementForKey(const std::string& key, float renderScale, std::string_view imageName,
                           const std::shared_ptr<platform::foundation::Bundle>& bundle,
                           bool isNinepatch, float scaleFactor);
  // The URL's element, or its image added at once when the manager has it fresh; else empty,
  // `pending` set, and `callback` (on the download's queue) once the image was added.
  Element AddElementForURL(const std::string& url, float scaleFactor, float renderScale,
                           KVTServerResourceSource* resourceManager, bool* pending,
                           ResourceCallback callback);

  // The key of a layered icon (at least one layer: the process stops otherwise).
  static std::string ModelIconCacheKey(const KVTModelStyleIcon& icon, float textScale,
                                       std::string_view text,
                                       const vuvizar::labeler::PlacedIcon* placedIcon);
  // The key of one layer's processed image: identifier, highlight and padding.
  static std::string LayerCacheKey(const KVTModelStyleIconLayer& layer);

  // The one layer of a single-layer icon; empty for any other count.
  Element FetchNonLayeredIcon(const KVTModelStyleIcon& icon, float iconScaleFactorOverride,
                              float renderScale, KVTServerResourceSource* resourceManager,
                              PendingURLs* pendingURLs, ResourceCallback callback);
  // One element per layer that is ready, in order; layers still downloading are left out and
  // their keys put in `pendingURLs`. The icon is ready when the count equals its layers'.
  std::vector<Element> FetchIconLayers(const KVTModelStyleIcon& icon, bool isNinepatch,
                                       float iconScaleFactorOverride, float renderScale,
                                       KVTServerResourceSource* resourceManager,
                                       PendingURLs* pendingURLs, ResourceCallback callback);
  // The composited icon, or empty while its layers download (the callback, on the main queue,
  // hears when they are done). `textStyle` and `placedIcon` may be null.
  Element FetchLayeredIcon(const KVTModelStyleIcon& icon, std::string_view text,
                           const KVTModelStyle* textStyle, float textScale,
                           float iconScaleFactorOverride, float renderScale,
                           KVTServerResourceSource* resourceManager, PendingURLs* pendingURLs,
                           ResourceCallback callback,
                           const vuvizar::labeler::PlacedIcon* placedIcon);
  Element FetchLayeredIcon(const KVTModelStyleIcon& icon, float renderScale,
                           KVTServerResourceSource* resourceManager, PendingURLs* pendingURLs,
                           ResourceCallback callback,
                           const vuvizar::labeler::PlacedIcon* placedIcon);

  // The sprites of a generated sheet not yet in the render scale's atlas; reported, and nothing
  // added, when the sheet image cannot be loaded.
  void AddElementsFromAtlas(const KVTTextureAtlas& atlasTable, float renderScale,
                            const std::string& imagePath);
  // Removes the key from every atlas; true if any held it.
  bool RemoveElementForKey(const std::string& key);
  // Copies every atlas's changed regions to the GPU; once per frame on the rendering thread.
  void UpdateOnGPUIfNeeded();

  // A layer image downloaded for FetchIconLayers: processed, added under the layer's key, and
  // passed on (as a resource under that key) to the callback on the main queue. Called by the
  // wrapper with its mutex held.
  // `iconScaleFactor` is the icon's own factor.
  void HandleLayerIconResource(const std::shared_ptr<KVTServerResource>& resource,
                               const KVTModelStyleIconLayer& layer, float iconScaleFactor,
                               bool isNinepatch, float iconScaleFactorOverride, float renderScale,
                               const ResourceCallback& callback);

  // The atlas of a render scale, or null when none was made yet.
  const MetalMutableTextureAtlas* AtlasForScale(float renderScale);
  // The texture of the render scale's atlas (shared), or null when none was made yet.
  std::shared_ptr<renderer::MetalTexture> AtlasTexture(float renderScale);

 private:
  Element InternalElementForKey(const std::string& key, float renderScale, bool allowOtherScales)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  Element InternalAddElementForKey(const std::string& key, float renderScale,
                                   const platform::coregraphics::Image& image, bool isNinepatch,
                                   float scaleFactor) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  MetalMutableTextureAtlas& AtlasFor(float renderScale) EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  KVTx_corex::Mutex mutex_;
  KVTx_corex::Mutex layer_fetch_mutex_;
  const std::shared_ptr<platform::metal::Device> device_;
  const TextureAtlasLayoutShelfFactory layout_factory_;
  std::unordered_map<float, std::unique_ptr<MetalMutableTextureAtlas>> atlases_ GUARDED_BY(mutex_);
  const std::shared_ptr<KVTCacheWrapper> wrapper_;
};

// Element scale factor of a style icon: its own factor, or the override other than -1, times
// the render scale.
float MetalIconElementScaleFactor(float iconScaleFactor, float iconScaleFactorOverride,
                                  float renderScale);

}  // namespace kvtcore::vector

// Lets download callbacks reach an icon cache that may be gone: callbacks hold the wrapper's
// guard weakly and find the cache through it, or nothing once resetCache ran.
class KVTCacheWrapper {
  struct Private {};

 public:
  using ResourceCallback = kvtcore::vector::MetalIconTextureCache::ResourceCallback;
  using Guard = kvtcore::vector::CacheCallbackGuard<kvtcore::vector::MetalIconTextureCache>;

  static std::shared_ptr<KVTCacheWrapper>
  initWithCache(kvtcore::vector::MetalIconTextureCache* cache);
  KVTCacheWrapper(Private, kvtcore::vector::MetalIconTextureCache* cache)
      : guard_(std::make_shared<Guard>(cache)) {}

  void resetCache() { guard_->Reset(); }
  // The layer's image now (fresh in the manager's cache), or null with a download started and
  // `pending` set; the download reaches HandleLayerIconResource.
  std::shared_ptr<platform::uikit::Image> fetchImageForLayer(
      const std::shared_ptr<KVTModelStyleIconLayer>& layer, const KVTModelStyleIcon& modelIcon,
      bool isNinepatch, float iconScaleFactorOverride, float renderScale,
      KVTServerResourceSource* resourceManager, bool* pending, ResourceCallback callback);
  // The URL's image now, or null with a download started and `pending` set; the download's
  // image is added under the URL, then `callback` runs on the download's queue.
  std::shared_ptr<platform::uikit::Image> addImageForURL(const std::string& url, float scaleFactor,
                                                         float renderScale,
                                                         KVTServerResourceSource* resourceManager,
                                                         bool* pending, ResourceCallback callback);

 private:
  const std::shared_ptr<Guard> guard_;
};
