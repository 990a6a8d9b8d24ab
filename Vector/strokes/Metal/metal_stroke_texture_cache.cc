/*
 * Keeps stroke images in two texture atlases, one for colour and one for alpha, and looks elements
 * up by string key. Public methods take mutex_ and then reach the atlas for the requested format,
 * while the Internal variants expect the lock to be held already. Images requested by URL may
 * arrive later through a callback, which reaches the cache only through a guard that the
 * destructor resets. The constructor also fills in the solid colours, the polyline colour rows and
 * a separate antialias texture with one image per level.
 */
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"

#include "Vector/base/Metal/metal_mutable_texture_atlas.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/cache_callback_guard.h"
#include "Vector/strokes/kit_bundle_image.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/uikit/image.h"
#include "renderer/metal/metal_texture.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTServerResourceManager.h"

#include <algorithm>

namespace kvtcore::vector {

namespace metal_stroke_texture_cache_internal {

// Line antialias levels, largest first: level i of the texture is image i.
constexpr const char* kAntialiasLevels[] = {"road_256-64", "road_128-32", "road_64-16",
                                            "road_32-8",   "road_16-4",   "road_8-2",
                                            "road_4-1",    "road_2-1",    "road_1-1"};
// Both atlases.
constexpr int kSliceSide = 512;
constexpr int kPadding = 2;
constexpr int kMaximumSlices = 16;
constexpr int kInitialSlices = 2;

std::unique_ptr<MetalMutableTextureAtlas>
MakeStrokeAtlas(std::shared_ptr<platform::metal::Device> device,
                MetalMutableTextureAtlas::Format format, const TextureAtlasLayoutFactory* factory,
                const char* label) {
  return std::make_unique<MetalMutableTextureAtlas>(std::move(device), format, kSliceSide,
                                                    kSliceSide, kPadding, kMaximumSlices,
                                                    kInitialSlices, factory, 0.0f, label);
}

}  // namespace metal_stroke_texture_cache_internal

namespace mstci = metal_stroke_texture_cache_internal;

// Members initialise in declaration order, whatever the order written here. Both atlases copy the
// device parameter and device_ moves from it, so device_ has to be declared after them or they
// would receive a null device.
MetalStrokeTextureCache::MetalStrokeTextureCache(std::shared_ptr<platform::metal::Device> device)
    : color_atlas_(mstci::MakeStrokeAtlas(device, MetalMutableTextureAtlas::kRGBA, &layout_factory_,
                                          "Stroke Color Textures")),
      alpha_atlas_(mstci::MakeStrokeAtlas(device, MetalMutableTextureAtlas::kAlpha,
                                          &layout_factory_, "Stroke Alpha Textures")),
      device_(std::move(device)),
      guard_(std::make_shared<CacheCallbackGuard<MetalStrokeTextureCache>>(this)) {
  // Held to the end of the constructor because AddPolylineColorStrips asserts it and uses the
  // Internal insert.
  KVTx_corex::MutexLock lock(&mutex_);
  for (Format format : {kColor, kAlpha}) {
    atlas(format)->AddSolidColorElementForKey(kTransparentBlackKey, 0, 1, 1, 0);
  }
  for (Format format : {kColor, kAlpha}) {
    atlas(format)->AddSolidColorElementForKey(kOpaqueWhiteKey, 0xFFFFFFFF, 5, 5, 2);
  }
  AddPolylineColorStrips();
  CreateAntialiasTexture();
}

// Runs before any member is destroyed, so a callback in the middle of an insert still has its
// mutex and atlases.
MetalStrokeTextureCache::~MetalStrokeTextureCache() {
  // First: a download callback in flight finishes, and later ones find no cache.
  guard_->Reset();
}

// Any format other than kAlpha selects the colour atlas.
MetalMutableTextureAtlas* MetalStrokeTextureCache::atlas(Format format) const {
  return format == kAlpha ? alpha_atlas_.get() : color_atlas_.get();
}

MetalStrokeTextureCache::ElementPtr MetalStrokeTextureCache::ElementForKey(const std::string& key,
                                                                           Format format) {
  KVTx_corex::MutexLock lock(&mutex_);
  return InternalElementForKey(key, format);
}

MetalStrokeTextureCache::ElementPtr
MetalStrokeTextureCache::InternalElementForKey(const std::string& key, Format format) {
  return atlas(format)->ElementForKey(key);
}

MetalStrokeTextureCache::ElementPtr
MetalStrokeTextureCache::AddElementForKey(const std::string& key, const ImagePtr& image,
                                          Format format) {
  KVTx_corex::MutexLock lock(&mutex_);
  return InternalAddElementForKey(key, image, format);
}

// The caller must hold mutex_. The first image stored under a key wins: adding a second image
// under the same key returns the old element and ignores the new image, so replacing one means
// removing the key first. A null image still finds an existing element.
MetalStrokeTextureCache::ElementPtr
MetalStrokeTextureCache::InternalAddElementForKey(const std::string& key, const ImagePtr& image,
                                                  Format format) {
  if (auto existing = atlas(format)->ElementForKey(key)) return existing;
  if (image == nullptr) return nullptr;
  return atlas(format)->AddElementForKey(key, *image, false, 1);
}

// Returns the element at once when it is cached or its image is already available, otherwise null.
// The callback is dropped uncalled when the element exists or there is no resource manager. mutex_
// is not held across the fetch; if another thread adds the same URL in between, the later insert
// returns that element.
MetalStrokeTextureCache::ElementPtr
MetalStrokeTextureCache::AddElementForURL(const std::string& url, Format format,
                                          KVTServerResourceSource* resource_manager, bool* pending,
                                          ResourceCallback callback) {
  if (pending != nullptr) *pending = false;
  if (auto existing = ElementForKey(url, format)) return existing;
  if (resource_manager == nullptr) return nullptr;
  using Guard = CacheCallbackGuard<MetalStrokeTextureCache>;
  // A weak reference lets an outstanding request outlive the cache without keeping the guard
  // alive.
  const std::weak_ptr<Guard> weak_guard = guard_;
  auto arrived = [weak_guard, url, format,
                  callback = std::move(callback)](std::shared_ptr<KVTServerResource> resource) {
    const auto image = resource != nullptr && resource->isValid() ? resource->image() : nullptr;
    if (image != nullptr && image->CGImage() != nullptr) {
      Guard::WithCache(weak_guard, [&](MetalStrokeTextureCache& cache) {
        cache.AddElementForKey(url, image->CGImage(), format);
      });
    }
    // Runs after the insert attempt, so the callback can already look the element up. It also runs
    // for a failed resource or when the cache is gone.
    if (callback) callback(std::move(resource));
  };
  const auto image =
      KVTFetchImageForResourceKey(url, resource_manager, pending, std::move(arrived));
  if (image == nullptr || image->CGImage() == nullptr) return nullptr;
  return AddElementForKey(url, image->CGImage(), format);
}

bool MetalStrokeTextureCache::RemoveElementForKey(const std::string& key, Format format) {
  KVTx_corex::MutexLock lock(&mutex_);
  return atlas(format)->RemoveElementForKey(key);
}

// One lock spans both updates, so no element is added or removed through this class between them.
void MetalStrokeTextureCache::UpdateOnGPUIfNeeded() {
  KVTx_corex::MutexLock lock(&mutex_);
  color_atlas_->UpdateOnGPUIfNeeded();
  alpha_atlas_->UpdateOnGPUIfNeeded();
}

MetalStrokeTextureCache::ElementPtr
MetalStrokeTextureCache::AddSolidColorElement(const std::string& key, uint32_t rgba, int width,
                                              int height, int inset, Format format) {
  KVTx_corex::MutexLock lock(&mutex_);
  return atlas(format)->AddSolidColorElementForKey(key, rgba, width, height, inset);
}

std::string MetalStrokeTextureCache::ElementKeyForPolylineColor(int32_t color, bool dim) {
  return PolylineColorRowKey(color, dim);
}

void MetalStrokeTextureCache::AddPolylineColorStrips() {
  // A missing image, or one with fewer rows, leaves the missing colours without an element.
  ForEachPolylineColorRow([this](TexturedPolylineColor color, bool dim, ImagePtr row) {
    // The Internal insert is used below because AddElementForKey would lock mutex_ a second time.
    mutex_.AssertHeld();
    if (row != nullptr)
      InternalAddElementForKey(ElementKeyForPolylineColor(color, dim), row, kColor);
  });
}

// Level 0 sets the texture's size, so without that image antialias_texture_ is never assigned. A
// later level that fails to load is skipped and the rest still go in.
void MetalStrokeTextureCache::CreateAntialiasTexture() {
  int base_width = 0;
  int base_height = 0;
  for (int level = 0; level < static_cast<int>(std::size(mstci::kAntialiasLevels)); ++level) {
    const auto image = LoadImageForName(mstci::kAntialiasLevels[level]);
    if (level == 0) {
      if (image == nullptr) return;
      base_width = static_cast<int>(image->size().width);
      base_height = static_cast<int>(image->size().height);
      if (base_width < 1 || base_height < 1) return;
      antialias_texture_ = std::make_shared<renderer::MetalTexture>(
          device_,
          MetalMutableTextureAtlas::PixelFormatForAtlasFormat(MetalMutableTextureAtlas::kAlpha),
          base_width, base_height, true, "Line Antialias");
    }
    if (image == nullptr || image->CGImage() == nullptr) continue;
    // Each level halves the base, but never below one pixel: a 256 by 64 base gives 8 by 2 at
    // level 5 and 2 by 1 at level 7, where 64 >> 7 would be 0.
    const int width = std::max(1, base_width >> level);
    const int height = std::max(1, base_height >> level);
    // Alpha only at 8 bits, with a row stride equal to the width, so the rows have no padding and
    // width times height bytes cover the whole bitmap for the upload below.
    auto context = platform::coregraphics::BitmapContext::create(
        nullptr, width, height, 8, static_cast<size_t>(width), nullptr,
        platform::coregraphics::BitmapInfoWithAlpha(platform::coregraphics::ImageAlphaInfo::kOnly));
    if (context == nullptr) continue;
    // Drawing into the full rectangle scales the image, so one whose size differs from the level's
    // still fills it.
    context->drawImageInRect({{0, 0}, {static_cast<double>(width), static_cast<double>(height)}},
                             *image->CGImage());
    antialias_texture_->ReplaceImage(
        platform::foundation::Data::create(context->data(), static_cast<size_t>(width) *
                                                                static_cast<size_t>(height)),
        0, level);
  }
}

}  // namespace kvtcore::vector
