#pragma once

// kvtcore::vector::MetalStickerImages: the sticker behaviour's marker images on Metal, in the
// user texture cache of the shared Metal vector resources (which owns it). Made when the
// behaviour is wired to a renderer, dropped when it is wired again or goes; rendering thread
// only.

#include "renderer/reffed_ptr.h"

#include <memory>

class KVTVectorMapSharedResources;

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

namespace kvtcore::vector {

class MetalUserTextureCache;
class TextureAtlasElement;

class MetalStickerImages {
 public:
  using ImagePtr = std::shared_ptr<const platform::coregraphics::Image>;

  // Null when the shared resources hold no Metal user texture cache.
  static std::unique_ptr<MetalStickerImages> Make(const KVTVectorMapSharedResources& shared);

  explicit MetalStickerImages(MetalUserTextureCache* cache) : cache_(cache) {}

  // The element that draws `image`; null when it has no texture to draw from.
  KVTx_base::reffed_ptr<TextureAtlasElement> ElementForImage(const ImagePtr& image);

 private:
  MetalUserTextureCache* const cache_;
};

}  // namespace kvtcore::vector
