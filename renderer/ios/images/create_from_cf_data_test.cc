/*
 * Runs tiny inputs through CreateFromCFData under a GL test context. One test compares the output
 * bytes of one-pixel PNGs exactly; the other feeds input that cannot be decoded and checks the
 * null result and the log line. Both walk a case table and capture the case's name, so a failure
 * tells which entry broke.
 */
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/foundation/data.h"
#include "platform/oslog/system_log.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/ios/cf_data_image_data.h"
#include "renderer/ios/images/create_from_cf_data.h"

#include <GLES2/gl2.h>
#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace create_from_cf_data_test {

using kvtcore::model::ColorMatrix;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::ios::CFDataImageData;
using kvtcore::renderer::ios::CreateFromCFData;
using kvtcore::renderer::ios::kFormatConversionNone;
using kvtcore::renderer::ios::kMaxTileImageSide;
using platform::foundation::Data;

// Colour type 6 is RGBA in PNG, so the single row must hold exactly four bytes.
std::string OnePixelPNG(std::vector<uint8_t> rgba) {
  platform::coregraphics::PNGBuilder png{.width = 1, .height = 1, .color_type = 6};
  png.rows = {std::move(rgba)};
  return png.Build();
}

TEST_CASE("image bytes give premultiplied pixels through the style's colour transform") {
  GLTestContext context;
  // Red and blue swapped, alpha kept.
  const float swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  struct Case {
    const char* what;
    ColorMatrix matrix;
    bool premultiply;
    std::string pixel;
  };
  // All cases start from the pixel 200, 100, 0, 128. Premultiplying gives 200 * 128 / 255 = 100
  // (0x64) and 100 * 128 / 255 = 50 (0x32); the swap moves 200 (0xC8) to blue. Lengths are
  // explicit because a zero byte would otherwise end the string.
  const Case cases[] = {
      {"plain", ColorMatrix::EmptyMatrix(), false, std::string("\xc8\x64\x00\x80", 4)},
      {"premultiplied", ColorMatrix::EmptyMatrix(), true, std::string("\x64\x32\x00\x80", 4)},
      {"transformed", ColorMatrix(swap), false, std::string("\x00\x64\xc8\x80", 4)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto image =
        CreateFromCFData(Data::create(OnePixelPNG({200, 100, 0, 128})), kFormatConversionNone,
                         c.premultiply, c.matrix, kMaxTileImageSide);
    REQUIRE(image != nullptr);
    CHECK(image->GetWidth() == 1);
    CHECK(image->HasAlpha());
    CHECK(image->IsPremultiplied() == c.premultiply);
    // The base type is cast down to reach the raw bytes; the format check below shows that no
    // 5-6-5 packing took place.
    const auto* pixels = dynamic_cast<const CFDataImageData*>(image.get());
    REQUIRE(pixels != nullptr);
    CHECK(pixels->format() == GL_RGBA);
    CHECK(std::string(reinterpret_cast<const char*>(pixels->data()->bytes()),
                      pixels->data()->length()) == c.pixel);
  }
}

TEST_CASE("bytes that give no image are logged with the decoder's error and give nothing") {
  GLTestContext context;
  struct Case {
    const char* what;
    std::shared_ptr<const Data> data;
    const char* line;
  };
  // The compact JPEG literal contains zero bytes, hence its explicit length. The last case passes
  // a null pointer rather than empty data.
  const Case cases[] = {
      {"no image format", Data::create(std::string("not an image")),
       "Unable to create image (null)"},
      {"damaged compact JPEG", Data::create(std::string("CJPG\1\0\1\0\1\x4b\0x", 12)),
       "Unable to create image Invalid JPEG Variant 1"},
      {"no bytes", nullptr, "Unable to create image (null)"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // Created anew for each case, so lines from an earlier case cannot satisfy the check.
    platform::oslog::ScopedCapture log;
    CHECK(CreateFromCFData(c.data, kFormatConversionNone, true, ColorMatrix::EmptyMatrix(),
                           kMaxTileImageSide) == nullptr);
    const auto lines = log.messages();
    REQUIRE_FALSE_MESSAGE(lines.empty(), lines);
    // Only the last line is compared, which leaves room for other messages before it.
    CHECK_MESSAGE(lines.back() == c.line, lines);
  }
}

}  // namespace create_from_cf_data_test
