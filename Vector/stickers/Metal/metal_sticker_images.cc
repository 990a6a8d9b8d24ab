/*
 * Finds the shared user texture cache and turns marker images into atlas elements through it,
 * answering null where there is no cache or nothing to draw from.
 */
#include "Vector/stickers/Metal/metal_sticker_images.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/Metal/metal_user_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/metal/metal_texture.h"

namespace kvtcore::vector {

using KVTx_base::reffed_ptr;

std::unique_ptr<MetalStickerImages>
MetalStickerImages::Make(const KVTVectorMapSharedResources& shared) {
  const auto vector_resources = shared.metalVectorResources();
  MetalUserTextureCache* cache =
      vector_resources != nullptr ? vector_resources->userTextureCache() : nullptr;
  // Covers both missing vector resources and resources without a cache, so a constructed object
  // has a cache to call.
  if (cache == nullptr) return nullptr;
  return std::make_unique<MetalStickerImages>(cache);
}

reffed_ptr<TextureAtlasElement> MetalStickerImages::ElementForImage(const ImagePtr& image) {
  // Wraps the raw pointer in a new counted one while the cache's result is still alive.
  reffed_ptr<TextureAtlasElement> element(cache_->ElementForRef(image).get());
  // An image too large for any texture comes back without pixels; it would draw nothing.
  const auto& metal = element != nullptr ? element->metal_element() : nullptr;
  // A null element ends up here too, as a null `metal`.
  if (metal == nullptr || metal->texture() == nullptr || metal->texture()->texture() == nullptr) {
    return nullptr;
  }
  return element;
}

}  // namespace kvtcore::vector
