/*
 * Keeps icon images in texture atlases, one atlas per render scale, and fills them from bundle
 * images, downloads, sprite sheets and style icons whose layers are recoloured or composed first.
 * A request looks its key up at the exact scale and, on a miss, obtains the image and adds it
 * under the same key. Late downloads come back through KVTCacheWrapper, whose callbacks hold only
 * a weak guard, so they can outlive the cache. mutex_ guards the atlases; layer_fetch_mutex_ keeps
 * a layer's completion from being announced before its pending key is registered, and is taken
 * before mutex_ when both are held.
 */
#include "Vector/icons/Metal/metal_icon_texture_cache.h"

#include "Vector/base/Metal/metal_mutable_texture_atlas.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/kvt_texture_atlas_tables.h"
#include "Vector/icons/KVTLayeredIconUtil.h"
#include "base/report_error.h"
#include "model/style/KVTModelStyleIcon.h"
#include "platform/coregraphics/image.h"
#include "platform/dispatch/queue.h"
#include "platform/metal/device.h"
#include "platform/uikit/edge_insets.h"
#include "platform/uikit/image.h"
#include "platform/uikit/trait_collection.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTServerResourceManager.h"

#include <cstdio>
#include <utility>

namespace kvtcore::vector {
namespace {

// The limits hold per atlas, and so per render scale. At four bytes a pixel one slice takes 1024 x
// 1024 x 4 = 4 MiB, so an atlas starts at 32 MiB and can grow to 128 MiB.
constexpr int kAtlasSide = 1024;
constexpr int kAtlasPadding = 2;
constexpr int kMaximumSlices = 32;
constexpr int kInitialSlices = 8;

std::string Hex(const char* format, uint32_t value) {
  // Eight hex digits and the terminator need 9 bytes, so 16 are enough for both formats used here.
  // The zero padding keeps keys of one form: 0xff as "%06x" gives 0000ff.
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

platform::uikit::EdgeInsets Insets(const KVTModelStyleIconPadding& padding) {
  // The order is top, left, bottom, right; the key built in LayerCacheKey and the padding itself
  // both go through here, so they agree.
  return {padding.top, padding.left, padding.bottom, padding.right};
}

// The layer's image recoloured and padded as the layer asks.
std::shared_ptr<platform::uikit::Image>
ProcessLayerImage(const std::shared_ptr<platform::uikit::Image>& image,
                  const KVTModelStyleIconLayer& layer) {
  // Pure white and pure black are kept, so outlines and glyphs in those colours survive the
  // highlight. Whatever changes the pixels here has to be part of LayerCacheKey, or two different
  // results would share one atlas entry; today that is the highlight and the padding.
  auto highlighted = KVTLayeredIconUtil::highlightIconImage(image, layer.highlightColorRGB(), true);
  return KVTLayeredIconUtil::padIconImage(highlighted, Insets(layer.iconPadding()));
}

}  // namespace

float MetalIconElementScaleFactor(float iconScaleFactor, float iconScaleFactorOverride,
                                  float renderScale) {
  // The override replaces the icon's own factor instead of multiplying it: icon factor 1.5 at
  // render scale 2 gives 3, and with an override of 2 it gives 4. The comparison is exact, so
  // callers must pass the constant itself to mean no override.
  const float factor = iconScaleFactorOverride != MetalIconTextureCache::kNoScaleFactorOverride
                           ? iconScaleFactorOverride
                           : iconScaleFactor;
  return factor * renderScale;
}

MetalIconTextureCache::MetalIconTextureCache(std::shared_ptr<platform::metal::Device> device)
    : device_(std::move(device)), wrapper_(KVTCacheWrapper::initWithCache(this)) {}

MetalIconTextureCache::~MetalIconTextureCache() {
  // Before anything else goes: callbacks still in flight must find no cache.
  wrapper_->resetCache();
}

MetalMutableTextureAtlas& MetalIconTextureCache::AtlasFor(float renderScale) {
  // The caller must hold mutex_. Indexing creates an empty slot on first use of a scale, which is
  // filled just below. The atlas lives on the heap, so the returned reference stays good when
  // further scales are added to the map.
  std::unique_ptr<MetalMutableTextureAtlas>& atlas = atlases_[renderScale];
  if (atlas == nullptr) {
    atlas = std::make_unique<MetalMutableTextureAtlas>(
        device_, MetalMutableTextureAtlas::kRGBA, kAtlasSide, kAtlasSide, kAtlasPadding,
        kMaximumSlices, kInitialSlices, &layout_factory_, renderScale, "");
    // Seeded at creation so that TransparentBlackIcon finds its element at a scale nobody has used
    // before.
    atlas->AddSolidColorElementForKey(kTransparentBlackKey, 0, 1, 1, 0);
  }
  return *atlas;
}

const MetalMutableTextureAtlas* MetalIconTextureCache::AtlasForScale(float renderScale) {
  KVTx_corex::MutexLock lock(&mutex_);
  // Uses find, not AtlasFor: asking about a scale must not allocate an atlas for it. The pointer
  // is still used after the lock is released, which relies on atlases staying in the map until the
  // cache is destroyed.
  const auto it = atlases_.find(renderScale);
  return it == atlases_.end() ? nullptr : it->second.get();
}

std::shared_ptr<renderer::MetalTexture> MetalIconTextureCache::AtlasTexture(float renderScale) {
  KVTx_corex::MutexLock lock(&mutex_);
  // Also a plain lookup, so a scale without icons yields null instead of a new texture.
  const auto it = atlases_.find(renderScale);
  return it == atlases_.end() ? nullptr : it->second->texture();
}

MetalIconTextureCache::Element MetalIconTextureCache::InternalElementForKey(const std::string& key,
                                                                            float renderScale,
                                                                            bool allowOtherScales) {
  // The caller must hold mutex_. Scales are matched as exact float keys, and an atlas of the right
  // scale wins over larger ones.
  if (const auto it = atlases_.find(renderScale); it != atlases_.end()) {
    if (Element element = it->second->ElementForKey(key)) return element;
  }
  if (!allowOtherScales) return nullptr;
  Element best;
  float best_scale = 0;
  // Falls back to the largest scale that has the key, as shrinking an icon costs less detail than
  // enlarging it. With the key in atlases 1 and 2 and a request for 3, the answer is the element
  // from 2. The skip compares scales itself, so the result does not depend on the map's order.
  for (const auto& [scale, atlas] : atlases_) {
    if (best != nullptr && scale <= best_scale) continue;
    if (Element element = atlas->ElementForKey(key)) best = std::move(element), best_scale = scale;
  }
  return best;
}

MetalIconTextureCache::Element MetalIconTextureCache::ElementForKey(const std::string& key,
                                                                    float renderScale,
                                                                    bool allowOtherScales) {
  KVTx_corex::MutexLock lock(&mutex_);
  return InternalElementForKey(key, renderScale, allowOtherScales);
}

MetalIconTextureCache::Element MetalIconTextureCache::TransparentBlackIcon(float renderScale) {
  KVTx_corex::MutexLock lock(&mutex_);
  return AtlasFor(renderScale).ElementForKey(kTransparentBlackKey);
}

MetalIconTextureCache::Element
MetalIconTextureCache::InternalAddElementForKey(const std::string& key, float renderScale,
                                                const platform::coregraphics::Image& image,
                                                bool isNinepatch, float scaleFactor) {
  // The caller must hold mutex_. The atlas for the scale is created here if this is its first
  // image.
  return AtlasFor(renderScale).AddElementForKey(key, image, isNinepatch, scaleFactor);
}

MetalIconTextureCache::Element MetalIconTextureCache::AddElementForKey(
    const std::string& key, float renderScale,
    const std::shared_ptr<const platform::coregraphics::Image>& image, bool isNinepatch,
    float scaleFactor) {
  // Callers pass an image's CGImage() straight through, so null ends here, before an atlas is
  // created for nothing.
  if (image == nullptr) return nullptr;
  KVTx_corex::MutexLock lock(&mutex_);
  return InternalAddElementForKey(key, renderScale, *image, isNinepatch, scaleFactor);
}

MetalIconTextureCache::Element
MetalIconTextureCache::AddElementForKey(const std::string& key, float renderScale,
                                        std::string_view imageName,
                                        const std::shared_ptr<platform::foundation::Bundle>& bundle,
                                        bool isNinepatch, float scaleFactor) {
  // The lock is held across lookup, loading and adding, so two threads asking for the same name do
  // not both load it. That is also why the Internal variants are used below: the public ones would
  // take mutex_ again.
  KVTx_corex::MutexLock lock(&mutex_);
  if (Element element = InternalElementForKey(key, renderScale, false)) return element;
  // The trait collection picks the variant of the image made for this display scale, which is why
  // elements of other scales were not accepted above.
  auto image = platform::uikit::Image::imageNamed(
      imageName, bundle,
      platform::uikit::TraitCollection::traitCollectionWithDisplayScale(renderScale));
  if (image == nullptr || image->CGImage() == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Cannot find or invalid image: %@", imageName);
    // A missing image is reported but not remembered, so the next request tries again.
    return nullptr;
  }
  return InternalAddElementForKey(key, renderScale, *image->CGImage(), isNinepatch, scaleFactor);
}

MetalIconTextureCache::Element
MetalIconTextureCache::AddElementForURL(const std::string& url, float scaleFactor,
                                        float renderScale, KVTServerResourceSource* resourceManager,
                                        bool* pending, ResourceCallback callback) {
  // Cleared first, so that each early return below leaves the caller with a definite answer.
  if (pending != nullptr) *pending = false;
  {
    // A scope of its own: the lock must be gone before the fetch and before AddElementForKey,
    // which takes it again.
    KVTx_corex::MutexLock lock(&mutex_);
    if (Element element = InternalElementForKey(url, renderScale, false)) return element;
  }
  if (resourceManager == nullptr) return nullptr;
  // Two ways in: an image available now is returned and added below, while one that arrives later
  // is added by the callback in addImageForURL, under the same URL and scale.
  auto image = wrapper_->addImageForURL(url, scaleFactor, renderScale, resourceManager, pending,
                                        std::move(callback));
  if (image == nullptr) return nullptr;
  return AddElementForKey(url, renderScale, image->CGImage(), false, scaleFactor);
}

std::string
MetalIconTextureCache::ModelIconCacheKey(const KVTModelStyleIcon& icon, float textScale,
                                         std::string_view text,
                                         const vuvizar::labeler::PlacedIcon* placedIcon) {
  // An icon without layers is a caller's mistake here; FetchLayeredIcon turns such icons away
  // before it asks for a key.
  if (icon.layers().empty()) {
    KVTCReportErrorInternal(true, __func__, "Vector/Metal/MetalIconTextureCache", 296,
                            "model_icon.layers.count > 0", "%s",
                            "ModelIconCacheKey is only available to layered icons.");
    KVTCCrashAndRecordInternal(__func__, __FILE__, __LINE__, "%s",
                               "ModelIconCacheKey is only available to layered icons.");
  }
  std::string key = "cachekey://";
  bool first = true;
  for (const auto& layer : icon.layers()) {
    if (!first) key += ",";
    first = false;
    key += "(" + layer->identifier().value_or("");
    if (layer->highlightColorRGB() != kKVTModelStyleIconLayer_NoHighlight) {
      key += ",highlightRGB:" + Hex("%06x", layer->highlightColorRGB());
    }
    if (layer->colorFilterARGB() != kKVTModelStyleIconLayer_NoFilter) {
      key += ",filterARGB:" + Hex("%08x", layer->colorFilterARGB());
    }
    key += ")";
  }
  if (textScale != 1.0f) {
    // The largest float prints 39 digits before the point and 7 characters after them; with a
    // sign, the 11-character label and the terminator that is 59 bytes, so 64 hold it.
    char scale[64];
    std::snprintf(scale, sizeof scale, ",textScale:%f", static_cast<double>(textScale));
    key += scale;
  }
  if (!text.empty()) key += ",text:" + std::string(text);
  // The stretch sizes change the picture, so they belong to the key. An entry without sizes still
  // adds "()", which keeps later entries at their own index. A single horizontal size of 6 gives
  // ,ninepatch(,horizontal_stretch:6,,vertical_stretch:).
  if (placedIcon != nullptr) {
    key += ",ninepatch";
    for (const vuvizar::labeler::PlacedIcon_IconLayer& layer : placedIcon->layers()) {
      key += "(";
      if (layer.has_stretched_nine_patch()) {
        const auto& stretch = layer.stretched_nine_patch();
        key += ",horizontal_stretch:";
        for (int32_t size : stretch.horizontal_stretched_sizes()) key += std::to_string(size) + ",";
        key += ",vertical_stretch:";
        for (int32_t size : stretch.vertical_stretched_sizes()) key += std::to_string(size) + ",";
      }
      key += ")";
    }
  }
  return key;
}

std::string MetalIconTextureCache::LayerCacheKey(const KVTModelStyleIconLayer& layer) {
  // Names one processed layer, not a whole icon. The result is empty when the layer has no
  // identifier, no highlight and no padding; FetchIconLayers takes that as a layer that draws
  // nothing.
  std::string key = layer.identifier().value_or("");
  if (layer.highlightColorRGB() != kKVTModelStyleIconLayer_NoHighlight) {
    key += ",highlightRGB:" + Hex("%06x", layer.highlightColorRGB());
  }
  // Zero padding is left out, so a layer without padding is keyed by its identifier and highlight
  // alone.
  if (!(layer.iconPadding() == KVTModelStyleIconPadding{})) {
    key += ",iconPadding:" + platform::uikit::StringFromEdgeInsets(Insets(layer.iconPadding()));
  }
  return key;
}

MetalIconTextureCache::Element MetalIconTextureCache::FetchNonLayeredIcon(
    const KVTModelStyleIcon& icon, float iconScaleFactorOverride, float renderScale,
    KVTServerResourceSource* resourceManager, PendingURLs* pendingURLs, ResourceCallback callback) {
  // An icon with several layers has no single element to return; FetchLayeredIcon composes those
  // into one.
  if (icon.layers().size() != 1) return nullptr;
  std::vector<Element> layers = FetchIconLayers(icon, false, iconScaleFactorOverride, renderScale,
                                                resourceManager, pendingURLs, std::move(callback));
  // No result means that the layer is still pending or could not be fetched; pendingURLs tells the
  // two apart.
  return layers.empty() ? nullptr : layers.front();
}

std::vector<MetalIconTextureCache::Element>
MetalIconTextureCache::FetchIconLayers(const KVTModelStyleIcon& icon, bool isNinepatch,
                                       float iconScaleFactorOverride, float renderScale,
                                       KVTServerResourceSource* resourceManager,
                                       PendingURLs* pendingURLs, ResourceCallback callback) {
  // Held until the pending keys have been inserted. HandleLayerIconResource takes the same mutex
  // before it passes a completion on, so the caller never hears of a key it has not been told is
  // pending.
  KVTx_corex::MutexLock fetch_lock(&layer_fetch_mutex_);
  std::vector<Element> results;
  results.reserve(icon.layers().size());
  const float scale_factor =
      MetalIconElementScaleFactor(icon.iconScaleFactor(), iconScaleFactorOverride, renderScale);
  for (const auto& layer : icon.layers()) {
    const std::string key = LayerCacheKey(*layer);
    if (key.empty()) {
      // Nothing to draw, but an element is still added so that the layer keeps its place in the
      // results.
      results.push_back(TransparentBlackIcon(renderScale));
      continue;
    }
    if (Element element = ElementForKey(key, renderScale, false)) {
      results.push_back(std::move(element));
      continue;
    }
    bool pending = false;
    // An image carried by the layer itself needs no resource manager; only layers without one are
    // fetched.
    std::shared_ptr<platform::uikit::Image> image = layer->image();
    if (image == nullptr) {
      // The callback is passed as a copy, because later layers of the same icon may need it too.
      image = wrapper_->fetchImageForLayer(layer, icon, isNinepatch, iconScaleFactorOverride,
                                           renderScale, resourceManager, &pending, callback);
    }
    if (image != nullptr) {
      auto processed = ProcessLayerImage(image, *layer);
      Element element =
          processed != nullptr
              ? AddElementForKey(key, renderScale, processed->CGImage(), isNinepatch, scale_factor)
              : nullptr;
      // An image that cannot be processed or does not fit still takes its slot, as a transparent
      // element. A layer whose image is not there yet gets no slot at all.
      results.push_back(element != nullptr ? std::move(element)
                                           : TransparentBlackIcon(renderScale));
    } else if (pending && pendingURLs != nullptr) {
      // Registers the layer's key, not its URL. The completion's resource is named with the same
      // key, so the caller can match the two.
      pendingURLs->insert(key);
    }
  }
  // Can be shorter than the icon's layer list: with the second of three layers still downloading,
  // two elements come back, so an index here need not be the layer's index.
  return results;
}

void MetalIconTextureCache::HandleLayerIconResource(
    const std::shared_ptr<KVTServerResource>& resource, const KVTModelStyleIconLayer& layer,
    float iconScaleFactor, bool isNinepatch, float iconScaleFactorOverride, float renderScale,
    const ResourceCallback& callback) {
  // Recomputed from the layer, so the element lands where FetchIconLayers will look for it and
  // under the name it registered as pending.
  const std::string key = LayerCacheKey(layer);
  std::shared_ptr<platform::uikit::Image> image = resource != nullptr ? resource->image() : nullptr;
  if (resource != nullptr && resource->isValid() && image != nullptr) {
    if (auto processed = ProcessLayerImage(image, layer)) {
      // From here on the forwarded resource carries the recoloured and padded image, the same one
      // that went into the atlas.
      image = processed;
      AddElementForKey(
          key, renderScale, processed->CGImage(), isNinepatch,
          MetalIconElementScaleFactor(iconScaleFactor, iconScaleFactorOverride, renderScale));
    }
  }
  if (!callback) return;
  // Renames the download from its URL to the layer's key. A null resource becomes one of type
  // kFailed without data, so the callback gets an object even after a failure.
  auto forwarded = KVTServerResource::initWithURLString(
      key, image, resource != nullptr ? resource->data() : std::nullopt,
      resource != nullptr ? resource->type() : KVTServerResource::kFailed,
      resource != nullptr ? resource->serverHash() : 0,
      resource != nullptr ? resource->requestTime() : 0);
  {
    // A fetch still running registers its pending keys before the caller may hear of them.
    KVTx_corex::MutexLock fetch_lock(&layer_fetch_mutex_);
  }
  // Captures copies, since the callback parameter is a reference that may be gone when the block
  // runs.
  platform::dispatch::Queue::main()->async([callback, forwarded] { callback(forwarded); });
}

MetalIconTextureCache::Element MetalIconTextureCache::FetchLayeredIcon(
    const KVTModelStyleIcon& icon, std::string_view text, const KVTModelStyle* textStyle,
    float textScale, float iconScaleFactorOverride, float renderScale,
    KVTServerResourceSource* resourceManager, PendingURLs* pendingURLs, ResourceCallback callback,
    const vuvizar::labeler::PlacedIcon* placedIcon) {
  // An icon without layers draws nothing, and has no key.
  if (icon.layers().empty()) return nullptr;
  // Built once and used three times: for the atlas lookup, as the resource key of the layered
  // request, and to store the result.
  const std::string key = ModelIconCacheKey(icon, textScale, text, placedIcon);
  if (Element element = ElementForKey(key, renderScale, false)) return element;
  // Runs without mutex_. The completion below adds nothing to the atlas; the resource manager
  // keeps the composed image under the key, and the caller's next fetch gets it from there and
  // stores it.
  auto image = KVTLayeredIconUtil::fetchLayeredIcon(
      icon, text, textStyle, textScale, key, resourceManager, pendingURLs,
      platform::dispatch::Queue::main(),
      [callback = std::move(callback)](std::shared_ptr<KVTServerResource> resource) {
        // The caller may pass no callback, and invoking an empty std::function would throw.
        if (callback) callback(std::move(resource));
      },
      placedIcon);
  if (image == nullptr) return nullptr;
  // Not marked as a nine-patch, because any stretching has already been done in the composed
  // bitmap.
  return AddElementForKey(
      key, renderScale, image->CGImage(), false,
      MetalIconElementScaleFactor(icon.iconScaleFactor(), iconScaleFactorOverride, renderScale));
}

MetalIconTextureCache::Element
MetalIconTextureCache::FetchLayeredIcon(const KVTModelStyleIcon& icon, float renderScale,
                                        KVTServerResourceSource* resourceManager,
                                        PendingURLs* pendingURLs, ResourceCallback callback,
                                        const vuvizar::labeler::PlacedIcon* placedIcon) {
  // Without text and with text scale 1 neither of them appears in the key, so the icon shares its
  // entry with a call of the longer form that passes the same defaults.
  return FetchLayeredIcon(icon, "", nullptr, 1, kNoScaleFactorOverride, renderScale,
                          resourceManager, pendingURLs, std::move(callback), placedIcon);
}

void MetalIconTextureCache::AddElementsFromAtlas(const KVTTextureAtlas& atlasTable,
                                                 float renderScale, const std::string& imagePath) {
  // Held through loading the sheet and cutting it, so other threads see the atlas either before or
  // after the whole import.
  KVTx_corex::MutexLock lock(&mutex_);
  auto sheet = platform::uikit::Image::imageWithContentsOfFile(imagePath);
  if (sheet == nullptr || sheet->CGImage() == nullptr) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Failed to open atlas image %s", imagePath.c_str());
    return;
  }
  MetalMutableTextureAtlas& atlas = AtlasFor(renderScale);
  for (int32_t i = 0; i < atlasTable.count; ++i) {
    const KVTTextureAtlasEntry& entry = atlasTable.entries[i];
    // Names already present keep their image, which makes a repeated import harmless; within one
    // table the first entry of a name wins.
    if (atlas.ElementForKey(entry.name) != nullptr) continue;
    // The rectangle is in the sheet's own pixels. One that lies wholly outside the sheet gives no
    // sprite, and that entry is skipped while the rest go on.
    auto sprite = platform::coregraphics::Image::createWithImageInRect(
        *sheet->CGImage(),
        {{double(entry.x), double(entry.y)}, {double(entry.width), double(entry.height)}});
    if (sprite != nullptr) atlas.AddElementForKey(entry.name, *sprite, false, 1);
  }
}

bool MetalIconTextureCache::RemoveElementForKey(const std::string& key) {
  KVTx_corex::MutexLock lock(&mutex_);
  bool removed = false;
  // The call has to stand left of the ||. The other way round, the first hit would short-circuit
  // the rest and leave the key in the atlases of the remaining scales.
  for (auto& [scale, atlas] : atlases_) removed = atlas->RemoveElementForKey(key) || removed;
  return removed;
}

void MetalIconTextureCache::UpdateOnGPUIfNeeded() {
  KVTx_corex::MutexLock lock(&mutex_);
  // Goes through all scales, so one call before drawing covers whichever atlas the frame uses.
  for (auto& [scale, atlas] : atlases_) atlas->UpdateOnGPUIfNeeded();
}

}  // namespace kvtcore::vector

