#pragma once

// kvtcore::renderer::MutableImageData: the CPU pixels behind a GL mutable texture atlas: tight
// rows of width x height texels of a GL format and type, zero when made, kept for the atlas's
// lifetime so that drawing never reads pixels back from the GPU, and uploaded whole or as a
// band of rows.
//
// A band outside the image is refused (false) rather than read past the buffer. A format the
// renderer does not know has a texel size of 0 (reported by TexelSizeWithFormatType) and no
// pixels; its uploads are refused as well.
//
// Thread safety: the pixels are written under the owning atlas's lock and uploaded on a thread
// with a current GL context.

#include "renderer/image_data.h"

#include <cstdint>
#include <memory>

namespace kvtcore::renderer {

class MutableImageData : public ImageData {
 public:
  MutableImageData(int width, int height, unsigned format, unsigned type, bool has_alpha,
                   bool premultiplied);

  int GetWidth() const override { return width_; }
  int GetHeight() const override { return height_; }
  // glTexImage2D of the whole image into the bound GL_TEXTURE_2D.
  bool ProvideTextureImage() override;
  // glTexSubImage2D of rows [first_row, first_row + row_count), full width.
  bool ProvideTextureSubImage(int first_row, int row_count) override;
  bool IsMutable() const override { return true; }
  ImageDataSignature GetSignature() const override;
  bool HasAlpha() const override { return has_alpha_; }
  bool IsPremultiplied() const override { return premultiplied_; }

  unsigned format() const { return format_; }
  unsigned type() const { return type_; }
  int texel_size() const { return texel_size_; }
  int64_t byte_length() const { return byte_length_; }
  uint8_t* pixels() { return pixels_.get(); }
  const uint8_t* pixels() const { return pixels_.get(); }

 protected:
  ~MutableImageData() override = default;

 private:
  const int32_t width_;
  const int32_t height_;
  const uint32_t format_;
  const uint32_t type_;
  const int32_t texel_size_;
  const int64_t byte_length_;
  struct FreePixels {
    void operator()(uint8_t* pixels) const;
  };
  const std::unique_ptr<uint8_t, FreePixels> pixels_;
  const bool has_alpha_;
  const bool premultiplied_;
};

}  // namespace kvtcore::renderer
