#include "platform/coregraphics/bitmap_context.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace platform::coregraphics {
namespace {

std::shared_ptr<const Image> OnePixel(std::vector<uint8_t> bytes, int bits_per_pixel,
                                      std::shared_ptr<const ColorSpace> space,
                                      ImageAlphaInfo alpha) {
  return Image::create(1, 1, 8, bits_per_pixel, bytes.size(), std::move(space),
                       BitmapInfoWithAlpha(alpha),
                       foundation::Data::create(std::string(bytes.begin(), bytes.end())));
}

TEST_CASE("images are drawn into premultiplied RGBA with alpha last") {
  const auto rgb = ColorSpace::deviceRGB();
  const auto grey = ColorSpace::deviceGray();
  struct Case {
    const char* name;
    std::shared_ptr<const Image> image;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"straight alpha last",
       OnePixel({200, 100, 50, 128}, 32, rgb, ImageAlphaInfo::kLast),
       {100, 50, 25, 128}},
      {"straight alpha first",
       OnePixel({128, 200, 100, 50}, 32, rgb, ImageAlphaInfo::kFirst),
       {100, 50, 25, 128}},
      {"premultiplied first",
       OnePixel({128, 100, 50, 25}, 32, rgb, ImageAlphaInfo::kPremultipliedFirst),
       {100, 50, 25, 128}},
      {"skipped alpha is opaque",
       OnePixel({9, 1, 2, 3}, 32, rgb, ImageAlphaInfo::kNoneSkipFirst),
       {1, 2, 3, 255}},
      {"RGB", OnePixel({1, 2, 3}, 24, rgb, ImageAlphaInfo::kNone), {1, 2, 3, 255}},
      {"grey with alpha",
       OnePixel({200, 128}, 16, grey, ImageAlphaInfo::kLast),
       {100, 100, 100, 128}},
      {"indexed over RGB",
       OnePixel({1}, 8, ColorSpace::indexed(rgb, 1, {0, 0, 0, 10, 20, 30}), ImageAlphaInfo::kNone),
       {10, 20, 30, 255}},
      {"an index past the table reads its last entry",
       OnePixel({7}, 8, ColorSpace::indexed(grey, 1, {0, 40}), ImageAlphaInfo::kNone),
       {40, 40, 40, 255}},
      {"alpha only", OnePixel({77}, 8, nullptr, ImageAlphaInfo::kOnly), {0, 0, 0, 77}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    REQUIRE(c.image != nullptr);
    std::vector<uint8_t> out(4, 0xEE);
    auto context = BitmapContext::create(out.data(), 1, 1, 8, 4, rgb,
                                         BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast));
    REQUIRE(context != nullptr);
    context->setBlendMode(BlendMode::kCopy);
    REQUIRE(context->drawImage(*c.image));
    CHECK(out == c.expected);
  }
}

TEST_CASE("a grey context takes the luminance of colour") {
  auto image = Image::create(2, 1, 8, 24, 6, ColorSpace::deviceRGB(), 0,
                             foundation::Data::create(std::string("\xFF\x00\x00\x00\x00\xFF", 6)));
  REQUIRE(image != nullptr);
  std::vector<uint8_t> out(2);
  auto context = BitmapContext::create(out.data(), 2, 1, 8, 2, ColorSpace::deviceGray(), 0);
  REQUIRE(context != nullptr);
  context->setBlendMode(BlendMode::kCopy);
  REQUIRE(context->drawImage(*image));
  CHECK(out == std::vector<uint8_t>{77, 29});
}

TEST_CASE("unsupported contexts and images are refused") {
  std::vector<uint8_t> memory(64);
  const auto rgb = ColorSpace::deviceRGB();
  const BitmapInfo premultiplied = BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast);
  CHECK(BitmapContext::create(memory.data(), 2, 2, 16, 16, rgb, premultiplied) == nullptr);
  CHECK(BitmapContext::create(memory.data(), 2, 2, 8, 8, ColorSpace::deviceCMYK(), 0) == nullptr);
  CHECK(BitmapContext::create(memory.data(), 2, 2, 8, 8, rgb,
                              BitmapInfoWithAlpha(ImageAlphaInfo::kLast)) == nullptr);
  CHECK(BitmapContext::create(memory.data(), 4, 2, 8, 8, rgb, premultiplied) == nullptr);

  auto context = BitmapContext::create(memory.data(), 2, 2, 8, 8, rgb, premultiplied);
  REQUIRE(context != nullptr);
  auto wide = Image::create(1, 1, 16, 64, 8, rgb, BitmapInfoWithAlpha(ImageAlphaInfo::kLast),
                            foundation::Data::create(std::string(8, '\0')));
  auto little = Image::create(1, 1, 8, 32, 4, rgb,
                              BitmapInfoWithAlpha(ImageAlphaInfo::kLast) | kBitmapByteOrder32Little,
                              foundation::Data::create(std::string(4, '\0')));
  REQUIRE(wide != nullptr);
  REQUIRE(little != nullptr);
  CHECK_FALSE(context->drawImage(*wide));
  CHECK_FALSE(context->drawImage(*little));
}

}  // namespace
}  // namespace platform::coregraphics
