#pragma once

// kvtcore::renderer::ios::CFDataImageData: decoded pixels with their GL format and type, as a
// texture source. Rows are tight (width x texel bytes, no padding), bottom to top as GL counts
// them from the start of the data. Uploads check that the data holds the rows they read
// (a short buffer is reported and uploads nothing) and unpack rows byte-aligned when their
// length is not a multiple of 4.
//
// Thread safety: immutable; uploads need the rendering thread with a texture bound.

#include "platform/foundation/data.h"
#include "renderer/image_data.h"

#include <cstdint>
#include <memory>

namespace kvtcore {
namespace renderer {
namespace ios {

class CFDataImageData : public ImageData {
 public:
  CFDataImageData(int32_t width, int32_t height,
                  std::shared_ptr<const platform::foundation::Data> data, unsigned format,
                  unsigned type, bool has_alpha, bool premultiplied);

  int GetWidth() const override { return width_; }
  int GetHeight() const override { return height_; }
  // Specifies the whole image into the bound GL_TEXTURE_2D (GL_BGRA_EXT pixels as GL_RGBA).
  bool ProvideTextureImage() override;
  // Specifies `row_count` rows at `first_row` from the start of the data.
  bool ProvideTextureSubImage(int first_row, int row_count) override;
  ImageDataSignature GetSignature() const override;
  bool HasAlpha() const override { return has_alpha_; }
  bool IsPremultiplied() const override { return premultiplied_; }

  unsigned format() const { return format_; }
  unsigned type() const { return type_; }
  const std::shared_ptr<const platform::foundation::Data>& data() const { return data_; }

 protected:
  ~CFDataImageData() override = default;

 private:
  // Bytes of one tight row; 0 for a format the kit does not upload (reported).
  size_t RowBytes() const;
  // Whether `rows` rows fit the data; reported when not.
  bool HoldsRows(int rows, size_t row_bytes) const;

  const std::shared_ptr<const platform::foundation::Data> data_;
  const int32_t width_;
  const int32_t height_;
  const unsigned format_;
  const unsigned type_;
  const bool has_alpha_;
  const bool premultiplied_;
};

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
