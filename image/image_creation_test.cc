/*
 * Checks image creation from bytes and the cutting of rounded holes. The first test runs a table
 * of good and bad inputs while capturing the log, then goes through the captured lines to see that
 * nothing unexpected was logged. The second sets the main screen's scale, cuts a hole in an image
 * with two appearances and compares both results with golden images. The inputs are built in
 * memory by the helpers at the top.
 */
#include "image/image_creation.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coregraphics/jpeg_builder_test_util.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/foundation/data.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_asset.h"
#include "platform/uikit/trait_collection.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_image_creation_test {

using platform::foundation::Data;
using platform::foundation::Error;
using platform::uikit::TraitCollection;
using platform::uikit::UserInterfaceStyle;

// Every pixel is the same four bytes: PNG colour type 6 is RGB with alpha. One row is built and
// repeated `height` times.
std::string RGBAPNG(int width, int height, std::vector<uint8_t> pixel) {
  platform::coregraphics::PNGBuilder png{.width = width, .height = height, .color_type = 6};
  std::vector<uint8_t> row;
  for (int x = 0; x < width; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
  png.rows.assign(static_cast<size_t>(height), row);
  return png.Build();
}

// A compact JPEG of `width` x `height` pixels of one grey: the scan of a baseline JPEG made with
// the standard tables of quality 75, as a sender strips it of its header.
std::string CompactJPEG(int width, int height) {
  // Three bytes per pixel, all 128, give the mid grey.
  const std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 128);
  const std::string jpeg = platform::coregraphics::EncodeJPEGForTest(pixels, width, height, 3, 75);
  // Cutting zero bytes into the scan leaves the header alone, so its size is the offset where the
  // scan starts.
  const size_t header = platform::coregraphics::CutIntoFirstScanForTest(jpeg, 0).size();
  // Four letters and seven one-byte fields make 11 bytes ahead of the scan. The height comes
  // before the width, each with its high byte first: a width of 16384 is stored as 64, 0.
  std::string compact = "CJPG";
  // Variant 0, the sides, quality 75 and the library's scaling.
  for (int field : {0, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 75, 1}) {
    compact.push_back(static_cast<char>(field));
  }
  return compact + jpeg.substr(header);
}

// At scale 1 points equal pixels, so the second test can give its rectangle in source pixels.
std::shared_ptr<platform::uikit::Image> Flat(int width, int height, std::vector<uint8_t> pixel) {
  return KVTCreateUIImageWithData(Data::create(RGBAPNG(width, height, std::move(pixel))), 1);
}

