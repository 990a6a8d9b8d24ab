#pragma once

// Drawing into caller-owned pixel memory. A context has 8 bits per component in one of these
// layouts: device grey without alpha (1 byte per pixel), device RGB with premultiplied or
// skipped alpha, first or last (4 bytes), or alpha only without a colour space (1 byte).
//
// drawImage converts any image of 8 bits per component (grey, RGB or indexed colour, with or
// without alpha in any position, or alpha only; default byte order) into the context's layout,
// scaled to the whole context with the nearest pixel. The copy blend mode replaces the
// destination; the normal mode draws the image over it. Colour becomes grey as
// (77 r + 150 g + 29 b + 128) / 256; a layout without alpha takes the colour premultiplied
// (as if over black).
//
// Thread safety: a context belongs to one thread at a time.

#include "platform/coregraphics/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::coregraphics {

enum class BlendMode { kNormal, kCopy };

class BitmapContext {
  struct Private {};

 public:
  // Null for another layout, a row shorter than its pixels or sides outside 1 to
  // Image::kMaxSide. `data` must hold `height` rows of `bytes_per_row` and outlive the context.
  static std::unique_ptr<BitmapContext> create(void* data, int width, int height,
                                               int bits_per_component, size_t bytes_per_row,
                                               std::shared_ptr<const ColorSpace> color_space,
                                               BitmapInfo bitmap_info);

  BitmapContext(Private, uint8_t* data, int width, int height, size_t bytes_per_row,
                std::shared_ptr<const ColorSpace> color_space, BitmapInfo bitmap_info);

  void setBlendMode(BlendMode mode) { blend_mode_ = mode; }
  // False (nothing drawn) for an image the context cannot read.
  bool drawImage(const Image& image);

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  uint8_t* const data_;
  const int width_;
  const int height_;
  const size_t bytes_per_row_;
  const std::shared_ptr<const ColorSpace> color_space_;
  const BitmapInfo bitmap_info_;
  BlendMode blend_mode_ = BlendMode::kNormal;
};

}  // namespace platform::coregraphics
