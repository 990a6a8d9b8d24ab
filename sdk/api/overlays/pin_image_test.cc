/*
 * Renders map pins through KVTPinImage and checks them by reading pixels straight out of the
 * resulting bitmaps. Cases that draw a pin first hold a KitImages, which points resource lookup at
 * the core bundle for as long as it lives, then set up options and call pinImageWithOptions.
 * Results are judged by sampling points on the border, background and glyph, or by comparing whole
 * bitmaps. The last case wraps an existing image and needs no bundle.
 */
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/uikit/color.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "sdk/api/overlays/KVTPinImage.h"
#include "sdk/api/overlays/recording_map_for_test.h"

#include <doctest/doctest.h>

#include <array>
#include <filesystem>
#include <string>

namespace kvt_pin_image_test {

using Pixel = std::array<int, 4>;

// Declare one at the top of a case, before the first KVTPinImage call, so that the border and
// glyph images can be found while the case runs.
struct KitImages {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
};

// Premultiplied RGBA at a point of the image (points, at the image's scale).
Pixel PixelAt(const platform::uikit::Image& image, double x, double y) {
  const auto& cg = *image.CGImage();
  // Points become pixels by truncation: x 0.5 is column 1 at scale 2 and column 0 at scale 1.
  // Nothing is clamped, so the point must lie inside the image.
  const int px = static_cast<int>(x * image.scale()), py = static_cast<int>(y * image.scale());
  const uint8_t* p = cg.data()->bytes() + py * cg.bytesPerRow() + px * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Whole rows are taken, padding included, so a comparison makes sense between images of equal size
// and row length.
std::string Bytes(const platform::uikit::Image& image) {
  const auto& cg = *image.CGImage();
  return std::string(reinterpret_cast<const char*>(cg.data()->bytes()),
                     cg.bytesPerRow() * static_cast<size_t>(cg.height()));
}

TEST_CASE("a default pin is the border's size with the default glyph in its head") {
  KitImages kit;
  auto pin = KVTPinImage::pinImageWithOptions(nullptr);
  REQUIRE(pin != nullptr);
  REQUIRE(KVTPinImage::pinBorder() != nullptr);
  CHECK(pin->size() == KVTPinImage::pinBorder()->size());
  // The glyph's centre shows the glyph, not the background.
  const double glyph_x = pin->size().width / 2;
  const Pixel glyph = PixelAt(*pin, glyph_x, 8 + KVTPinImage::pinGlyph()->size().height / 2);
  // The glyph box starts 8 points down; y 24 lies below the glyph, on the plain background of the
  // head.
  const Pixel background = PixelAt(*pin, glyph_x, 24);
  CHECK(glyph[3] == 255);
  CHECK(background[3] == 255);
  CHECK(glyph != background);
}

TEST_CASE("pin colours replace the colours of border, background and glyph") {
  KitImages kit;
  auto options = KVTPinImageOptions::init();
  options->setBackgroundColor(platform::uikit::Color::colorWithRed(0, 0, 1, 1));
  options->setBorderColor(platform::uikit::Color::colorWithRed(0, 1, 0, 1));
  options->setGlyph(
      KVTPinImageGlyph::initWithGlyphColor(platform::uikit::Color::colorWithRed(1, 0, 0, 1)));
  auto pin = KVTPinImage::pinImageWithOptions(options);
  REQUIRE(pin != nullptr);
  const double mid = pin->size().width / 2;
  CHECK(PixelAt(*pin, mid, 24) == Pixel{0, 0, 255, 255});  // background
  CHECK(PixelAt(*pin, 0.5, 14) == Pixel{0, 255, 0, 255});  // border
  CHECK(PixelAt(*pin, mid, 8 + KVTPinImage::pinGlyph()->size().height / 2) ==
        Pixel{255, 0, 0, 255});
}

TEST_CASE("a glyph draws its text, its colour or its image in the glyph box") {
  KitImages kit;
  const auto red = platform::uikit::Color::colorWithRed(1, 0, 0, 1);
  const auto green_image = kvt_api_testing::SolidImage(4, 4);
  const auto pin_with = [](std::shared_ptr<KVTPinImageGlyph> glyph) {
    auto options = KVTPinImageOptions::init();
    options->setGlyph(std::move(glyph));
    return KVTPinImage::pinImageWithOptions(options);
  };
  // A fixed centre column, in points; the other cases take half the pin's width instead.
  const double mid = 14;
  const double glyph_centre = 8 + KVTPinImage::pinGlyph()->size().height / 2;

  auto text = pin_with(KVTPinImageGlyph::initWithText("W", nullptr));
  auto plain = pin_with(nullptr);
  REQUIRE(text != nullptr);
  REQUIRE(plain != nullptr);
  CHECK(Bytes(*text) != Bytes(*plain));

  // An empty text draws no text: the glyph falls through to its (absent) colour and image.
  auto empty_text = pin_with(KVTPinImageGlyph::initWithText("", red));
  // This shows only that the two pins differ: the empty text must not come out as the "W" does.
  CHECK(Bytes(*empty_text) != Bytes(*text));

  auto coloured = pin_with(KVTPinImageGlyph::initWithGlyphColor(red));
  CHECK(PixelAt(*coloured, mid, glyph_centre) == Pixel{255, 0, 0, 255});

  // An image glyph is scaled into the default glyph's box: the white test image fills it.
  auto image = pin_with(KVTPinImageGlyph::initWithImage(green_image));
  CHECK(PixelAt(*image, mid, glyph_centre) == Pixel{255, 255, 255, 255});
  // Half a point above the top of the box at y 8, so a white pixel here would mean the image
  // spilled out of it.
  CHECK(PixelAt(*image, mid, 7.5) != Pixel{255, 255, 255, 255});
}

TEST_CASE("a pin image made from an image keeps its bitmap and scale") {
  auto source = kvt_api_testing::SolidImage(6, 8);
  auto pin = KVTPinImage::initWithImage(source);
  REQUIRE(pin != nullptr);
  // Compares the bitmap handles, not the pixels: the pin must share the source's bitmap.
  CHECK(pin->CGImage() == source->CGImage());
  CHECK(pin->scale() == source->scale());
  CHECK(KVTPinImage::initWithImage(nullptr) == nullptr);
}

}  // namespace kvt_pin_image_test
