/*
 * Exercises image loading, size limits, scale variants, assets and animation against small PNG
 * files and bitmaps built in memory. The cases that need files write them to a temporary directory
 * and read them back through a bundle or by path. Refusals are checked by their log line,
 * processor time and memory as well as by the null result. Where variants share the same pixels,
 * images are told apart by pointer.
 */
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_asset.h"
#include "platform/uikit/trait_collection.h"
#include "testing/resource_use.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace platform::uikit {
namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before a test reads it.
void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Covers both lookups of imageNamed, with and without the extension, and the ways a path can fail
// to give an image.
TEST_CASE("images load by name from a bundle or from a file; bad files give none") {
  kvt_testing::TempDirectory directory;
  // Colour type 2 is RGB at three bytes a pixel, so the six bytes make one row of two pixels. The
  // width of 2 is what the loop checks below.
  const std::string png =
      coregraphics::PNGBuilder{
          .width = 2, .height = 1, .color_type = 2, .rows = {{1, 2, 3, 4, 5, 6}}}
          .Build();
  Write(directory.path() / "icon.png", png);
  // Cut in half, so the name is found in the bundle but the contents cannot be decoded.
  Write(directory.path() / "broken.png", png.substr(0, png.size() / 2));
  auto bundle = foundation::Bundle::bundleWithPath(directory.path());
  REQUIRE(bundle != nullptr);

  struct Case {
    const char* name;
    bool found;
  };
  // "icon.png" is found by the second lookup, without an added extension. "../icon" points out of
  // the bundle's directory, and the empty name is turned away before the bundle is asked.
  const Case cases[] = {
      {"icon", true},     {"icon.png", true}, {"broken", false},
      {"missing", false}, {"../icon", false}, {"", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto image = Image::imageNamed(c.name, bundle);
    CHECK((image != nullptr) == c.found);
    if (image != nullptr) CHECK(image->CGImage()->width() == 2);
  }
  CHECK(Image::imageWithContentsOfFile(directory.path() / "icon.png") != nullptr);
  CHECK(Image::imageWithContentsOfFile(directory.path() / "broken.png") == nullptr);
  // A directory exists as a path but has no image to read, and must give null like the others.
  CHECK(Image::imageWithContentsOfFile(directory.path()) == nullptr);
  CHECK(Image::imageWithCGImage(nullptr) == nullptr);
}

TEST_CASE("images wider or taller than the side limit are refused before decoding") {
  kvt_testing::TempDirectory directory;
  // The limit itself must load and one pixel more must not: 16384 passes and 16385 fails. A height
  // of 1 with one grey byte a pixel keeps the accepted image to about 16 KB of samples.
  for (int width : {Image::kMaxImageSide, Image::kMaxImageSide + 1}) {
    CAPTURE(width);
    const std::string png =
        coregraphics::PNGBuilder{.width = width,
                                 .height = 1,
                                 .color_type = 0,
                                 .rows = {std::vector<uint8_t>(static_cast<size_t>(width), 9)}}
            .Build();
    Write(directory.path() / "wide.png", png);
    CHECK((Image::imageWithContentsOfFile(directory.path() / "wide.png") != nullptr) ==
          (width <= Image::kMaxImageSide));
  }
}

// Each case checks four things: the result, the time, the memory and the exact log output. A
// decoder that unpacked the pixels first and refused afterwards would give the right null but fail
// on memory.
TEST_CASE("a side bound refuses larger images from their header, whatever their bytes") {
  auto png = [](int width, int height) {
    return coregraphics::PNGBuilder{
        .width = width,
        .height = height,
        .color_type = 0,
        .rows = std::vector<std::vector<uint8_t>>(static_cast<size_t>(height),
                                                  std::vector<uint8_t>(width, 0))}
        .Build();
  };
  // 8000 x 8000 in under a hundred kilobytes: 256 MB once decoded to RGBA.
  const std::string hostile = png(8000, 8000);
  // Guards the premise of the test: the input is far below the byte limit, so its declared sides
  // are the only reason to refuse it.
  REQUIRE(hostile.size() < 100 * 1024);
  const std::string tile = png(300, 200);
  struct Case {
    const std::string* bytes;
    int maxSide;
    bool decoded;
    const char* logged;  // the refusal's line
  };
  // The 300 x 200 tile passes at a bound of 300, as a side equal to the bound is allowed, and
  // fails at 256 because of its width alone. A bound of 0 is clamped to 1, which the logged line
  // shows, and 1 << 30 is clamped to the general limit.
  const Case cases[] = {
      {&hostile, 1024, false,
       "Refused an image of 8000 x 8000 pixels: past the bound of 1024 pixels a side"},
      {&tile, 256, false,
       "Refused an image of 300 x 200 pixels: past the bound of 256 pixels a side"},
      {&tile, 300, true, nullptr},
      {&tile, 0, false, "Refused an image of 300 x 200 pixels: past the bound of 1 pixels a side"},
      {&tile, 1 << 30, true, nullptr}};
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.maxSide);
    std::shared_ptr<Image> image;
    // Only the decode runs inside the measurement; the PNG bytes were built beforehand and do not
    // count.
    const auto use = kvt_testing::MeasureResourceUse(
        [&] { image = Image::imageWithData(*c.bytes, 1, c.maxSide); });
    CHECK((image != nullptr) == c.decoded);
    CHECK(use.cpu_seconds < 1);
    // A negative growth figure is not compared. The shift binds tighter than the comparison, so
    // the bound is 16 MiB: ample for the tile's 240,000 bytes as RGBA, far too little for the 256
    // MB of the large image.
    if (use.peak_growth_bytes >= 0) CHECK(use.peak_growth_bytes < 16 << 20);
    // Compares the whole list, so an accepted image must log nothing and a refused one exactly one
    // line.
    CHECK(log.messages() ==
          (c.logged != nullptr ? std::vector<std::string>{c.logged} : std::vector<std::string>{}));
    // The capture spans the loop, so it is emptied for the next case to see only its own lines.
    log.clear();
  }
}

