#pragma once

// kvtcore::vector::PooledTextureState: a GL texture state whose texture comes from the
// process's KVTTexturePool by image shape (width, height, format, type) and goes back to it when
// the state ends, so tiles that come and go reuse a few textures instead of creating and
// deleting one each. A name the pool had already used is filled with the sub-image call into its
// existing storage; a new name gets its storage from the full upload.
//
// The state holds texture 0 (draws nothing, reported by the base) when the pool is gone at
// construction or the upload fails; a failed upload gives its name back first. The pool is held
// weakly: a state outliving its pool returns nothing and deletes nothing.
//
// Thread safety: construction uploads, so it needs a current GL context of the kit's
// sharegroup (a pooled one off the rendering thread); destruction talks only to the pool, which
// serialises itself.

#include "renderer/gl/texture_state.h"
#include "renderer/image_data.h"
#include "renderer/reffed_ptr.h"

#include <memory>

class KVTTexturePool;

namespace kvtcore {
namespace vector {

class PooledTextureState : public renderer::TextureState {
 public:
  class PooledInitTextureStrategy : public renderer::TextureState::InitTextureStrategy {
   public:
    explicit PooledInitTextureStrategy(std::weak_ptr<KVTTexturePool> pool);
    // The pooled texture holding the image, bound on `unit`; 0 when the pool is gone, has no
    // name to give or the upload fails.
    unsigned InitTextureAndUploadImageData(const KVTx_base::reffed_ptr<renderer::ImageData>& image,
                                           unsigned unit) override;

   private:
    std::weak_ptr<KVTTexturePool> pool_;
  };

  PooledTextureState(const std::shared_ptr<KVTTexturePool>& pool,
                     const KVTx_base::reffed_ptr<renderer::ImageData>& image, TextureUnit unit,
                     bool mipmap, Filter min_filter, Filter mag_filter, WrapMode wrap_s,
                     WrapMode wrap_t);
  // Unit 0, no mipmaps, GL_NEAREST minification and GL_LINEAR magnification.
  PooledTextureState(const std::shared_ptr<KVTTexturePool>& pool,
                     const KVTx_base::reffed_ptr<renderer::ImageData>& image, WrapMode wrap_s,
                     WrapMode wrap_t);

 protected:
  ~PooledTextureState() override;

 private:
  // The strategy must outlive the base's construction, which runs it; a temporary bound here
  // lives until the delegating call ends.
  PooledTextureState(PooledInitTextureStrategy&& strategy,
                     const std::shared_ptr<KVTTexturePool>& pool,
                     const KVTx_base::reffed_ptr<renderer::ImageData>& image, TextureUnit unit,
                     bool mipmap, Filter min_filter, Filter mag_filter, WrapMode wrap_s,
                     WrapMode wrap_t);

  std::weak_ptr<KVTTexturePool> pool_;
};

}  // namespace vector
}  // namespace kvtcore
