#include "Vector/base/mutable_image_data.h"

#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace kvtcore::renderer {
namespace {

int64_t ByteLength(int width, int height, int texel_size) {
  return int64_t{texel_size} * std::max(width, 0) * std::max(height, 0);
}

// Clear pixels from calloc rather than a zeroing new: a large atlas's pages come clear from the
// system, so the rows no glyph or icon has reached yet cost nothing.
uint8_t* AllocateClearPixels(int64_t byte_length) {
  void* pixels = std::calloc(static_cast<size_t>(std::max<int64_t>(byte_length, 1)), 1);
  if (pixels == nullptr) throw std::bad_alloc();
  return static_cast<uint8_t*>(pixels);
}

// GL reads rows padded to 4 bytes unless told otherwise; alpha atlases of widths that are not
// multiples of 4 are tight, and would otherwise be read past their end.
class ScopedTightUnpacking {
 public:
  explicit ScopedTightUnpacking(int64_t row_bytes) : changed_(row_bytes % 4 != 0) {
    if (changed_) gl::Api().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  ~ScopedTightUnpacking() {
    if (changed_) gl::Api().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  ScopedTightUnpacking(const ScopedTightUnpacking&) = delete;
  ScopedTightUnpacking& operator=(const ScopedTightUnpacking&) = delete;

 private:
  const bool changed_;
};

}  // namespace

MutableImageData::MutableImageData(int width, int height, unsigned format, unsigned type,
                                   bool has_alpha, bool premultiplied)
    : width_(width), height_(height), format_(format), type_(type),
      texel_size_(TexelSizeWithFormatType(format, type)),
      byte_length_(ByteLength(width, height, texel_size_)),
      pixels_(AllocateClearPixels(byte_length_)), has_alpha_(has_alpha),
      premultiplied_(premultiplied) {}

void MutableImageData::FreePixels::operator()(uint8_t* pixels) const { std::free(pixels); }

bool MutableImageData::ProvideTextureImage() {
  if (byte_length_ == 0) return false;
  GLState* state = GLState::Current();
  if (state == nullptr) return false;
  ScopedTightUnpacking unpacking(int64_t{texel_size_} * width_);
  state->TexImage2D(GL_TEXTURE_2D, 0, static_cast<int>(format_), width_, height_, 0, format_,
                    type_, pixels_.get());
  return true;
}

bool MutableImageData::ProvideTextureSubImage(int first_row, int row_count) {
  if (byte_length_ == 0 || first_row < 0 || row_count < 0 || first_row > height_ ||
      row_count > height_ - first_row) {
    return false;
  }
  GLState* state = GLState::Current();
  if (state == nullptr) return false;
  const int64_t row_bytes = int64_t{texel_size_} * width_;
  ScopedTightUnpacking unpacking(row_bytes);
  state->TexSubImage2D(GL_TEXTURE_2D, 0, 0, first_row, width_, row_count, format_, type_,
                       pixels_.get() + row_bytes * first_row);
  return true;
}

ImageDataSignature MutableImageData::GetSignature() const {
  return ImageDataSignature(width_, height_, format_, type_);
}

}  // namespace kvtcore::renderer
