/*
 * Keeps named stroke images as icons in two texture atlas pools, an RGBA one owned through the
 * base class and an alpha one for masks. A lookup goes to the map of icons first; a few built-in
 * names and the polyline colour rows are made on first request. New images all pass through
 * CreateIconForName, which allocates a region, draws the image into it and records the icon. The
 * map and the colour row flag are shared state under mutex_, taken by the public methods, while
 * the private helpers expect it to be held.
 */
#include "Vector/strokes/stroke_texture_cache.h"

#include "Vector/base/atlas_icon_drawing.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_pool.h"
#include "Vector/base/texture_atlas_region.h"
#include "Vector/strokes/kit_bundle_image.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/image.h"

#include <GLES2/gl2.h>

#include <vector>

namespace kvtcore::vector {

namespace stroke_texture_cache_internal {

constexpr int kAtlasWidth = 2048;
constexpr int kHeightStep = 384;
constexpr int kMaximumHeight = 2048;
// One atlas a pool keeps stroke entities batched by texture.
constexpr uint64_t kMaximumAtlases = 1;
// Above the one atlas a pool may hold, so the routine cleanup never clears strokes.
constexpr uint64_t kCleanupThreshold = 5;

KVTx_base::reffed_ptr<TextureAtlasPool>
MakePool(const std::string& name, unsigned format,
         std::shared_ptr<platform::foundation::Thread> rendering_thread,
         const TextureAtlasLayoutFactory* factory) {
  return KVTx_base::reffed_ptr<TextureAtlasPool>(
      new TextureAtlasPool(name, kAtlasWidth, kHeightStep, kMaximumHeight, kMaximumAtlases, format,
                           GL_UNSIGNED_BYTE, true, std::move(rendering_thread), factory),
      KVTx_base::kAdoptReference);
}

}  // namespace stroke_texture_cache_internal

namespace stci = stroke_texture_cache_internal;

// The two pools share the name, thread and layout factory and differ in pixel format. The thread
// is copied into each call, not moved, because the second pool needs it too.
StrokeTextureCache::StrokeTextureCache(
    const std::string& name, std::shared_ptr<platform::foundation::Thread> rendering_thread)
    // The pools keep a pointer to the layout factory, constructed just after the base.
    : TextureAtlasCache(stci::MakePool(name, GL_RGBA, rendering_thread, &layout_factory_),
                        stci::kCleanupThreshold),
      alpha_pool_(stci::MakePool(name, GL_ALPHA, rendering_thread, &layout_factory_)) {}

StrokeTextureCache::~StrokeTextureCache() = default;

StrokeTextureCache::IconPtr StrokeTextureCache::IconForName(const std::string& name) {
  KVTx_corex::MutexLock lock(&mutex_);
  if (auto it = icons_.find(name); it != icons_.end()) return it->second;
  // The pixel icons are stored under their names, so the map answers the next request and this
  // chain is passed once per name until the map is cleared.
  if (name.empty()) return AddPixelTexture(0, name, false);
  if (name == "kWhitePixelTextureName") return AddPixelTexture(0xFFFFFFFF, name, false);
  if (name == "kFullyOpaquePixelMaskTextureName") return AddPixelTexture(0xFFFFFFFF, name, true);
  if (IsPolylineColorRowKey(name)) {
    // The first request for any colour row cuts all 54 under the lock. The map is then searched
    // again, since the key may name a row that does not exist, such as colour 27; that gives null.
    if (!polyline_colors_loaded_) LoadAndCreateIconsForPolylineColors();
    if (auto it = icons_.find(name); it != icons_.end()) return it->second;
  }
  return nullptr;
}

StrokeTextureCache::IconPtr StrokeTextureCache::AddIconForName(const std::string& name,
                                                               const ImagePtr& image,
                                                               bool alpha_only, float scale) {
  KVTx_corex::MutexLock lock(&mutex_);
  // For a known name the image, `alpha_only` and `scale` are all ignored.
  if (auto it = icons_.find(name); it != icons_.end()) return it->second;
  return CreateIconForName(name, image, alpha_only, scale);
}

StrokeTextureCache::IconPtr StrokeTextureCache::LoadAndCreateIconForName(const std::string& name,
                                                                         bool alpha_only) {
  // The image is loaded before the lock is taken, so other threads can use the cache meanwhile.
  // There is no search for an existing icon: a repeated name gets a new icon that takes the old
  // one's place in the map.
  const auto image = LoadImageForName(name);
  if (image == nullptr) return nullptr;
  KVTx_corex::MutexLock lock(&mutex_);
  return CreateIconForName(name, image->CGImage(), alpha_only, 1);
}

std::string StrokeTextureCache::IconNameForPolylineColor(TexturedPolylineColor color, bool dim) {
  return PolylineColorRowKey(color, dim);
}

StrokeTextureCache::IconPtr StrokeTextureCache::IconForPolylineColor(TexturedPolylineColor color,
                                                                     bool dim) {
  return IconForName(IconNameForPolylineColor(color, dim));
}

void StrokeTextureCache::RemoveIconForName(const std::string& name) {
  IconPtr icon;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    auto it = icons_.find(name);
    if (it == icons_.end()) return;
    // The icon is moved out so that it outlives its map entry: its atlas and region are still
    // needed once the lock has been released.
    icon = std::move(it->second);
    icons_.erase(it);
  }
  if (icon->atlas() != nullptr) ClearAndReleaseRegion(icon->atlas().get(), icon->region());
}

