/*
 * Checks image contexts by drawing into them and reading back single pixels, and by asking for
 * sizes and scales at and beyond the limits. The expected values are premultiplied RGBA bytes, so
 * a half-covered colour shows up with its channels already reduced.
 */
#include "platform/coregraphics/color.h"
#include "platform/foundation/data.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace platform::uikit {
namespace {

using coregraphics::BlendMode;
using coregraphics::InterpolationQuality;

// A 2 x 1 image: opaque red, then fully transparent.
std::shared_ptr<const coregraphics::Image> RedAndClear() {
  // Built from a list of characters because the zero bytes would end a string literal early.
  const std::string bytes = {'\xff', 0, 0, '\xff', 0, 0, 0, 0};
  return coregraphics::Image::create(
      2, 1, 8, 32, 8, coregraphics::ColorSpace::deviceRGB(),
      coregraphics::BitmapInfoWithAlpha(coregraphics::ImageAlphaInfo::kLast),
      foundation::Data::create(bytes));
}

// Coordinates are in pixels, not points, and rows are stepped by bytesPerRow since a row may be
// longer than its pixels.
std::vector<int> PixelAt(const Image& image, int x, int y) {
  const auto& cg = *image.CGImage();
  const uint8_t* p = cg.data()->bytes() + y * cg.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST_CASE("image contexts draw in points at their scale and make scaled images") {
  auto context = GraphicsImageContext::begin({4, 2}, false, 2);
  REQUIRE(context != nullptr);
  context->context().setInterpolationQuality(InterpolationQuality::kHigh);
  context->context().setBlendMode(BlendMode::kCopy);
  REQUIRE(context->context().drawImageInRect({{0, 0}, {4, 2}}, *RedAndClear()));
  // Source-in keeps the alpha drawn and replaces the colour.
  context->context().setBlendMode(BlendMode::kSourceIn);
  // Blue is multiplied by the alpha already there, so in the checks below the blue byte equals the
  // alpha byte.
  REQUIRE(context->context().fillRect(
      {{0, 0}, {4, 2}},
      *coregraphics::Color::create(coregraphics::ColorSpace::deviceRGB(), {0, 0, 1, 1})));
  auto image = context->imageFromCurrentImageContext();
  REQUIRE(image != nullptr);
  CHECK(image->scale() == 2);
  CHECK(image->CGImage()->width() == 8);
  CHECK(image->CGImage()->height() == 4);
  CHECK(image->size().width == 4);
  // The left quarter is the red pixel, the right quarter the clear one; between them the
  // bilinear ramp.
  CHECK(PixelAt(*image, 0, 0) == std::vector<int>{0, 0, 255, 255});
  CHECK(PixelAt(*image, 7, 3) == std::vector<int>{0, 0, 0, 0});
  // The centre of pixel 3 falls at 3.5 / 4 = 0.875 in the source, 0.375 of the way from the red
  // centre at 0.5 to the clear one at 1.5, so alpha is 0.625 x 255, about 159. Pixel 4 mirrors it
  // with 0.375 x 255, about 96.
  CHECK(PixelAt(*image, 3, 1) == std::vector<int>{0, 0, 159, 159});
  CHECK(PixelAt(*image, 4, 1) == std::vector<int>{0, 0, 96, 96});
}

TEST_CASE("the global alpha and the normal mode compose over what is drawn") {
  auto context = GraphicsImageContext::begin({1, 1}, false, 1);
  const auto rgb = coregraphics::ColorSpace::deviceRGB();
  context->context().fillRect({{0, 0}, {1, 1}}, *coregraphics::Color::create(rgb, {1, 1, 1, 1}));
  context->context().setAlpha(0.5);
  context->context().fillRect({{0, 0}, {1, 1}}, *coregraphics::Color::create(rgb, {0, 0, 0, 1}));
  // Black at half alpha leaves half of the white, 127.5, stored as 127; the alpha stays full
  // because the backdrop was opaque.
  CHECK(PixelAt(*context->imageFromCurrentImageContext(), 0, 0) ==
        std::vector<int>{127, 127, 127, 255});
}

TEST_CASE("image contexts refuse sides outside 1 to the limit and bad scales") {
  CHECK(GraphicsImageContext::begin({0, 10}, false, 1) == nullptr);
  CHECK(GraphicsImageContext::begin({GraphicsImageContext::kMaxSide + 1.0, 1}, false, 1) ==
        nullptr);
  // 8192 points at scale 2 make exactly 16384 pixels, which is still allowed: the limit applies to
  // pixels, not points.
  CHECK(GraphicsImageContext::begin({GraphicsImageContext::kMaxSide / 2.0, 1}, false, 2) !=
        nullptr);
  CHECK(GraphicsImageContext::begin({1, 1}, false, -1) == nullptr);
  // Opaque contexts have no alpha to keep.
  auto opaque = GraphicsImageContext::begin({1, 1}, true, 1);
  REQUIRE(opaque != nullptr);
  CHECK(opaque->imageFromCurrentImageContext()->CGImage()->alphaInfo() ==
        coregraphics::ImageAlphaInfo::kNoneSkipLast);
}

}  // namespace
}  // namespace platform::uikit
