/*
 * Creates Metal textures and copies pixels in and out of them, checking each region against the
 * level it touches. The public constructors meet in the one taking a descriptor, which leaves the
 * object empty when there is no device or the device refuses. Whole-level calls work out the
 * level's size and hand over to the region calls, so both kinds share the bounds test in
 * RegionInLevel. BytesPerPixelForFormat supplies the pixel size for the length check, the tight
 * rows of a read and the byte total.
 */
#include "renderer/metal/metal_texture.h"

#include "base/report_error.h"
#include "platform/foundation/data.h"
#include "platform/metal/device.h"
#include "platform/metal/texture.h"

#include <algorithm>
#include <limits>

namespace kvtcore::renderer {
namespace {

using platform::metal::PixelFormat;
using platform::metal::TextureDescriptor;
using platform::metal::TextureType;

std::shared_ptr<platform::metal::Texture>
MakeTexture(const std::shared_ptr<platform::metal::Device>& device,
            const TextureDescriptor& descriptor, const std::string& label) {
  if (device == nullptr) return nullptr;
  std::shared_ptr<platform::metal::Texture> texture = device->newTextureWithDescriptor(descriptor);
  if (texture != nullptr) texture->setLabel(label);
  return texture;
}

TextureDescriptor Descriptor(PixelFormat format, int width, int height, int array_length,
                             bool mipmapped) {
  // Negative sizes become 0, which the device refuses.
  TextureDescriptor descriptor =
      TextureDescriptor::texture2DDescriptor(format, static_cast<uint64_t>(std::max(width, 0)),
                                             static_cast<uint64_t>(std::max(height, 0)), mipmapped);
  // Lengths of 1 or less keep the plain 2D type, which is why the constructor without an array
  // length passes 1.
  if (array_length > 1) {
    descriptor.textureType = TextureType::k2DArray;
    descriptor.arrayLength = static_cast<uint64_t>(array_length);
  }
  return descriptor;
}

// Whether (x, y, width, height) lies in the level; reported when not.
bool RegionInLevel(const platform::metal::Texture& texture, int x, int y, int width, int height,
                   int mipmap_level, const char* function) {
  // Signs are tested before the casts: a level of -1 cast to uint64_t would become a huge number,
  // and a negative x would wrap in the sums below. The level must exist before its size is asked
  // for.
  if (x >= 0 && y >= 0 && width > 0 && height > 0 && mipmap_level >= 0 &&
      static_cast<uint64_t>(mipmap_level) < texture.mipmapLevelCount()) {
    const uint64_t level_width = texture.levelWidth(static_cast<uint64_t>(mipmap_level));
    const uint64_t level_height = texture.levelHeight(static_cast<uint64_t>(mipmap_level));
    // Sums are made in 64 bits, since x + width could overflow an int. A region may touch the
    // level's edge: in a level 64 wide, x 48 with width 16 gives 64 and passes, while width 17
    // gives 65 and is refused.
    if (static_cast<uint64_t>(x) + static_cast<uint64_t>(width) <= level_width &&
        static_cast<uint64_t>(y) + static_cast<uint64_t>(height) <= level_height) {
      return true;
    }
  }
  KVTCReportErrorInternal(false, function, __FILE__, __LINE__, nullptr,
                          "Region (%d, %d, %d x %d) of level %d is outside texture \"%s\"", x, y,
                          width, height, mipmap_level, texture.label().c_str());
  return false;
}

}  // namespace

MetalTexture::MetalTexture(std::shared_ptr<platform::metal::Device> device, PixelFormat format,
                           int width, int height, bool mipmapped, const std::string& label)
    : MetalTexture(std::move(device), format, width, height, 1, mipmapped, label) {}

MetalTexture::MetalTexture(std::shared_ptr<platform::metal::Device> device, PixelFormat format,
                           int width, int height, int array_length, bool mipmapped,
                           const std::string& label)
    : MetalTexture(std::move(device), Descriptor(format, width, height, array_length, mipmapped),
                   label) {}

// MakeTexture reads device_, as the parameter has been moved from by then. This relies on device_
// being declared before texture_ in the class, because members are initialized in declaration
// order.
MetalTexture::MetalTexture(std::shared_ptr<platform::metal::Device> device,
                           const TextureDescriptor& descriptor, const std::string& label)
    : device_(std::move(device)), texture_(MakeTexture(device_, descriptor, label)) {}

MetalTexture::MetalTexture(std::shared_ptr<platform::metal::Device> device,
                           std::shared_ptr<platform::metal::Texture> texture)
    : device_(std::move(device)), texture_(std::move(texture)) {}

MetalTexture::~MetalTexture() = default;

// Both objects share one Metal texture afterwards, and `other` keeps its own references. The
// previous texture is released here unless something else still holds it.
void MetalTexture::ReplaceMetalTexture(const MetalTexture& other) {
  device_ = other.device_;
  texture_ = other.texture_;
}

void MetalTexture::ReplaceImage(const std::shared_ptr<const platform::foundation::Data>& data,
                                int slice, int mipmap_level) {
  if (texture_ == nullptr || data == nullptr) return;
  // The clamp only serves the size query; ReplaceImageRegion gets the level as passed and refuses
  // a negative one.
  const uint64_t level = static_cast<uint64_t>(std::max(mipmap_level, 0));
  const uint64_t width = texture_->levelWidth(level), height = texture_->levelHeight(level);
  // Rows are taken as length / height bytes apart; data shorter than a level would be read
  // past its end.
  const uint64_t level_bytes =
      width * static_cast<uint64_t>(BytesPerPixelForFormat(texture_->pixelFormat())) * height;
  if (data->length() < level_bytes) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "%zu bytes of image data are too few for a %llu x %llu level of "
                            "texture \"%s\" (%llu bytes)",
                            data->length(), static_cast<unsigned long long>(width),
                            static_cast<unsigned long long>(height), texture_->label().c_str(),
                            static_cast<unsigned long long>(level_bytes));
    return;
  }
  // Rows may be padded: 20480 bytes for a level 64 high give rows of 320 bytes, even where 256
  // would hold the pixels. The division drops a remainder, so 16400 bytes give rows of 256 and the
  // last 16 bytes belong to no row.
  const uint64_t bytes_per_row = data->length() / height;
  // ReplaceImageRegion takes the row length as an int, so a longer one is refused before the cast
  // could change its value.
  if (bytes_per_row > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Rows of %llu bytes are too long for texture \"%s\"",
                            static_cast<unsigned long long>(bytes_per_row),
                            texture_->label().c_str());
    return;
  }
  ReplaceImageRegion(data, 0, 0, static_cast<int>(width), static_cast<int>(height),
                     static_cast<int>(bytes_per_row), slice, mipmap_level);
}

