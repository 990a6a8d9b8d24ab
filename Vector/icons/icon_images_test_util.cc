/*
 * Builds small bitmaps in memory from a per-pixel function and reads single pixels back, so that
 * tests can compare exact channel values. The solid and label images both go through MakeImage,
 * which fixes the layout at four bytes a pixel with no row padding. At relies on the same four
 * bytes a pixel but takes the row stride from the image.
 */
#include "Vector/icons/icon_images_test_util.h"

#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/uikit/image.h"

#include <string>

namespace kvt_icon_test_images {

std::shared_ptr<platform::uikit::Image>
MakeImage(int width, int height, const std::function<Pixel(int, int)>& pixel, double scale) {
  namespace cg = platform::coregraphics;
  std::string bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c : pixel(x, y)) bytes.push_back(static_cast<char>(c));
    }
  }
  auto image = cg::Image::create(width, height, 8, 32, static_cast<size_t>(width) * 4,
                                 cg::ColorSpace::deviceRGB(),
                                 cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
                                 platform::foundation::Data::create(std::move(bytes)));
  return platform::uikit::Image::imageWithCGImage(std::move(image), scale,
                                                  platform::uikit::ImageOrientation::kUp);
}

std::shared_ptr<platform::uikit::Image> Solid(int width, int height, Pixel pixel) {
  return MakeImage(width, height, [pixel](int, int) { return pixel; });
}

Pixel At(const std::shared_ptr<platform::uikit::Image>& image, int x, int y) {
  const auto& cg_image = *image->CGImage();
  const uint8_t* p = cg_image.data()->bytes() + y * cg_image.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

std::shared_ptr<platform::uikit::Image> LabelBackground() {
  return MakeImage(16, 16, [](int x, int y) -> Pixel {
    const bool border_x = x == 0 || x == 15, border_y = y == 0 || y == 15;
    if (border_x && border_y) return {0, 0, 0, 0};
    if (border_x || border_y) {
      // The position runs along x on the top and bottom edges and along y on the left and right.
      // So (5, 0) stays clear, because the top edge marks 6 to 9, while (5, 15) is black, because
      // the bottom edge marks 4 to 11.
      const int along = border_y ? x : y;
      const bool stretch = y == 0 || x == 0;
      const bool marked = stretch ? along >= 6 && along <= 9 : along >= 4 && along <= 11;
      return marked ? Pixel{0, 0, 0, 255} : Pixel{0, 0, 0, 0};
    }
    if (x == 1 || x == 14 || y == 1 || y == 14) return {20, 40, 90, 255};
    return {200, 220, 250, 255};
  });
}

}  // namespace kvt_icon_test_images