std::shared_ptr<KVTCacheWrapper>
KVTCacheWrapper::initWithCache(kvtcore::vector::MetalIconTextureCache* cache) {
  // make_shared builds the object from outside the class and so needs a public constructor; the
  // Private tag argument keeps other code from calling it.
  return std::make_shared<KVTCacheWrapper>(Private{}, cache);
}

std::shared_ptr<platform::uikit::Image> KVTCacheWrapper::fetchImageForLayer(
    const std::shared_ptr<KVTModelStyleIconLayer>& layer, const KVTModelStyleIcon& modelIcon,
    bool isNinepatch, float iconScaleFactorOverride, float renderScale,
    KVTServerResourceSource* resourceManager, bool* pending, ResourceCallback callback) {
  // The callback holds the guard weakly, so a download in flight does not keep the cache
  // reachable.
  std::weak_ptr<Guard> weak = guard_;
  return KVTFetchImageForResourceKey(
      layer->URLString(), resourceManager, pending,
      [weak, layer, iconScaleFactor = modelIcon.iconScaleFactor(), isNinepatch,
       iconScaleFactorOverride, renderScale,
       callback = std::move(callback)](std::shared_ptr<KVTServerResource> resource) {
        // The caller's callback is invoked from within HandleLayerIconResource, so it is dropped
        // together with the cache.
        Guard::WithCache(weak, [&](kvtcore::vector::MetalIconTextureCache& cache) {
          cache.HandleLayerIconResource(resource, *layer, iconScaleFactor, isNinepatch,
                                        iconScaleFactorOverride, renderScale, callback);
        });
      });
}

