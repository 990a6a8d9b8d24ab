/*
 * Checks how bitmap images become texture data, from the chosen GL format and bytes through to
 * what a texture holds after upload. Images are decoded from small PNGs, or built directly where a
 * test needs its own row length, alpha position or byte order. Failures are checked through a
 * report recorder as well as the null or false result. Each test case opens a GLTestContext first,
 * because creation asks GL for its size limit and uploads need a current context.
 */
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/coregraphics/png_codec.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/ios/cg_image_image_data.h"
#include "renderer/ios/load_png_texture.h"
#include "renderer/report_recorder_test_util.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <fstream>
#include <string>
#include <vector>

namespace kvtcore {
namespace renderer {
namespace ios {
namespace {

namespace cg = platform::coregraphics;
using cg::ImageAlphaInfo;
using cg::PNGBuilder;

std::shared_ptr<const cg::Image> FromPNG(const PNGBuilder& png) {
  const std::string bytes = png.Build();
  auto image =
      cg::CreateImageWithPNGData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  REQUIRE(image != nullptr);
  return image;
}

// `row` is the distance between rows in bytes and may exceed the pixels: in {1, 2, 3, 99, 99, 4,
// 5, 6} with row 5 the 99s are padding, and the last row goes without.
std::shared_ptr<const cg::Image> Made(int width, int height, int bits_per_pixel, size_t row,
                                      std::shared_ptr<const cg::ColorSpace> space,
                                      cg::BitmapInfo info, std::vector<uint8_t> bytes,
                                      int bits_per_component = 8) {
  auto image = cg::Image::create(
      width, height, bits_per_component, bits_per_pixel, row, std::move(space), info,
      platform::foundation::Data::create(std::string(bytes.begin(), bytes.end())));
  REQUIRE(image != nullptr);
  return image;
}

// Copies `count` bytes with no length check, so the data must hold that many, and longer data goes
// unnoticed. A palette image packed to 5-6-5 keeps a buffer of four bytes per pixel, of which the
// packed pixels fill the first half.
std::vector<uint8_t> Bytes(const CGImageImageData& data, size_t count) {
  return std::vector<uint8_t>(data.data()->bytes(), data.data()->bytes() + count);
}

TEST_CASE("image layouts choose the GL format and type; pixels become tight, alpha last") {
  GLTestContext context;
  const auto rgb = cg::ColorSpace::deviceRGB();
  const auto grey = cg::ColorSpace::deviceGray();
  const auto info = [](ImageAlphaInfo alpha) { return cg::BitmapInfoWithAlpha(alpha); };
  struct Case {
    const char* name;
    std::shared_ptr<const cg::Image> image;
    // A conversion that does not fit the image is ignored: the grey case asks for 5-6-5 and stays
    // 8-bit luminance.
    FormatConversion conversion;
    bool premultiply;
    unsigned format, type;
    // These follow the source image, not the GL format: a palette without alpha is drawn as
    // GL_RGBA and still expects false for both.
    bool has_alpha, premultiplied;
    std::vector<uint8_t> bytes;
  };
  // Premultiplying (200, 100, 50) by alpha 128 scales by 128 / 255 and gives (100, 50, 25).
  // Packing (8, 4, 8) keeps the top 5, 6 and 5 bits, which are 1, 1 and 1, so the word is 1 << 11
  // | 1 << 5 | 1 = 0x0821. Words are in host order, so the expected {0x21, 0x08} assumes a
  // little-endian host.
  const Case cases[] = {
      {"straight alpha is premultiplied on request",
       FromPNG({.color_type = 6, .rows = {{200, 100, 50, 128}}}),
       kFormatConversionNone,
       true,
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       true,
       true,
       {100, 50, 25, 128}},
      {"or kept as it is",
       FromPNG({.color_type = 6, .rows = {{200, 100, 50, 128}}}),
       kFormatConversionNone,
       false,
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       true,
       false,
       {200, 100, 50, 128}},
      {"white packs to 0xFFFF",
       FromPNG({.color_type = 2, .rows = {{255, 255, 255}}}),
       kFormatConversionRGB565,
       true,
       GL_RGB,
       GL_UNSIGNED_SHORT_5_6_5,
       false,
       false,
       {0xFF, 0xFF}},
      {"(8, 4, 8) packs to 0x0821",
       FromPNG({.color_type = 2, .rows = {{8, 4, 8}}}),
       kFormatConversionRGB565,
       true,
       GL_RGB,
       GL_UNSIGNED_SHORT_5_6_5,
       false,
       false,
       {0x21, 0x08}},
      {"a palette over RGB becomes RGBA",
       FromPNG({.color_type = 3, .palette = {1, 2, 3, 40, 50, 60}, .rows = {{1}}}),
       kFormatConversionNone,
       true,
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       false,
       false,
       {40, 50, 60, 255}},
      {"or luminance",
       FromPNG({.color_type = 3, .palette = {1, 2, 3, 255, 255, 255}, .rows = {{1}}}),
       kFormatConversionIndexedToLuminance,
       true,
       GL_LUMINANCE,
       GL_UNSIGNED_BYTE,
       false,
       false,
       {255}},
      {"or 5-6-5",
       FromPNG({.color_type = 3, .palette = {8, 4, 8}, .rows = {{0}}}),
       kFormatConversionRGB565,
       true,
       GL_RGB,
       GL_UNSIGNED_SHORT_5_6_5,
       false,
       false,
       {0x21, 0x08}},
      {"grey",
       FromPNG({.color_type = 0, .rows = {{9}}}),
       kFormatConversionRGB565,
       true,
       GL_LUMINANCE,
       GL_UNSIGNED_BYTE,
       false,
       false,
       {9}},
      {"grey with alpha",
       FromPNG({.color_type = 4, .rows = {{9, 200}}}),
       kFormatConversionNone,
       true,
       GL_LUMINANCE_ALPHA,
       GL_UNSIGNED_BYTE,
       true,
       false,
       {9, 200}},
      {"a mask",
       Made(2, 1, 8, 2, nullptr, info(ImageAlphaInfo::kOnly), {7, 8}),
       kFormatConversionNone,
       true,
       GL_ALPHA,
       GL_UNSIGNED_BYTE,
       true,
       false,
       {7, 8}},
      {"alpha first moves last",
       Made(1, 1, 32, 4, rgb, info(ImageAlphaInfo::kPremultipliedFirst), {128, 100, 50, 25}),
       kFormatConversionNone,
       true,
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       true,
       true,
       {100, 50, 25, 128}},
      {"straight alpha first moves last too",
       Made(1, 1, 32, 4, rgb, info(ImageAlphaInfo::kFirst), {128, 200, 100, 50}),
       kFormatConversionNone,
       false,
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       true,
       false,
       {200, 100, 50, 128}},
      {"a skipped component is no alpha",
       Made(2, 1, 32, 8, rgb, info(ImageAlphaInfo::kNoneSkipLast), {1, 2, 3, 0, 4, 5, 6, 0}),
       kFormatConversionNone,
       true,
       GL_RGB,
       GL_UNSIGNED_BYTE,
       false,
       false,
       {1, 2, 3, 4, 5, 6}},
      {"skipped first, packed",
       Made(1, 1, 32, 4, rgb, info(ImageAlphaInfo::kNoneSkipFirst), {0, 8, 4, 8}),
       kFormatConversionRGB565,
       true,
       GL_RGB,
       GL_UNSIGNED_SHORT_5_6_5,
       false,
       false,
       {0x21, 0x08}},
      {"padded rows are read tight",
       Made(1, 2, 24, 5, rgb, 0, {1, 2, 3, 99, 99, 4, 5, 6}),
       kFormatConversionNone,
       true,
       GL_RGB,
       GL_UNSIGNED_BYTE,
       false,
       false,
       {1, 2, 3, 4, 5, 6}},
      {"4-bit RGBA in host order, red on top",
       Made(1, 1, 16, 2, rgb, info(ImageAlphaInfo::kLast), {0x12, 0x34}, 4),
       kFormatConversionNone,
       false,
       GL_RGBA,
       GL_UNSIGNED_SHORT_4_4_4_4,
       true,
       false,
       {0x34, 0x12}},
      {"grey padded with a skipped byte",
       Made(2, 1, 16, 4, grey, info(ImageAlphaInfo::kNoneSkipLast), {10, 0, 20, 0}),
       kFormatConversionNone,
       true,
       GL_LUMINANCE,
       GL_UNSIGNED_BYTE,
       false,
       false,
       {10, 20}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto data = CGImageImageData::CreateFromCGImage(c.image, c.conversion, c.premultiply);
    REQUIRE(data != nullptr);
    CHECK(data->format() == c.format);
    CHECK(data->type() == c.type);
    CHECK(data->HasAlpha() == c.has_alpha);
    CHECK(data->IsPremultiplied() == c.premultiplied);
    CHECK(Bytes(*data, c.bytes.size()) == c.bytes);
  }
}

TEST_CASE("layouts that cannot be uploaded are reported and give nothing") {
  GLTestContext context;
  const auto rgb = cg::ColorSpace::deviceRGB();
  // One past the limit of the running GL, so the size case holds whatever that limit is. The image
  // is one pixel high, which keeps its buffer to a single row.
  const int over = GLState::GetMaxTextureSize() + 1;
  struct Case {
    const char* name;
    std::shared_ptr<const cg::Image> image;
    std::string report;
  };
  // The cases fail at different stages: the missing image and the size in CreateFromCGImage
  // itself, the others while the format and type are determined. The 4-bit image has no alpha, so
  // its format is GL_RGB, for which 4-bit components are refused.
  const Case cases[] = {
      {"no image", nullptr, "missing image"},
      {"16 bits per component",
       FromPNG({.bit_depth = 16, .color_type = 6, .rows = {std::vector<uint8_t>(8, 1)}}),
       "Unsupported number of bits per component: 16."},
      {"4 bits without alpha", Made(1, 1, 16, 2, rgb, 0, {0, 0}, 4),
       "Unsupported number of bits per component: 4."},
      {"little endian",
       Made(1, 1, 32, 4, rgb,
            cg::BitmapInfoWithAlpha(ImageAlphaInfo::kLast) | cg::kBitmapByteOrder32Little,
            {0, 0, 0, 0}),
       "Don't support little endian bitmaps"},
      {"CMYK", Made(1, 1, 32, 4, cg::ColorSpace::deviceCMYK(), 0, {0, 0, 0, 0}),
       "Unsupported image color model: 2."},
      {"wider than a texture",
       Made(over, 1, 32, static_cast<size_t>(over) * 4, rgb, 0,
            std::vector<uint8_t>(static_cast<size_t>(over) * 4)),
       "Image of " + std::to_string(over) + "x1 is larger than the maximum texture size " +
           std::to_string(over - 1) + "."},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A fresh recorder per case, compared as a whole list, shows that a refusal reports once and
    // does not run on into a later check.
    ReportRecorder reports;
    CHECK(CGImageImageData::CreateFromCGImage(c.image, kFormatConversionNone, true) == nullptr);
    CHECK(reports.messages() == std::vector<std::string>{c.report});
  }

  ReportRecorder reports;
  unsigned format = 0;
  size_t size = 0;
  auto indexed = FromPNG({.color_type = 3, .palette = {1, 2, 3}, .rows = {{0}}});
  // Called directly to reach both refusals of the switch: GL_RGBA is a known format with alpha,
  // 0x1234 matches no case. The messages print them in decimal, 6408 and 4660.
  CHECK_FALSE(CreatePixelDataForIndexedCGImage(*indexed, 1, 1, GL_RGBA, &format, &size, false));
  CHECK_FALSE(CreatePixelDataForIndexedCGImage(*indexed, 1, 1, 0x1234, &format, &size, false));
  CHECK(reports.messages() ==
        std::vector<std::string>{"Unsupported alpha format 6408.", "Unknown format 4660."});
}

TEST_CASE("a colour matrix transforms RGB pixels before packing") {
  GLTestContext context;
  // Swaps red and blue.
  const float swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  // The array is four rows of five, one row per output component. Row 0 is {0, 0, 1, 0, 0}, so the
  // new red is the old blue, and (1, 2, 3) becomes (3, 2, 1).
  const model::ColorMatrix matrix(swap);
  auto image = FromPNG({.width = 2, .color_type = 2, .rows = {{1, 2, 3, 4, 5, 6}}});
  auto data = CGImageImageData::CreateFromCGImage(image, kFormatConversionNone, true, matrix);
  REQUIRE(data != nullptr);
  CHECK(Bytes(*data, 6) == std::vector<uint8_t>{3, 2, 1, 6, 5, 4});
}

// Reads the texture back through a framebuffer, as RGBA.
std::vector<uint8_t> ReadTexture(unsigned texture, int width, int height) {
  const gl::GLApi& api = gl::Api();
  GLuint framebuffer = 0;
  api.GenFramebuffers(1, &framebuffer);
  api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // Attaching the texture makes it the source for ReadPixels, as OpenGL ES has no call that reads
  // a texture directly.
  api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
  api.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // Deleting the bound framebuffer also sets the binding back to 0.
  api.DeleteFramebuffers(1, &framebuffer);
  return pixels;
}

TEST_CASE("uploads read exactly the tight rows, odd lengths included, and refuse short data") {
  GLTestContext context;
  GLState* state = context.state();
  // 3 x 2 RGB: rows of 9 bytes, not a multiple of GL's default alignment.
  std::vector<uint8_t> bytes;
  // Byte i holds i * 10, so a value tells where it was read from: row 1 starts at byte 9, value
  // 90.
  for (int i = 0; i < 18; ++i) bytes.push_back(static_cast<uint8_t>(i * 10));
  KVTx_base::reffed_ptr<CFDataImageData> image(
      new CFDataImageData(
          3, 2, platform::foundation::Data::create(std::string(bytes.begin(), bytes.end())), GL_RGB,
          GL_UNSIGNED_BYTE, false, false),
      KVTx_base::kAdoptReference);
  unsigned texture = 0;
  state->GenTextures(1, &texture);
  state->ActiveTexture(GL_TEXTURE0);
  state->BindTexture(texture);
  REQUIRE(image->ProvideTextureImage());
  const std::vector<uint8_t> pixels = ReadTexture(texture, 3, 2);
  // Row 0 takes 3 * 4 = 12 bytes of the RGBA copy, so row 1 starts at 12. With 4-byte unpack
  // alignment GL would read that row from source byte 12 and give 120 instead of 90. Alpha reads
  // as 255 because an RGB texture has none.
  CHECK(std::vector<uint8_t>(pixels.begin() + 12, pixels.begin() + 16) ==
        std::vector<uint8_t>{90, 100, 110, 255});  // row 1, pixel 0
  GLint alignment = 0;
  // Unpack alignment is context state, so the upload has to put back the default 4, or later
  // uploads would step through their rows differently.
  gl::Api().GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  CHECK(alignment == 4);

  KVTx_base::reffed_ptr<CFDataImageData> short_data(
      new CFDataImageData(3, 2, platform::foundation::Data::create(std::string(17, '\0')), GL_RGB,
                          GL_UNSIGNED_BYTE, false, false),
      KVTx_base::kAdoptReference);
  ReportRecorder reports;
  // Two rows need 2 * 9 = 18 bytes and 17 are there. Row 0 alone needs 9 and still uploads, into
  // the storage the first image specified. Two rows from row 1 would end at 3, past the image's
  // height of 2.
  CHECK_FALSE(short_data->ProvideTextureImage());
  CHECK(short_data->ProvideTextureSubImage(0, 1));
  CHECK_FALSE(short_data->ProvideTextureSubImage(1, 2));
  CHECK(reports.messages() ==
        std::vector<std::string>{"Image data of 17 bytes does not hold 2 rows of 9 bytes",
                                 "Rows 1 to 3 are outside an image of 2 rows"});
  GLState::DeleteTextures(1, &texture);
  // GL keeps an error until it is read, so this one check covers the calls before it, the refused
  // uploads included.
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("named textures come from the finder or a path; missing ones are reported") {
  GLTestContext context;
  kvt_testing::TempDirectory directory;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(directory.path() / "kvt-test-marker.png", std::ios::binary)
      << PNGBuilder{.color_type = 2, .rows = {{8, 4, 8}}}.Build();
  testing::DirectoryResourceFinder finder(directory.path());
  const std::string path = (directory.path() / "kvt-test-marker.png").string();

  // The file is RGB without alpha, the format packing applies to, so the resulting type shows
  // whether the flag took effect.
  auto packed = LoadPNGTexture("kvt-test-marker", true, &finder);
  REQUIRE(packed != nullptr);
  CHECK(packed->type() == GL_UNSIGNED_SHORT_5_6_5);
  auto plain = LoadPNGTexture(nullptr, path.c_str(), false);
  REQUIRE(plain != nullptr);
  CHECK(plain->type() == GL_UNSIGNED_BYTE);

  // Created after the successful loads, so the list holds just the reports of the missing images,
  // one from each overload.
  ReportRecorder reports;
  CHECK(LoadPNGTexture("kvt-test-absent", false, &finder) == nullptr);
  CHECK(LoadPNGTexture("kvt-test-absent", nullptr, false) == nullptr);
  CHECK(reports.messages() == std::vector<std::string>{"Cannot find image kvt-test-absent",
                                                       "Cannot find image kvt-test-absent"});
}

}  // namespace
}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
