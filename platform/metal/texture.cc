/*
 * Works out mipmap sizes and guards CPU access to a texture's pixels. Writes and reads take the
 * same path: checkAccess validates the region, the level, the slice and the caller's memory, and
 * only then does writeRegion or readRegion move pixels, so those two can rely on a non-empty
 * region that fits.
 */
#include "platform/metal/texture.h"

#include "platform/metal/live_resources.h"
#include "platform/metal/pixel_format.h"
#include "platform/oslog/system_log.h"

#include <algorithm>
#include <string>

namespace platform::metal {

TextureDescriptor TextureDescriptor::texture2DDescriptor(PixelFormat format, uint64_t width,
                                                         uint64_t height, bool mipmapped) {
  TextureDescriptor descriptor;
  descriptor.pixelFormat = format;
  descriptor.width = width;
  descriptor.height = height;
  descriptor.mipmapLevelCount = mipmapped ? FullMipmapLevelCount(width, height) : 1;
  return descriptor;
}

// Halves the larger side, rounding down, until it reaches 1: 256 x 100 gives 9 levels, 5 x 3 gives
// 3 (5, 2, 1). A size of 0 still gives one level.
uint64_t TextureDescriptor::FullMipmapLevelCount(uint64_t width, uint64_t height) {
  uint64_t side = std::max(width, height);
  uint64_t levels = 1;
  while (side > 1) {
    side >>= 1;
    ++levels;
  }
  return levels;
}

Texture::Texture(std::shared_ptr<Device> device, const TextureDescriptor& descriptor,
                 uint32_t bytes_per_pixel)
    : device_(std::move(device)), descriptor_(descriptor), bytes_per_pixel_(bytes_per_pixel) {
  internal::CountTexture(1);
}

Texture::~Texture() {
  internal::CountTexture(-1);
}

// A side never drops below 1: a width of 100 is 12 at level 3 and 1 from level 6 on. Shifting a
// 64-bit value by 64 or more is undefined, hence the separate answer for such levels.
uint64_t Texture::levelWidth(uint64_t level) const {
  return level >= 64 ? 1 : std::max<uint64_t>(1, descriptor_.width >> level);
}

uint64_t Texture::levelHeight(uint64_t level) const {
  return level >= 64 ? 1 : std::max<uint64_t>(1, descriptor_.height >> level);
}

bool Texture::checkAccess(const char* what, const Region& region, uint64_t level, uint64_t slice,
                          uint64_t length, uint64_t bytes_per_row) const {
  auto refuse = [&](const std::string& why) {
    oslog::Log(oslog::Level::kError,
               std::string("Metal texture \"") + label() + "\": " + what + " refused: " + why);
    return false;
  };
  if (descriptor_.storageMode == StorageMode::kMemoryless) {
    return refuse("memoryless textures hold no CPU-visible pixels");
  }
  if (const PixelFormatInfo* info = FindPixelFormatInfo(pixelFormat());
      info == nullptr || !info->color) {
    return refuse("depth and stencil pixels are not CPU-visible");
  }
  if (level >= descriptor_.mipmapLevelCount)
    return refuse("no mipmap level " + std::to_string(level));
  if (slice >= descriptor_.arrayLength) return refuse("no slice " + std::to_string(slice));
  if (region.origin.z != 0 || region.size.depth != 1) return refuse("regions are one image deep");
  const uint64_t width = levelWidth(level), height = levelHeight(level);
  // Subtracting from the level's size avoids the overflow that origin plus size could have; the
  // first test keeps the subtraction from wrapping. At a width of 100, x = 90 with 20 pixels is
  // refused because only 10 remain.
  if (region.origin.x > width || region.size.width > width - region.origin.x ||
      region.origin.y > height || region.size.height > height - region.origin.y) {
    return refuse("region (" + std::to_string(region.origin.x) + ", " +
                  std::to_string(region.origin.y) + ", " + std::to_string(region.size.width) +
                  " x " + std::to_string(region.size.height) + ") outside the level's " +
                  std::to_string(width) + " x " + std::to_string(height));
  }
  // An empty region needs no memory, but its level, slice and origin have been checked by now.
  // Returning here also keeps the height minus 1 below from wrapping.
  if (region.size.width == 0 || region.size.height == 0) return true;
  // Both factors are at most the largest side times 8: no overflow.
  const uint64_t row_bytes = region.size.width * bytes_per_pixel_;
  if (bytes_per_row < row_bytes) {
    return refuse("rows of " + std::to_string(bytes_per_row) + " bytes are shorter than " +
                  std::to_string(row_bytes));
  }
  // The last row needs only its pixels, not the full stride: 4 rows of 40 bytes, 64 bytes apart,
  // need 3 * 64 + 40 = 232 bytes. The stride comes from the caller and can be huge, so an overflow
  // counts as too little memory.
  uint64_t needed = 0;
  if (__builtin_mul_overflow(bytes_per_row, region.size.height - 1, &needed) ||
      __builtin_add_overflow(needed, row_bytes, &needed) || length < needed) {
    return refuse(std::to_string(length) + " bytes are too few for " +
                  std::to_string(region.size.height) + " rows " + std::to_string(bytes_per_row) +
                  " bytes apart");
  }
  return true;
}

bool Texture::replaceRegion(const Region& region, uint64_t level, uint64_t slice, const void* bytes,
                            uint64_t length, uint64_t bytes_per_row, uint64_t bytes_per_image) {
  // A null pointer is treated as no memory at all, so a non-empty region fails the length check
  // and an empty one still succeeds.
  if (bytes == nullptr && length != 0) length = 0;
  if (!checkAccess("write", region, level, slice, length, bytes_per_row)) return false;
  if (region.size.width == 0 || region.size.height == 0) return true;
  writeRegion(region, level, slice, static_cast<const uint8_t*>(bytes), bytes_per_row);
  return true;
}

bool Texture::getBytes(void* bytes, uint64_t length, uint64_t bytes_per_row,
                       uint64_t bytes_per_image, const Region& region, uint64_t level,
                       uint64_t slice) const {
  if (bytes == nullptr && length != 0) length = 0;
  if (!checkAccess("read", region, level, slice, length, bytes_per_row)) return false;
  // checkAccess also accepts empty regions, where the pointer may be null; leaving here keeps it
  // from readRegion.
  if (region.size.width == 0 || region.size.height == 0) return true;
  readRegion(region, level, slice, static_cast<uint8_t*>(bytes), bytes_per_row);
  return true;
}

}  // namespace platform::metal