std::shared_ptr<platform::uikit::Image>
KVTCacheWrapper::addImageForURL(const std::string& url, float scaleFactor, float renderScale,
                                KVTServerResourceSource* resourceManager, bool* pending,
                                ResourceCallback callback) {
  std::weak_ptr<Guard> weak = guard_;
  return KVTFetchImageForResourceKey(
      url, resourceManager, pending,
      [weak, url, scaleFactor, renderScale,
       callback = std::move(callback)](std::shared_ptr<KVTServerResource> resource) {
        // A failed or invalid download counts as no image: nothing is added, but the callback
        // below still runs.
        auto image = resource != nullptr && resource->isValid() ? resource->image() : nullptr;
        if (image != nullptr && image->CGImage() != nullptr) {
          // Only storing needs the cache. The add comes before the callback, so a caller that asks
          // again from there finds the element.
          Guard::WithCache(weak, [&](kvtcore::vector::MetalIconTextureCache& cache) {
            cache.AddElementForKey(url, renderScale, image->CGImage(), false, scaleFactor);
          });
        }
        // Outside the guard, unlike in fetchImageForLayer: the caller hears of the result even
        // when the cache no longer exists. The resource is moved away here, so this has to stay
        // the last use of it.
        if (callback) callback(std::move(resource));
      });
}