TEST_CASE("images come from plain and compact bytes; only compact failures carry an error") {
  struct Case {
    const char* name;
    std::shared_ptr<const Data> data;
    bool decodes;
    bool has_error;
  };
  // The container strings hold zero bytes, so each passes its length of 12: 11 bytes of header and
  // one of scan. Without it the string would end at the first zero. The damaged one has variant 1,
  // which the expected error text names; the too wide one stores its width as 0x40, 1, which is 64
  // * 256 + 1 = 16385.
  const Case cases[] = {
      {"PNG", Data::create(RGBAPNG(3, 2, {1, 2, 3, 255})), true, false},
      {"bytes of no image format", Data::create(std::string("not an image")), false, false},
      {"a damaged compact JPEG", Data::create(std::string("CJPG\1\0\1\0\1\x4b\0x", 12)), false,
       true},
      // Refused by the image source, as any JPEG file whose scan is cut short.
      {"a compact JPEG whose scan is cut short",
       Data::create(std::string("CJPG\0\0\1\0\1\x4b\1x", 12)), false, false},
      // The side limit holds before decoding.
      {"a compact JPEG 16384 pixels wide", Data::create(CompactJPEG(16384, 1)), true, false},
      {"a compact JPEG 16385 pixels wide", Data::create(std::string("CJPG\0\0\1\x40\1\x4b\1x", 12)),
       false, false},
      {"no data", nullptr, false, false},
  };
  // Failures are reported (written only outside a test runner); nothing else is logged.
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A stale error from an earlier call never survives.
    std::optional<Error> error = Error("stale", 1);
    const auto image = KVTCreateCGImageWithData(c.data, &error);
    CHECK((image != nullptr) == c.decodes);
    CHECK(error.has_value() == c.has_error);
    if (error.has_value()) CHECK(error->localizedDescription() == "Invalid JPEG Variant 1");
  }

  // 4 x 6 pixels at 2 pixels per point are 2 x 3 points.
  const auto image = KVTCreateUIImageWithData(Data::create(RGBAPNG(4, 6, {9, 9, 9, 255})), 2);
  REQUIRE(image != nullptr);
  CHECK(image->scale() == 2);
  CHECK(image->size().width == 2);
  CHECK(image->size().height == 3);
  CHECK(image->imageOrientation() == platform::uikit::ImageOrientation::kUp);
  // The log is still being captured here, so whatever this call logs must also pass the loop
  // below.
  CHECK(KVTCreateUIImageWithData(Data::create(std::string("CJPG")), 1) == nullptr);
  // Besides the decode failures, the refusals of the image past the side limit and of the scan
  // cut short name their bounds.
  int refusals = 0;
  for (const std::string& line : log.messages()) {
    CAPTURE(line);
    if (line.starts_with("Refused an image of ")) {
      CHECK(line == "Refused an image of 16385 x 1 pixels: past the bound of 16384 pixels a side");
      ++refusals;
    } else if (line.starts_with("Refused a JPEG image of ")) {
      // The 624 bytes are those of the rebuilt stream with its full JPEG header, not the 12 bytes
      // of the container.
      CHECK(line ==
            "Refused a JPEG image of 1 x 1 pixels: its 624 bytes end before its last scan does");
      ++refusals;
    } else {
      CHECK(line.find("Failed to decode icon data, error: ") != std::string::npos);
    }
  }
  // Without this count the test would also pass if the refusals were never logged, since the loop
  // checks only the lines it finds.
  CHECK(refusals == 2);
}

TEST_CASE("a cleared rounded rectangle is cut out of both appearances at the screen's scale") {
  platform::uikit::Screen& screen = platform::uikit::Screen::mainScreen();
  // The main screen is shared with other tests, so its scale is kept here and put back at the end.
  const double saved_scale = screen.scale();
  screen.setScale(2);
  const auto light = Flat(8, 6, {240, 128, 16, 255});
  // An alpha of 200 shows whether the redraw keeps partial transparency outside the hole.
  const auto dark = Flat(8, 6, {32, 64, 224, 200});
  REQUIRE(light != nullptr);
  REQUIRE(dark != nullptr);
  // Both variants are looked up through the image's asset, so the dark one must be registered
  // there before the cut.
  light->imageAsset()->registerImage(
      dark, TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark));

  // At scale 2 the hole covers pixels 2 to 14 across and 2 to 8 down, with corners of radius 2.5
  // pixels.
  const auto cleared =
      KVTImageWithClearedRoundedRect(light, platform::coregraphics::Rect{{1, 1}, {6, 3}}, 1.25);
  REQUIRE(cleared != nullptr);
  const auto cleared_dark = cleared->imageAsset()->imageWithTraitCollection(
      *TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark));
  REQUIRE(cleared_dark != nullptr);
  CHECK(cleared->scale() == 2);
  // 8 x 6 points at the screen's scale of 2 give 16 x 12 pixels, although the sources were made at
  // scale 1.
  CHECK(cleared->CGImage()->width() == 16);
  CHECK(cleared_dark->CGImage()->height() == 12);
  platform::coregraphics::MatchGoldenImage(*cleared->CGImage(),
                                           KVT_IMAGE_GOLDEN_DIR "/cleared_rounded_rect_light.png");
  platform::coregraphics::MatchGoldenImage(*cleared_dark->CGImage(),
                                           KVT_IMAGE_GOLDEN_DIR "/cleared_rounded_rect_dark.png");
  CHECK(KVTImageWithClearedRoundedRect(nullptr, {}, 1) == nullptr);
  screen.setScale(saved_scale);
}

}  // namespace kvt_image_creation_test