void StrokeTextureCache::Clear() {
  KVTx_corex::MutexLock lock(&mutex_);
  icons_.clear();
  // The colour rows went with the map; without this they could never be cut again and every
  // colour strip would stay null for the cache's life.
  polyline_colors_loaded_ = false;
  TextureAtlasCache::Clear();
}

void StrokeTextureCache::UploadTextureAtlases() {
  TextureAtlasCache::UploadTextureAtlases();
  // The base class uploads the pool it was given; the alpha pool is known to this class alone.
  alpha_pool_->UploadTextureAtlases();
}

// Needs mutex_ held and takes no lock itself. The region is larger than the image by the border on
// each side, while the icon records the size without it. Null means there was no room, and nothing
// is then stored under the name.
StrokeTextureCache::IconPtr StrokeTextureCache::CreateIconForName(const std::string& name,
                                                                  const ImagePtr& image,
                                                                  bool alpha_only, float scale) {
  TextureAtlasPool* pool = alpha_only ? alpha_pool_.get() : this->pool().get();
  int width = 0;
  int height = 0;
  ScaledImageSize(image.get(), scale, &width, &height);
  TextureAtlasRegion region;
  bool expanded = false;
  const KVTx_base::reffed_ptr<MutableTextureAtlas> atlas = pool->AllocateRegion(
      width + 2 * kAtlasIconBorder, height + 2 * kAtlasIconBorder, &region, &expanded);
  if (atlas == nullptr) return nullptr;

  // Coordinates are fractions of the atlas height: a row at y = 96 lies at 0.25 in a height of 384
  // but at 0.125 after growth to 768. Icons are replaced, not changed, so pointers handed out
  // earlier keep the old fractions. The new icon is not in the map yet and needs no correction.
  if (expanded) {
    // Texture coordinates of every icon of the grown atlas changed with its height.
    for (auto& [icon_name, icon] : icons_) {
      if (icon->atlas().get() != atlas.get()) continue;
      TextureAtlasRegion moved = icon->region();
      atlas->UpdateTextureCoordinates(&moved);
      icon = IconPtr(new GLTextureAtlasIcon(icon->width(), icon->height(), icon->padding(), moved,
                                            atlas, icon_name),
                     KVTx_base::kAdoptReference);
    }
    NotifyAtlasDidExpandHeight(atlas);
  }
  // Checked after the loop, so that the existing icons are corrected even when growth came with an
  // empty region.
  if (region.width == 0 || region.height == 0) return nullptr;

  DrawIconIntoRegion(atlas.get(), region, image.get(), width, height, scale);
  IconPtr icon(new GLTextureAtlasIcon(width, height, kAtlasIconBorder, region, atlas, name),
               KVTx_base::kAdoptReference);
  icons_[name] = icon;
  return icon;
}

StrokeTextureCache::IconPtr
StrokeTextureCache::AddPixelTexture(uint32_t pixel, const std::string& name, bool alpha_only) {
  // Little-endian: red in the lowest byte, alpha in the highest.
  const uint8_t bytes[4] = {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8),
                            static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 24)};
  const ImagePtr image = platform::coregraphics::Image::create(
      1, 1, 8, 32, 4, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast),
      platform::foundation::Data::create(bytes, sizeof(bytes)));
  return CreateIconForName(name, image, alpha_only, 1);
}

void StrokeTextureCache::LoadAndCreateIconsForPolylineColors() {
  // A missing image, or one with fewer rows, leaves empty icons for its rows.
  ForEachPolylineColorRow([this](TexturedPolylineColor color, bool dim, ImagePtr row) {
    // The callback runs inside the locked call, but the lock analysis cannot see that through a
    // lambda; the assertion states it. CreateIconForName is used because AddIconForName would take
    // mutex_ a second time.
    mutex_.AssertHeld();
    CreateIconForName(IconNameForPolylineColor(color, dim), row, false, 1);
  });
  // Set even if an image was missing, so the files are not searched for again on each lookup;
  // Clear resets it.
  polyline_colors_loaded_ = true;
}

}  // namespace kvtcore::vector
