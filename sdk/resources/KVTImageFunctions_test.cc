/*
 * Checks the image helpers on a small generated marker, with golden files for whole pictures and
 * single pixels for exact colours. Marker builds the input; MatchGolden and Pixel read the CGImage
 * of the result. The cases cover points against pixels, null results for zero sides and missing
 * images, and the pairing of light and dark variants.
 */
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/foundation/data.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_asset.h"
#include "platform/uikit/trait_collection.h"
#include "sdk/colors/KVTColorFunctions.h"
#include "sdk/resources/KVTImageFunctions.h"
#include "ui/kits/viewkit/light_dark_images.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::uikit::Color;
using platform::uikit::Image;
using platform::uikit::TraitCollection;
using platform::uikit::UserInterfaceStyle;

// A 4 x 4 marker: an opaque orange centre, half-transparent blue edges, clear corners.
KVTImagePtr Marker(double scale = 1) {
  std::string rgba;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool edge_x = x == 0 || x == 3, edge_y = y == 0 || y == 3;
      if (edge_x && edge_y) {
        rgba += std::string(4, '\0');
      } else if (edge_x || edge_y) {
        // The colour bytes are not multiplied by alpha, as kLast below declares; alpha 0x80 is
        // about one half.
        rgba += {'\x20', '\x40', '\xe0', '\x80'};
      } else {
        rgba += {'\xf0', '\x80', '\x10', '\xff'};
      }
    }
  }
  auto cg = platform::coregraphics::Image::create(
      4, 4, 8, 32, 16, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(platform::coregraphics::ImageAlphaInfo::kLast),
      platform::foundation::Data::create(rgba));
  return Image::imageWithCGImage(cg, scale, platform::uikit::ImageOrientation::kUp);
}

// Compares with the golden image data/golden/sdk/<name>, every channel within 2.
void MatchGolden(const Image& image, const std::string& name) {
  platform::coregraphics::MatchGoldenImage(*image.CGImage(),
                                           std::string(KVT_SDK_GOLDEN_DIR) + "/" + name);
}

// Returns the four bytes of one pixel. It assumes 4 bytes per pixel and does not check x and y,
// which must lie inside the image. Rows are stepped by bytesPerRow because they may carry padding.
std::vector<int> Pixel(const Image& image, int x, int y) {
  const auto& cg = *image.CGImage();
  const uint8_t* p = cg.data()->bytes() + y * cg.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST_CASE("tinting keeps the image's alpha and replaces its colour, scaled smoothly") {
  const auto tinted =
      KVTTintedImageWithSize(Marker(), Color::colorWithRed(0.1, 0.6, 0.3, 1), 16, 16);
  REQUIRE(tinted != nullptr);
  CHECK(tinted->CGImage()->width() == 16);
  // At 16 x 16 the marker is enlarged four times: its centre covers pixels 4 to 11 and its first
  // corner 0 to 3, where the samples below fall. The tint's 0.1, 0.6 and 0.3 times 255 round to
  // 26, 153 and 77.
  MatchGolden(*tinted, "tinted_marker_16.png");
  // Centre opaque in the tint, corner clear.
  CHECK(Pixel(*tinted, 8, 8) == std::vector<int>{26, 153, 77, 255});
  CHECK(Pixel(*tinted, 0, 0) == std::vector<int>{0, 0, 0, 0});

  // Redrawing keeps the scale: 4 x 4 pixels at scale 2 are 2 x 2 points, drawn at 3 x 3 points.
  const auto resized = KVTImageWithSize(Marker(2), 3, 3);
  REQUIRE(resized != nullptr);
  CHECK(resized->scale() == 2);
  CHECK(resized->CGImage()->width() == 6);
  MatchGolden(*resized, "resized_marker_6.png");
  // Four pixels at scale 2 are 2 points, and the null tint takes the plain copy path at that size.
  CHECK(KVTTintedImage(Marker(2), nullptr)->size().width == 2);

  CHECK(KVTImageWithSize(Marker(), 0, 10) == nullptr);
  CHECK(KVTTintedImageWithSize(Marker(), nullptr, 10, 0) == nullptr);
  CHECK(KVTDynamicTintedImageWithSize(Marker(), nullptr, 0, 10) == nullptr);
  CHECK(KVTTintedImage(nullptr, nullptr) == nullptr);
}

TEST_CASE("a dynamic tint makes an image that draws its dark variant in dark traits") {
  const auto tint =
      KVTDynamicColor(Color::colorWithRed(1, 0, 0, 1), Color::colorWithRed(0, 0, 1, 1));
  const auto image = KVTDynamicTintedImage(Marker(), tint);
  REQUIRE(image != nullptr);
  // The marker is redrawn at its own 4 x 4 size, so (1, 1) is an opaque centre pixel and shows the
  // light tint unmixed.
  CHECK(Pixel(*image, 1, 1) == std::vector<int>{255, 0, 0, 255});
  // The returned image is the light variant; the dark one is reached through its asset by asking
  // for dark traits.
  const auto dark = image->imageAsset()->imageWithTraitCollection(
      *TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark));
  REQUIRE(dark != nullptr);
  CHECK(Pixel(*dark, 1, 1) == std::vector<int>{0, 0, 255, 255});

  // A fixed tint makes one image and no pair.
  const auto fixed = KVTDynamicTintedImage(Marker(), Color::colorWithRed(0, 1, 0, 1));
  CHECK_FALSE(ZJCSImageHasAssociatedImageIdentifier(*fixed));

  const auto x = Marker();
  CHECK(KVTDynamicImage(x, x) == x);
  CHECK(KVTDynamicImage(x, nullptr) == nullptr);
  CHECK(KVTDynamicImage(nullptr, x) == nullptr);
}
