#pragma once

// Pixel sources of texture uploads, and the signature under which textures of one shape are
// pooled. Pixel formats and types are GL values (GL_RGBA, GL_UNSIGNED_BYTE, ...), also for
// images that end up in Metal textures.
//
// Thread safety: signatures are values; an ImageData is shared between threads by reference
// count but uploaded on the rendering thread.

#include "renderer/reference_counted.h"

#include <cstddef>
#include <cstdint>

namespace kvtcore {
namespace renderer {

// Bytes per texel of a GL (format, type) pair: 2 for the packed 16-bit types whatever the
// format; for GL_UNSIGNED_BYTE 1 (alpha, luminance), 2 (luminance-alpha), 3 (RGB) or 4
// (RGBA). Anything else is reported (even under tests) and gives 0.
int TexelSizeWithFormatType(unsigned format, unsigned type);

class ImageDataSignature {
 public:
  ImageDataSignature() = default;
  // The byte size is width x height x texel size.
  ImageDataSignature(int width, int height, unsigned format, unsigned type);
  ImageDataSignature(int width, int height, unsigned format, unsigned type, int64_t size);

  // Width in bits 48-63, height in 32-47, format in 16-31, type in 0-15: values of 16 bits
  // each, as every GL size and enum the renderer uses is.
  uint64_t key() const { return key_; }
  int64_t size() const { return size_; }

  friend bool operator==(const ImageDataSignature&, const ImageDataSignature&) = default;

 private:
  uint64_t key_ = 0;
  int64_t size_ = 0;
};

class ImageData : public KVTx_base::ReferenceCounted {
 public:
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  // Specifies the whole image into the bound GL_TEXTURE_2D; false on failure.
  virtual bool ProvideTextureImage() = 0;
  // Specifies `row_count` rows from `first_row` into the bound texture; false on failure.
  virtual bool ProvideTextureSubImage(int first_row, int row_count) = 0;
  virtual bool IsMutable() const { return false; }
  virtual ImageDataSignature GetSignature() const = 0;
  virtual bool HasAlpha() const = 0;
  virtual bool IsPremultiplied() const = 0;

 protected:
  ~ImageData() override = default;
};

}  // namespace renderer
}  // namespace kvtcore
