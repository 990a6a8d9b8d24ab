#pragma once

// kvtcore::renderer::TextureState: the entity state of the texture slots 0-3. It owns (or
// wraps) one GL texture, made from an image through a replaceable strategy, and binds it to its
// texture unit when an entity carrying it is drawn.
//
// A state is valid once it has a texture. A state whose upload failed has none: drawing it
// reports "Invalid texture state for <name>." and binds nothing. Only mutable images are kept
// after the first upload (for later uploads of changed pixels); an immutable image is released.
// A copy for another slot shares the texture but never deletes it; an owning state returns its
// texture to the name pool when it ends.
//
// Failures are reported (never fatal) and leave the state as it was.
//
// Thread safety: rendering thread (or a thread with a pooled context) only.

#include "model/geometry/matrix3f.h"
#include "renderer/entity_state.h"
#include "renderer/image_data.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <string>

namespace kvtcore {
namespace renderer {

class TextureState : public EntityState {
 public:
  using Filter = unsigned;    // GL_NEAREST, GL_LINEAR, ...
  using WrapMode = unsigned;  // GL_REPEAT, GL_CLAMP_TO_EDGE, ...
  using TextureUnit = int;    // the slot, 0-3

  // Makes the GL texture of an image.
  class InitTextureStrategy {
   public:
    virtual ~InitTextureStrategy() = default;
    // The texture holding the image's pixels, bound on `unit` (GL_TEXTURE0 + n); 0 on failure.
    virtual unsigned InitTextureAndUploadImageData(const KVTx_base::reffed_ptr<ImageData>& image,
                                                   unsigned unit) = 0;
  };
  // A new texture from the name pool, filled by the image itself; on failure "Unable to get
  // image" is reported and the name goes back.
  static InitTextureStrategy& DefaultInitTextureStrategy();

  // Wraps an existing texture for slot 0 and owns it.
  explicit TextureState(unsigned texture);
  TextureState(unsigned texture, TextureUnit unit, int32_t width, int32_t height, bool owns);
  explicit TextureState(const KVTx_base::reffed_ptr<ImageData>& image);
  TextureState(const KVTx_base::reffed_ptr<ImageData>& image, WrapMode wrap_s, WrapMode wrap_t);
  TextureState(const KVTx_base::reffed_ptr<ImageData>& image, TextureUnit unit, bool mipmap,
               Filter min_filter, Filter mag_filter, WrapMode wrap_s, WrapMode wrap_t);
  TextureState(InitTextureStrategy& strategy, const KVTx_base::reffed_ptr<ImageData>& image,
               TextureUnit unit, bool mipmap, Filter min_filter, Filter mag_filter, WrapMode wrap_s,
               WrapMode wrap_t);
  // The same texture, image, size, sampling and matrix for another slot; never owns it.
  TextureState(const TextureState& other, TextureUnit unit);

  // Makes the texture from the image and sets its sampling.
  void Initialize(InitTextureStrategy& strategy);
  // Specifies the kept (mutable) image into the texture again; false when there is no texture
  // or no image.
  bool UploadImageData();
  // Specifies `row_count` rows from `first_row` of the kept image; false without one.
  bool UploadSubImageData(int first_row, int row_count);
  // Keeps `image` for later uploads and takes its size (uploads nothing); null is reported and
  // ignored.
  void SetImageData(const KVTx_base::reffed_ptr<ImageData>& image);
  void SetTextureMatrix(const math::Matrix3f& matrix) { texture_matrix_ = matrix; }

  void PreDraw(EntityRenderer* renderer,
               const KVTx_base::reffed_ptr<EntityState>& previous) const override;
  void PostDraw(EntityRenderer* renderer,
                const KVTx_base::reffed_ptr<EntityState>& next) const override;
  // Stores the name and labels the texture with it.
  void set_name(const std::string& name) override;
  std::string StringValue() const override;

  unsigned texture() const { return texture_; }
  unsigned texture_unit() const { return texture_unit_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool owns_texture() const { return owns_texture_; }
  const KVTx_base::reffed_ptr<ImageData>& image_data() const { return image_data_; }
  const math::Matrix3f& texture_matrix() const { return texture_matrix_; }

 protected:
  ~TextureState() override;
  // For states whose texture belongs elsewhere (a pool): a name set to 0 before this class's
  // destructor runs is not deleted.
  void set_texture(unsigned texture) { texture_ = texture; }

 private:
  KVTx_base::reffed_ptr<ImageData> image_data_;
  int32_t width_ = -1;
  int32_t height_ = -1;
  unsigned texture_ = 0;
  bool owns_texture_ = true;
  Filter min_filter_;
  Filter mag_filter_;
  WrapMode wrap_s_;
  WrapMode wrap_t_;
  unsigned texture_unit_;
  bool mipmap_ = false;
  math::Matrix3f texture_matrix_;
};

}  // namespace renderer
}  // namespace kvtcore
