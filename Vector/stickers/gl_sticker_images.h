#pragma once

// kvtcore::vector::GLStickerImages: the sticker behaviour's marker images on GL, in the user
// texture atlases of the GL texture atlases context. While it lives, the listener it was made
// with (the behaviour) hears of those atlases being cleared or growing, which refreshes every
// sticker's icon. Made when the behaviour is wired to a renderer, dropped when it is wired again
// or goes; rendering thread only.

#include "Vector/base/texture_atlas_cache.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <string>

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

namespace kvtcore::vector {

class GLTextureAtlasIcon;
class UserTextureCache;

class GLStickerImages {
 public:
  using ImagePtr = std::shared_ptr<const platform::coregraphics::Image>;

  // Null when `cache` is: the renderer has no GL atlases.
  static std::unique_ptr<GLStickerImages> Make(const KVTx_base::reffed_ptr<UserTextureCache>& cache,
                                               TextureAtlasCache::Listener* listener);

  GLStickerImages(KVTx_base::reffed_ptr<UserTextureCache> cache,
                  TextureAtlasCache::Listener* listener);
  ~GLStickerImages();
  GLStickerImages(const GLStickerImages&) = delete;
  GLStickerImages& operator=(const GLStickerImages&) = delete;

  // The atlas icon of `image` under `key`; null when no atlas can hold it.
  KVTx_base::reffed_ptr<GLTextureAtlasIcon> IconForImage(const ImagePtr& image,
                                                         const std::string& key);

  // Gives back the atlases no image uses any more, and what waits in the GL name pools.
  void ReturnMemory();

 private:
  const KVTx_base::reffed_ptr<UserTextureCache> cache_;
  TextureAtlasCache::Listener* const listener_;
};

}  // namespace kvtcore::vector