TEST_CASE("named images take the variant of the display scale when the bundle has one") {
  kvt_testing::TempDirectory directory;
  auto png = [](int side) {
    return coregraphics::PNGBuilder{
        .width = side,
        .height = side,
        .color_type = 0,
        .rows = std::vector<std::vector<uint8_t>>(side, std::vector<uint8_t>(side, 1))}
        .Build();
  };
  // The two files differ in pixel width, 4 and 8, so the width alone tells which one was loaded.
  Write(directory.path() / "pin.png", png(4));
  Write(directory.path() / "pin@2x.png", png(8));
  auto bundle = foundation::Bundle::bundleWithPath(directory.path());
  struct Case {
    double scale;
    int pixels;
    double image_scale;
  };
  // Scale 3 has no file of its own and falls back to the plain one at scale 1, not to the "@2x"
  // file. Scale 1 goes straight to the plain file.
  for (const Case& c : {Case{2, 8, 2}, Case{3, 4, 1}, Case{1, 4, 1}}) {
    CAPTURE(c.scale);
    auto image =
        Image::imageNamed("pin", bundle, TraitCollection::traitCollectionWithDisplayScale(c.scale));
    REQUIRE(image != nullptr);
    CHECK(image->CGImage()->width() == c.pixels);
    CHECK(image->scale() == c.image_scale);
    // The size in points is the same whichever file was taken: 8 / 2 and 4 / 1 are both 4.
    CHECK(image->size().width == 4);
  }
}

TEST_CASE("an image asset gives the variant registered for the asked style, else the image") {
  auto pixels = coregraphics::Image::create(1, 1, 8, 8, 1, coregraphics::ColorSpace::deviceGray(),
                                            0, foundation::Data::create(std::string(1, '\0')));
  // Both images wrap the same bitmap, so the checks below can only tell them apart as objects.
  auto light = Image::imageWithCGImage(pixels);
  auto dark = Image::imageWithCGImage(pixels);
  const auto dark_traits =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark);
  const auto light_traits =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kLight);
  // Each later imageAsset() call must return this same asset, or the registration would not be
  // seen.
  light->imageAsset()->registerImage(dark, dark_traits);
  CHECK(light->imageAsset()->imageWithTraitCollection(*dark_traits) == dark);
  CHECK(light->imageAsset()->imageWithTraitCollection(*light_traits) == light);
  // A request without a style does not match the dark variant, so the asset falls back to its
  // owner.
  CHECK(light->imageAsset()->imageWithTraitCollection(*TraitCollection::traitCollection()) ==
        light);

  // A configuration picks the registered variant, or keeps the pixels under the new traits.
  CHECK(light->imageWithConfiguration(
            ImageConfiguration::configurationWithTraitCollection(dark_traits)) == dark);
  // Nothing is registered for the light style, so a new image is made, with the old bitmap and the
  // new traits.
  auto configured = light->imageWithConfiguration(
      ImageConfiguration::configurationWithTraitCollection(light_traits));
  CHECK(configured != light);
  CHECK(configured->CGImage() == light->CGImage());
  CHECK(configured->configuration()->traitCollection()->userInterfaceStyle() ==
        UserInterfaceStyle::kLight);

  // The key is the variable's address and its value is not read; static storage keeps that address
  // valid and unique.
  static const int kKey = 0;
  CHECK(light->associatedObject(&kKey) == nullptr);
  auto marker = std::make_shared<int>(1);
  light->setAssociatedObject(&kKey, marker);
  CHECK(light->associatedObject(&kKey) == marker);
  // Associations belong to the image object, not to the bitmap the two share.
  CHECK(dark->associatedObject(&kKey) == nullptr);
}

TEST_CASE("an animated image is its first frame, with the frames and their duration beside") {
  // Four pixels of 4 bytes make rows of 16 bytes, and two rows make the 32 bytes of data. At scale
  // 2 the width of 4 pixels is 2 points, the width expected of the animated image below.
  const auto first = Image::imageWithCGImage(
      coregraphics::Image::create(
          4, 2, 8, 32, 16, coregraphics::ColorSpace::deviceRGB(),
          coregraphics::BitmapInfoWithAlpha(coregraphics::ImageAlphaInfo::kPremultipliedLast),
          foundation::Data::create(std::string(32, '\x7f'))),
      2, ImageOrientation::kUp);
  REQUIRE(first != nullptr);
  // The same frame given twice counts as two frames; duplicates are kept.
  const auto animated = Image::animatedImageWithImages({first, first}, 0.5);
  REQUIRE(animated != nullptr);
  CHECK(animated->CGImage() == first->CGImage());
  CHECK(animated->size().width == 2);
  CHECK(animated->images().size() == 2);
  CHECK(animated->duration() == 0.5);
  // Building the animation leaves its source frame a still image.
  CHECK(first->images().empty());
  CHECK(Image::animatedImageWithImages({}, 1) == nullptr);
  CHECK(Image::animatedImageWithImages({first, nullptr}, 1) == nullptr);
  // A duration that is not a number still gives an image, with its duration stored as 0.
  CHECK(Image::animatedImageWithImages({first}, NAN)->duration() == 0);
}

}  // namespace
}  // namespace platform::uikit
