/*
 * Lends textures from a shared pool to GL texture states and takes them back when the states end.
 * The base constructor runs the strategy, which asks the pool for a name by the image's signature,
 * binds it and uploads the pixels. The destructor later hands that name back through the state's
 * own weak reference to the pool. Zero stands for no texture throughout, so it is never released.
 */
#include "Vector/base/pooled_texture_state.h"

#include "Vector/base/kvt_texture_pool.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

#include <utility>

namespace kvtcore {
namespace vector {

PooledTextureState::PooledInitTextureStrategy::PooledInitTextureStrategy(
    std::weak_ptr<KVTTexturePool> pool)
    : pool_(std::move(pool)) {}

unsigned PooledTextureState::PooledInitTextureStrategy::InitTextureAndUploadImageData(
    const KVTx_base::reffed_ptr<renderer::ImageData>& image, unsigned unit) {
  // The lock keeps the pool alive until return, so a failed upload gives the name back to the pool
  // that lent it.
  const std::shared_ptr<KVTTexturePool> pool = pool_.lock();
  if (pool == nullptr) return 0;
  bool is_new = false;
  const unsigned name = pool->getTextureIDForSignature(image->GetSignature(), &is_new);
  if (name == 0) return 0;
  renderer::GLState* state = renderer::GLState::Current();
  // Uploads go to the texture bound on the active unit, so both calls must come before the pixels
  // are sent.
  state->ActiveTexture(unit);
  state->BindTexture(name);
  // A reused name already has storage of exactly this shape: replacing the pixels avoids
  // reallocating it.
  const bool uploaded =
      is_new ? image->ProvideTextureImage() : image->ProvideTextureSubImage(0, image->GetHeight());
  if (uploaded) return name;
  pool->releaseTextureID(name);
  return 0;
}

PooledTextureState::PooledTextureState(const std::shared_ptr<KVTTexturePool>& pool,
                                       const KVTx_base::reffed_ptr<renderer::ImageData>& image,
                                       TextureUnit unit, bool mipmap, Filter min_filter,
                                       Filter mag_filter, WrapMode wrap_s, WrapMode wrap_t)
    : PooledTextureState(PooledInitTextureStrategy(pool), pool, image, unit, mipmap, min_filter,
                         mag_filter, wrap_s, wrap_t) {}

PooledTextureState::PooledTextureState(const std::shared_ptr<KVTTexturePool>& pool,
                                       const KVTx_base::reffed_ptr<renderer::ImageData>& image,
                                       WrapMode wrap_s, WrapMode wrap_t)
    : PooledTextureState(pool, image, 0, false, GL_NEAREST, GL_LINEAR, wrap_s, wrap_t) {}

// The base is built before pool_, so the strategy carries its own weak reference for the upload.
PooledTextureState::PooledTextureState(PooledInitTextureStrategy&& strategy,
                                       const std::shared_ptr<KVTTexturePool>& pool,
                                       const KVTx_base::reffed_ptr<renderer::ImageData>& image,
                                       TextureUnit unit, bool mipmap, Filter min_filter,
                                       Filter mag_filter, WrapMode wrap_s, WrapMode wrap_t)
    : TextureState(strategy, image, unit, mipmap, min_filter, mag_filter, wrap_s, wrap_t),
      pool_(pool) {}

PooledTextureState::~PooledTextureState() {
  // A state whose upload failed has already returned its name, so it stops here instead of
  // releasing again.
  if (texture() == 0) return;
  if (const std::shared_ptr<KVTTexturePool> pool = pool_.lock()) {
    pool->releaseTextureID(texture());
  }
  // The texture is the pool's (or, with the pool gone, was deleted by it): never the base's.
  set_texture(0);
}

}  // namespace vector
}  // namespace kvtcore
