/*
 * Builds solid images for tests to put into an atlas and reads single pixels back out of its
 * memory. It reads the atlas's CPU image, not a GL texture.
 */
#include "Vector/base/atlas_test_util.h"

#include "Vector/base/mutable_image_data.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"

#include <string>

namespace kvt_atlas_test {

std::shared_ptr<const platform::coregraphics::Image> SolidImage(int width, int height, uint8_t r,
                                                                uint8_t g, uint8_t b) {
  std::string bytes;
  // With alpha at 255, premultiplied and plain colour are the same, so r, g and b are stored
  // unchanged.
  for (int i = 0; i < width * height; ++i) bytes += std::string{char(r), char(g), char(b), '\xff'};
  return platform::coregraphics::Image::create(
      width, height, 8, 32, width * 4, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast),
      platform::foundation::Data::create(std::move(bytes)));
}

std::vector<uint8_t> Pixel(const kvtcore::vector::MutableTextureAtlas& atlas, int x, int y) {
  const int size = atlas.image()->texel_size();
  // Rows are stored one after another without gaps: in a 64-wide RGBA atlas, pixel (3, 2) starts
  // at (2 * 64 + 3) * 4 = 524. The coordinates are not range checked.
  const uint8_t* p = atlas.image()->pixels() + (static_cast<size_t>(y) * atlas.width() + x) * size;
  return std::vector<uint8_t>(p, p + size);
}

}  // namespace kvt_atlas_test
