/*
 * Admits only images whose layout fits their bytes, and cuts rectangles out of existing ones. The
 * checks in create() build on each other: side, depth and stride limits come before the size
 * products so that those cannot overflow. Cropping copies the chosen pixels into tightly packed
 * rows and passes them through create() again, so a cropped image obeys the same rules.
 */
#include "platform/coregraphics/image.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace platform::coregraphics {

Image::Image(Private, int width, int height, int bits_per_component, int bits_per_pixel,
             size_t bytes_per_row, std::shared_ptr<const ColorSpace> color_space,
             BitmapInfo bitmap_info, std::shared_ptr<const foundation::Data> data)
    : width_(width), height_(height), bits_per_component_(bits_per_component),
      bits_per_pixel_(bits_per_pixel), bytes_per_row_(bytes_per_row),
      color_space_(std::move(color_space)), bitmap_info_(bitmap_info), data_(std::move(data)) {}

std::shared_ptr<const Image> Image::create(int width, int height, int bits_per_component,
                                           int bits_per_pixel, size_t bytes_per_row,
                                           std::shared_ptr<const ColorSpace> color_space,
                                           BitmapInfo bitmap_info,
                                           std::shared_ptr<const foundation::Data> data) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || data == nullptr) {
    return nullptr;
  }
  switch (bits_per_component) {
  case 1:
  case 2:
  case 4:
  case 8:
  case 16:
    break;
  default:
    return nullptr;
  }
  const auto alpha = static_cast<ImageAlphaInfo>(bitmap_info & kBitmapAlphaInfoMask);
  // The mask leaves values up to 31, but those above 7 name no alpha layout.
  if (alpha > ImageAlphaInfo::kOnly) return nullptr;
  int components = 0;
  // A missing colour space and alpha-only pixels have to come together; either without the other
  // is refused.
  if (color_space == nullptr) {
    if (alpha != ImageAlphaInfo::kOnly) return nullptr;
    components = 1;
  } else {
    if (alpha == ImageAlphaInfo::kOnly) return nullptr;
    // A skipped component takes up room just like alpha, so RGB with kNoneSkipLast counts 4 and
    // needs at least 32 bits per pixel at 8 bits each.
    components = color_space->numberOfComponents() + (alpha == ImageAlphaInfo::kNone ? 0 : 1);
  }
  if (bits_per_pixel < components * bits_per_component || bits_per_pixel > 128) return nullptr;
  // Sides are at most 2^16 and pixels at most 128 bits: these products fit in 64 bits.
  const uint64_t row_bytes_used = (static_cast<uint64_t>(width) * bits_per_pixel + 7) / 8;
  if (bytes_per_row < row_bytes_used) return nullptr;
  // Bounds the product below: at most 2^40 bytes per row times fewer than 2^16 rows stays under
  // 2^56.
  if (bytes_per_row > (uint64_t{1} << 40)) return nullptr;
  // The last row needs no padding. A 3 by 2 image of 24-bit pixels with a 12-byte stride uses 9
  // bytes per row, so 12 + 9 = 21 bytes are enough.
  const uint64_t needed = static_cast<uint64_t>(bytes_per_row) * (height - 1) + row_bytes_used;
  if (data->length() < needed) return nullptr;
  return std::make_shared<Image>(Private{}, width, height, bits_per_component, bits_per_pixel,
                                 bytes_per_row, std::move(color_space), bitmap_info,
                                 std::move(data));
}

std::shared_ptr<const Image> Image::createWithImageInRect(const Image& image, Rect rect) {
  if (image.bitsPerPixel() % 8 != 0) return nullptr;
  const double left = rect.origin.x, top = rect.origin.y;
  const double right = left + rect.size.width, bottom = top + rect.size.height;
  // Tests the sums too, since two finite values can add up to infinity. A NaN would pass through
  // the clamp and have no valid conversion to int.
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
      !std::isfinite(bottom)) {
    return nullptr;
  }
  const auto clip = [](double v, int side) {
    // Clamps while still a double, because converting a value outside the range of int is
    // undefined.
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(side)));
  };
  // Taking the smaller edge first lets a negative size work: x 10 with width -4 covers 6 to 10.
  // Floor and ceil then widen, so edges 1.2 and 3.2 give columns 1 to 4, the end excluded.
  const int x0 = clip(std::floor(std::min(left, right)), image.width());
  const int x1 = clip(std::ceil(std::max(left, right)), image.width());
  const int y0 = clip(std::floor(std::min(top, bottom)), image.height());
  const int y1 = clip(std::ceil(std::max(top, bottom)), image.height());
  if (x1 <= x0 || y1 <= y0) return nullptr;
  const size_t pixel_bytes = static_cast<size_t>(image.bitsPerPixel()) / 8;
  // The copy's stride is exactly its pixels, so the source's row padding is not carried over.
  const size_t row_bytes = pixel_bytes * static_cast<size_t>(x1 - x0);
  std::string bytes;
  bytes.reserve(row_bytes * static_cast<size_t>(y1 - y0));
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = image.data()->bytes() + static_cast<size_t>(y) * image.bytesPerRow() +
                         static_cast<size_t>(x0) * pixel_bytes;
    bytes.append(reinterpret_cast<const char*>(row), row_bytes);
  }
  return create(x1 - x0, y1 - y0, image.bitsPerComponent(), image.bitsPerPixel(), row_bytes,
                image.colorSpace(), image.bitmapInfo(), foundation::Data::create(std::move(bytes)));
}

}  // namespace platform::coregraphics
