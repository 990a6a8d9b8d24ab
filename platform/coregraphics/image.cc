#include "platform/coregraphics/image.h"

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
  if (alpha > ImageAlphaInfo::kOnly) return nullptr;
  int components = 0;
  if (color_space == nullptr) {
    if (alpha != ImageAlphaInfo::kOnly) return nullptr;
    components = 1;
  } else {
    if (alpha == ImageAlphaInfo::kOnly) return nullptr;
    components = color_space->numberOfComponents() + (alpha == ImageAlphaInfo::kNone ? 0 : 1);
  }
  if (bits_per_pixel < components * bits_per_component || bits_per_pixel > 128) return nullptr;
  // Sides are at most 2^16 and pixels at most 128 bits: these products fit in 64 bits.
  const uint64_t row_bytes_used = (static_cast<uint64_t>(width) * bits_per_pixel + 7) / 8;
  if (bytes_per_row < row_bytes_used) return nullptr;
  if (bytes_per_row > (uint64_t{1} << 40)) return nullptr;
  const uint64_t needed = static_cast<uint64_t>(bytes_per_row) * (height - 1) + row_bytes_used;
  if (data->length() < needed) return nullptr;
  return std::make_shared<Image>(Private{}, width, height, bits_per_component, bits_per_pixel,
                                 bytes_per_row, std::move(color_space), bitmap_info,
                                 std::move(data));
}

}  // namespace platform::coregraphics
