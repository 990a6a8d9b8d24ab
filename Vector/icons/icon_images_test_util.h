#pragma once

// Small images for the icon tests: premultiplied RGBA pixels given by a function, solid blocks
// and a bordered nine-patch label background whose middle stretches and holds the content.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

namespace kvt_icon_test_images {

using Pixel = std::array<int, 4>;  // premultiplied r, g, b, a

std::shared_ptr<platform::uikit::Image>
MakeImage(int width, int height, const std::function<Pixel(int, int)>& pixel, double scale = 1);
std::shared_ptr<platform::uikit::Image> Solid(int width, int height, Pixel pixel);
// The pixel at (x, y) of an image made here (or any premultiplied RGBA image).
Pixel At(const std::shared_ptr<platform::uikit::Image>& image, int x, int y);
// 16 x 16 with its marker border: a light box with a dark edge; rows and columns 6 to 9 of
// the border's coordinates stretch, 4 to 11 hold the content.
std::shared_ptr<platform::uikit::Image> LabelBackground();

}  // namespace kvt_icon_test_images
