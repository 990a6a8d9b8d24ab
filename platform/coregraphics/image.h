#pragma once

// Bitmap images: a grid of pixels with its layout (bits per component and per pixel, bytes
// per row, colour space, alpha and byte order) over immutable bytes, the image's data
// provider. An image always holds together: create() refuses a layout whose rows do not fit
// in the bytes, so a reader that walks `height` rows of `bytesPerRow()` (the last one only as
// far as its pixels go) never reads past the data.
//
// Thread safety: immutable; safe to share between threads.

#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/geometry.h"
#include "platform/foundation/data.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::coregraphics {

// Where the alpha channel of a pixel is, and what it means.
enum class ImageAlphaInfo : uint32_t {
  kNone = 0,
  kPremultipliedLast = 1,
  kPremultipliedFirst = 2,
  kLast = 3,
  kFirst = 4,
  kNoneSkipLast = 5,   // an unused component after the colour
  kNoneSkipFirst = 6,  // an unused component before the colour
  kOnly = 7,           // alpha without colour (no colour space)
};

// Alpha info in the low bits, byte order above.
using BitmapInfo = uint32_t;
inline constexpr BitmapInfo kBitmapAlphaInfoMask = 0x1F;
inline constexpr BitmapInfo kBitmapByteOrderMask = 0x7000;
inline constexpr BitmapInfo kBitmapByteOrderDefault = 0;
inline constexpr BitmapInfo kBitmapByteOrder16Little = 1 << 12;
inline constexpr BitmapInfo kBitmapByteOrder32Little = 2 << 12;
inline constexpr BitmapInfo kBitmapByteOrder16Big = 3 << 12;
inline constexpr BitmapInfo kBitmapByteOrder32Big = 4 << 12;

inline constexpr BitmapInfo BitmapInfoWithAlpha(ImageAlphaInfo alpha) {
  return static_cast<BitmapInfo>(alpha);
}

class Image {
  struct Private {};

 public:
  // Larger sides are refused, whatever the memory would allow.
  static constexpr int kMaxSide = 1 << 16;

  // Null unless: both sides are 1 to kMaxSide; bits per component are 1, 2, 4, 8 or 16; a
  // pixel has room for its components (the space's, plus alpha or a skipped one; alpha alone
  // without a space); a row has room for its pixels; and the data holds every row.
  static std::shared_ptr<const Image> create(int width, int height, int bits_per_component,
                                             int bits_per_pixel, size_t bytes_per_row,
                                             std::shared_ptr<const ColorSpace> color_space,
                                             BitmapInfo bitmap_info,
                                             std::shared_ptr<const foundation::Data> data);

  // The pixels of `image` inside `rect` (pixels, rows from the top), as a new image of the same
  // layout over a copy of them. The rectangle is first widened to whole pixels, then clipped to
  // the image. Null when nothing is left, for pixels smaller than a byte, or when `rect` is not
  // finite.
  static std::shared_ptr<const Image> createWithImageInRect(const Image& image, Rect rect);

  Image(Private, int width, int height, int bits_per_component, int bits_per_pixel,
        size_t bytes_per_row, std::shared_ptr<const ColorSpace> color_space, BitmapInfo bitmap_info,
        std::shared_ptr<const foundation::Data> data);

  int width() const { return width_; }
  int height() const { return height_; }
  int bitsPerComponent() const { return bits_per_component_; }
  int bitsPerPixel() const { return bits_per_pixel_; }
  size_t bytesPerRow() const { return bytes_per_row_; }
  // Null for an alpha-only image (a mask).
  const std::shared_ptr<const ColorSpace>& colorSpace() const { return color_space_; }
  BitmapInfo bitmapInfo() const { return bitmap_info_; }
  ImageAlphaInfo alphaInfo() const {
    return static_cast<ImageAlphaInfo>(bitmap_info_ & kBitmapAlphaInfoMask);
  }
  // The data provider's bytes.
  const std::shared_ptr<const foundation::Data>& data() const { return data_; }

 private:
  const int width_;
  const int height_;
  const int bits_per_component_;
  const int bits_per_pixel_;
  const size_t bytes_per_row_;
  const std::shared_ptr<const ColorSpace> color_space_;
  const BitmapInfo bitmap_info_;
  const std::shared_ptr<const foundation::Data> data_;
};

}  // namespace platform::coregraphics