void MetalTexture::ReplaceImageRegion(const std::shared_ptr<const platform::foundation::Data>& data,
                                      int x, int y, int width, int height, int bytes_per_row,
                                      int slice, int mipmap_level) {
  if (texture_ == nullptr || data == nullptr) return;
  if (!RegionInLevel(*texture_, x, y, width, height, mipmap_level, __func__)) return;
  // Dividing the length avoids a product of row length and height that could overflow an int. 1000
  // bytes in rows of 256 hold 3 full rows, so a height of 4 is refused. The zero test comes first
  // because it also guards the division.
  if (bytes_per_row <= 0 || slice < 0 ||
      data->length() / static_cast<uint64_t>(bytes_per_row) < static_cast<uint64_t>(height)) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "%zu bytes of image data are too few for %d rows of %d bytes of "
                            "texture \"%s\"",
                            data->length(), height, bytes_per_row, texture_->label().c_str());
    return;
  }
  const auto region =
      platform::metal::Region::Make2D(static_cast<uint64_t>(x), static_cast<uint64_t>(y),
                                      static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  texture_->replaceRegion(region, static_cast<uint64_t>(mipmap_level), static_cast<uint64_t>(slice),
                          data->bytes(), data->length(), static_cast<uint64_t>(bytes_per_row),
                          static_cast<uint64_t>(bytes_per_row) * texture_->height());
}

