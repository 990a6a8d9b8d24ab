#pragma once

// kvtcore::vector::MetalStrokeTextureCache: what Metal stroke drawing samples. Two atlases of
// 512 x 512 slices (padding 2, 2 slices at first, at most 16, shelf layout): a colour atlas
// ("Stroke Color Textures": the polyline colour strips, stamp images downloaded for strokes,
// markup images) and an alpha atlas ("Stroke Alpha Textures": masks). Both hold
// "__kTransparentBlackKey" (one transparent texel) and "__kOpaqueWhiteKey" (the middle texel of
// a 5 x 5 white block). The colour atlas holds one row of each polyline colour image per colour
// ("kPolylineColorsTexture<0-26>,<0 normal | 1 dim>"). Beside them, the mipmapped alpha texture
// "Line Antialias" shapes the edges of lines, level i from the i-th road mask image.
//
// Missing kit images are reported ("Cannot find image %s"); their strips are then absent (their
// keys find nothing) and without the first road mask there is no antialias texture.
//
// Downloads: AddElementForURL answers at once from the atlas or the resource manager's cache;
// otherwise it starts a download, sets the pending flag and answers empty. When the resource
// arrives (on the global utility queue) its image is added under the URL, if the cache still
// exists, and the caller's callback gets the resource in any case.
//
// Thread safety: any thread; the cache's lock serialises every atlas operation, the per-frame
// upload included.

#include "Vector/base/texture_atlas_layout_shelf.h"
#include "Vector/strokes/polyline_color_rows.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class KVTServerResourceSource;
class KVTServerResource;

namespace platform::metal {
class Device;
}  // namespace platform::metal
namespace kvtcore::renderer {
class MetalTexture;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class MetalMutableTextureAtlas;
class MetalTextureAtlasElement;
template <typename Cache>
class CacheCallbackGuard;

class MetalStrokeTextureCache {
 public:
  enum Format : int { kColor = 0, kAlpha = 1 };
  // The two keys both atlases always hold.
  static constexpr char kTransparentBlackKey[] = "__kTransparentBlackKey";
  static constexpr char kOpaqueWhiteKey[] = "__kOpaqueWhiteKey";
  using ElementPtr = std::shared_ptr<MetalTextureAtlasElement>;
  using ImagePtr = std::shared_ptr<const platform::coregraphics::Image>;
  using ResourceCallback = std::function<void(std::shared_ptr<KVTServerResource>)>;

  explicit MetalStrokeTextureCache(std::shared_ptr<platform::metal::Device> device);
  virtual ~MetalStrokeTextureCache();
  MetalStrokeTextureCache(const MetalStrokeTextureCache&) = delete;
  MetalStrokeTextureCache& operator=(const MetalStrokeTextureCache&) = delete;

  ElementPtr ElementForKey(const std::string& key, Format format);
  ElementPtr InternalElementForKey(const std::string& key, Format format)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // The key's element if it has one (the image is then ignored), else the image added at
  // scale 1; empty without an image or without room.
  ElementPtr AddElementForKey(const std::string& key, const ImagePtr& image, Format format);
  ElementPtr InternalAddElementForKey(const std::string& key, const ImagePtr& image, Format format)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // See the download notes above; without a manager only the atlas is asked, and `pending`
  // (which may be null) stays false.
  ElementPtr AddElementForURL(const std::string& url, Format format,
                              KVTServerResourceSource* resource_manager, bool* pending,
                              ResourceCallback callback);
  bool RemoveElementForKey(const std::string& key, Format format);
  // Before a frame is drawn: the colour atlas's changes, then the alpha atlas's.
  void UpdateOnGPUIfNeeded();
  // `rgba`: red in the lowest byte, alpha in the highest.
  ElementPtr AddSolidColorElement(const std::string& key, uint32_t rgba, int width, int height,
                                  int inset, Format format);

  static std::string ElementKeyForPolylineColor(int32_t color, bool dim);

  // Null when the first road mask is missing.
  const std::shared_ptr<renderer::MetalTexture>& antialias_texture() const {
    return antialias_texture_;
  }
  MetalMutableTextureAtlas* atlas(Format format) const;

 private:
  void AddPolylineColorStrips() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void CreateAntialiasTexture();

  KVTx_corex::Mutex mutex_;
  const TextureAtlasLayoutShelfFactory layout_factory_;
  const std::unique_ptr<MetalMutableTextureAtlas> color_atlas_ PT_GUARDED_BY(mutex_);
  const std::unique_ptr<MetalMutableTextureAtlas> alpha_atlas_ PT_GUARDED_BY(mutex_);
  const std::shared_ptr<platform::metal::Device> device_;
  std::shared_ptr<renderer::MetalTexture> antialias_texture_;
  const std::shared_ptr<CacheCallbackGuard<MetalStrokeTextureCache>> guard_;
};

}  // namespace kvtcore::vector
