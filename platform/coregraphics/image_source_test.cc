/*
 * Runs a table of generated PNG and JPEG bytes, and bytes of neither format, through an image
 * source. Each row checks the image count, whether index 0 decodes and exactly what was logged.
 * One log capture spans the table, so it is emptied after each row. The expected refusal texts are
 * built from the side limit and follow it if it changes.
 */
#include "platform/coregraphics/image_source.h"
#include "platform/coregraphics/jpeg_builder_test_util.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/oslog/system_log.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_image_source_test {

using platform::coregraphics::ImageSource;
using platform::coregraphics::kMaxImageSourceSide;

std::string GreyPNG(int width, int height) {
  platform::coregraphics::PNGBuilder png{.width = width, .height = height, .color_type = 0};
  png.rows.assign(static_cast<size_t>(height), std::vector<uint8_t>(static_cast<size_t>(width), 7));
  return png.Build();
}

std::string GreyJPEG(int width, int height) {
  return platform::coregraphics::EncodeJPEGForTest(
      std::vector<uint8_t>(static_cast<size_t>(width) * height, 7), width, height, 1, 90);
}

TEST_CASE("an image source decodes PNG and JPEG bytes up to its side limit") {
  struct Case {
    const char* name;
    std::string bytes;
    size_t count;
    bool decodes;
    std::string logged;  // the refusal's line, if any
  };
  const std::string over = std::to_string(kMaxImageSourceSide + 1);
  const std::string bound =
      ": past the bound of " + std::to_string(kMaxImageSourceSide) + " pixels a side";
  // The rows at and over the limit keep the other side at 1 pixel, so a side of 16,385 costs only
  // that many grey pixels. PNG is tried by width, JPEG by height.
  const Case cases[] = {
      {"PNG", GreyPNG(3, 2), 1, true, ""},
      {"PNG at the limit", GreyPNG(kMaxImageSourceSide, 1), 1, true, ""},
      {"PNG over the limit", GreyPNG(kMaxImageSourceSide + 1, 1), 1, false,
       "Refused an image of " + over + " x 1 pixels" + bound},
      {"JPEG", GreyJPEG(3, 2), 1, true, ""},
      {"JPEG at the limit", GreyJPEG(1, kMaxImageSourceSide), 1, true, ""},
      {"JPEG over the limit", GreyJPEG(1, kMaxImageSourceSide + 1), 1, false,
       "Refused an image of 1 x " + over + " pixels" + bound},
      {"neither", "GIF89a and more", 0, false, ""},
      {"nothing", "", 0, false, ""},
  };
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::shared_ptr<ImageSource> source =
        ImageSource::createWithDataProvider(platform::foundation::Data::create(c.bytes));
    // Empty or foreign bytes still make a source, which then counts 0 images; a null provider,
    // checked last, gives none.
    REQUIRE(source != nullptr);
    CHECK(source->count() == c.count);
    CHECK((source->createImageAtIndex(0) != nullptr) == c.decodes);
    CHECK(source->createImageAtIndex(1) == nullptr);
    // The whole list is compared after both decode calls, so an extra line logged for index 1
    // fails the row too.
    CHECK(log.messages() ==
          (c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged}));
    log.clear();
  }
  CHECK(ImageSource::createWithDataProvider(nullptr) == nullptr);
}

}  // namespace kvt_image_source_test