std::shared_ptr<platform::foundation::Data> MetalTexture::GetImageData(int slice,
                                                                       int mipmap_level) const {
  if (texture_ == nullptr) return nullptr;
  // As in ReplaceImage, the clamp is for the size query alone: a negative level reaches the region
  // read unchanged and gives null.
  const uint64_t level = static_cast<uint64_t>(std::max(mipmap_level, 0));
  return GetImageDataForRegion(0, 0, static_cast<int>(texture_->levelWidth(level)),
                               static_cast<int>(texture_->levelHeight(level)), slice, mipmap_level);
}

std::shared_ptr<platform::foundation::Data>
MetalTexture::GetImageDataForRegion(int x, int y, int width, int height, int slice,
                                    int mipmap_level) const {
  if (texture_ == nullptr) return nullptr;
  if (!RegionInLevel(*texture_, x, y, width, height, mipmap_level, __func__) || slice < 0) {
    return nullptr;
  }
  const auto bytes_per_pixel =
      static_cast<uint64_t>(BytesPerPixelForFormat(texture_->pixelFormat()));
  // Rows are packed without padding: a region 16 wide at 4 bytes per pixel takes 64 bytes per row,
  // and 8 rows make a buffer of 512.
  const uint64_t bytes_per_row = static_cast<uint64_t>(width) * bytes_per_pixel;
  auto data = platform::foundation::MutableData::create();
  data->setLength(bytes_per_row * static_cast<uint64_t>(height));
  if (!texture_->getBytes(data->mutableBytes(), data->length(), bytes_per_row,
                          bytes_per_pixel * texture_->width() * texture_->height(),
                          platform::metal::Region::Make2D(
                              static_cast<uint64_t>(x), static_cast<uint64_t>(y),
                              static_cast<uint64_t>(width), static_cast<uint64_t>(height)),
                          static_cast<uint64_t>(mipmap_level), static_cast<uint64_t>(slice))) {
    return nullptr;
  }
  return data;
}

// A 4 x 4 texture with 3 levels at 4 bytes per pixel has 16 + 4 + 1 = 21 pixels, so 84 bytes per
// slice. MetalTexturePool adds this total on a return and subtracts it on reuse or eviction, so
// the result must stay the same while a texture is idle.
uint64_t MetalTexture::size_bytes() const {
  if (texture_ == nullptr) return 0;
  const uint64_t slices =
      texture_->arrayLength() * (texture_->textureType() == TextureType::kCube ? uint64_t{6} : 1);
  const auto bytes_per_pixel =
      static_cast<uint64_t>(BytesPerPixelForFormat(texture_->pixelFormat()));
  uint64_t per_slice = 0;
  for (uint64_t level = 0; level < texture_->mipmapLevelCount(); ++level) {
    per_slice += texture_->depth() * bytes_per_pixel * texture_->levelHeight(level) *
                 texture_->levelWidth(level);
  }
  return slices * per_slice;
}

int MetalTexture::BytesPerPixelForFormat(PixelFormat format) {
  // Raw enum values are matched against inclusive ranges grouped by size, so neighbours can
  // differ: 553 gives 8 and 554 gives 4. A value between ranges, such as 15, falls through to 0. A
  // format added to the enum needs its place here, because the copies and size_bytes multiply by
  // this result.
  const auto value = static_cast<uint64_t>(format);
  auto in = [value](uint64_t first, uint64_t last) { return value >= first && value <= last; };
  if (value == 1 || in(10, 14) || value == 253) return 1;
  if (value == 20 || in(22, 25) || in(30, 34) || in(40, 43)) return 2;
  if (in(53, 55) || value == 60 || in(62, 65) || in(70, 74) || in(80, 81) || in(90, 94) ||
      value == 252 || in(554, 555)) {
    return 4;
  }
  if (in(103, 105) || value == 110 || in(112, 115) || value == 260 || in(552, 553)) return 8;
  if (in(123, 125)) return 16;
  return 0;
}

}  // namespace kvtcore::renderer
