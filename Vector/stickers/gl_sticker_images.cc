#include "Vector/stickers/gl_sticker_images.h"

#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/user_texture_cache.h"
#include "renderer/gl/gl_state.h"

#include <utility>

namespace kvtcore::vector {

using KVTx_base::reffed_ptr;

std::unique_ptr<GLStickerImages> GLStickerImages::Make(const reffed_ptr<UserTextureCache>& cache,
                                                       TextureAtlasCache::Listener* listener) {
  if (cache == nullptr) return nullptr;
  return std::make_unique<GLStickerImages>(cache, listener);
}

GLStickerImages::GLStickerImages(reffed_ptr<UserTextureCache> cache,
                                 TextureAtlasCache::Listener* listener)
    : cache_(std::move(cache)), listener_(listener) {
  cache_->AddListener(listener_);
}

GLStickerImages::~GLStickerImages() {
  cache_->RemoveListener(listener_);
}

reffed_ptr<GLTextureAtlasIcon> GLStickerImages::IconForImage(const ImagePtr& image,
                                                             const std::string& key) {
  auto icon = cache_->IconForRef(image, key);
  return reffed_ptr<GLTextureAtlasIcon>(icon.get());
}

void GLStickerImages::ReturnMemory() {
  // The removed stickers' images are gone with them: the atlases that held only those go,
  // with their pixels and textures.
  cache_->ReleaseUnusedAtlases();
  // The dropped atlases' textures and the removed sprites' buffers wait in the GL name pools
  // with their storage: they go back to the driver.
  renderer::GLState::RecoverResources();
}

}  // namespace kvtcore::vector
