/*
 * Checks the exact bytes that drawing leaves in a bitmap: how source pixel layouts are converted,
 * which formats are refused, how clips limit a draw and how blend modes combine source and
 * destination. The contexts draw into vectors owned by the test, so the expected values are
 * compared with that memory directly. Clips and blend mode are context state, set before the draw
 * they govern; a clip can only be widened again by restoring a state saved before it. Colour bytes
 * in an RGBA destination are premultiplied, so half-transparent white reads 128, 128, 128, 128.
 */
#include "platform/coregraphics/bitmap_context.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace platform::coregraphics {
namespace {

// `bytes` is the whole pixel in memory order and also the whole row, so its size serves as the row
// length; `bits_per_pixel` must be eight times that size.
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
  // Straight colours are multiplied by alpha on the way in: 200 x 128 / 255 = 100.4 gives 100, and
  // 100 and 50 give 50 and 25. Premultiplied input is only reordered. Index 1 over RGB reads table
  // bytes 3 to 5. An alpha-only image has no colour and draws as black.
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
    // The 0xEE filling exposes any byte the draw fails to write, and copy mode below keeps it from
    // blending into the result.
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
  // The explicit length of 6 is needed because the pixel bytes contain zeros, at which a plain C
  // string would end.
  auto image = Image::create(2, 1, 8, 24, 6, ColorSpace::deviceRGB(), 0,
                             foundation::Data::create(std::string("\xFF\x00\x00\x00\x00\xFF", 6)));
  REQUIRE(image != nullptr);
  std::vector<uint8_t> out(2);
  auto context = BitmapContext::create(out.data(), 2, 1, 8, 2, ColorSpace::deviceGray(), 0);
  REQUIRE(context != nullptr);
  context->setBlendMode(BlendMode::kCopy);
  REQUIRE(context->drawImage(*image));
  // Pure red gives 77 and pure blue 29, about 30 and 11 per cent of 255. A plain average of the
  // channels would give 85 for both.
  CHECK(out == std::vector<uint8_t>{77, 29});
}

TEST_CASE("unsupported contexts and images are refused") {
  std::vector<uint8_t> memory(64);
  const auto rgb = ColorSpace::deviceRGB();
  const BitmapInfo premultiplied = BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast);
  // Each refused call is wrong in one respect only. Here 16 bytes do hold two 16-bit RGBA pixels,
  // so it is the component depth that is refused.
  CHECK(BitmapContext::create(memory.data(), 2, 2, 16, 16, rgb, premultiplied) == nullptr);
  CHECK(BitmapContext::create(memory.data(), 2, 2, 8, 8, ColorSpace::deviceCMYK(), 0) == nullptr);
  // Straight alpha is accepted in a source image but not as the format of a context.
  CHECK(BitmapContext::create(memory.data(), 2, 2, 8, 8, rgb,
                              BitmapInfoWithAlpha(ImageAlphaInfo::kLast)) == nullptr);
  // Four RGBA pixels need 16 bytes a row and only 8 are given.
  CHECK(BitmapContext::create(memory.data(), 4, 2, 8, 8, rgb, premultiplied) == nullptr);

  auto context = BitmapContext::create(memory.data(), 2, 2, 8, 8, rgb, premultiplied);
  REQUIRE(context != nullptr);
  // The next two images are valid as images, so creating them succeeds; the refusal comes at the
  // draw, as a false result.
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

namespace kvt_bitmap_context_clip_test {

TEST_CASE("a rounded-rectangle clip limits clearing and drawing until the state is restored") {
  using namespace platform::coregraphics;
  std::vector<uint8_t> alpha(8 * 8, 255);
  auto context = BitmapContext::create(alpha.data(), 8, 8, 8, 8, nullptr,
                                       BitmapInfoWithAlpha(ImageAlphaInfo::kOnly));
  REQUIRE(context != nullptr);
  // Shows each pixel as '.' if its alpha is zero and '#' otherwise, reading `alpha` afresh at each
  // call.
  auto picture = [&] {
    std::string rows;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) rows += alpha[y * 8 + x] == 0 ? '.' : '#';
      rows += '\n';
    }
    return rows;
  };
  context->saveGState();
  // Set at half scale: the clip stays where it was put when the CTM changes after.
  context->scaleCTM(0.5, 0.5);
  // In pixels this is the square from 1 to 7 with corner radius 2. The centre of pixel (1, 1) lies
  // 2.12 from the corner circle's centre at (3, 3), so it stays; the centre of (2, 1) lies 1.58
  // away, so it is cleared.
  context->clipToRoundedRect(Rect{{2, 2}, {12, 12}}, 4);
  // Doubling brings the CTM back to one unit a pixel, so the clear below spans the whole bitmap
  // and the clip alone shapes the result.
  context->scaleCTM(2, 2);
  context->clearRect(Rect{{0, 0}, {8, 8}});
  CHECK(picture() == "########\n"
                     "##....##\n"
                     "#......#\n"
                     "#......#\n"
                     "#......#\n"
                     "#......#\n"
                     "##....##\n"
                     "########\n");
  // A second clip narrows the first; a radius beyond half the side is half the side.
  std::fill(alpha.begin(), alpha.end(), 255);
  // The shorter side is 4, so the radius becomes 2. The pixels this rounding drops lie in rows 0
  // and 7, which the first clip excludes already, so what the second clip adds to the picture is
  // the limit at x = 4.
  context->clipToRoundedRect(Rect{{0, 0}, {4, 8}}, 100);
  context->clearRect(Rect{{0, 0}, {8, 8}});
  CHECK(picture() == "########\n"
                     "##..####\n"
                     "#...####\n"
                     "#...####\n"
                     "#...####\n"
                     "#...####\n"
                     "##..####\n"
                     "########\n");
  // Both clips were set after the one save, so a single restore removes them together.
  context->restoreGState();
  context->clearRect(Rect{{0, 0}, {8, 8}});
  CHECK(alpha == std::vector<uint8_t>(64, 0));
}

}  // namespace kvt_bitmap_context_clip_test

namespace kvt_bitmap_context_blend_test {

using namespace platform::coregraphics;  // NOLINT: the namespace under test

// The colour bytes must already be multiplied by alpha, while Rgb below takes straight components.
std::shared_ptr<const Image> Rgba(int width, int height, std::vector<uint8_t> bytes) {
  return Image::create(width, height, 8, 32, static_cast<size_t>(width) * 4,
                       ColorSpace::deviceRGB(),
                       BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast),
                       platform::foundation::Data::create(std::string(bytes.begin(), bytes.end())));
}

std::shared_ptr<const Color> Rgb(double r, double g, double b, double a) {
  return Color::create(ColorSpace::deviceRGB(), {r, g, b, a});
}

TEST_CASE("multiply and clear blend a fill with what is there, inside a mask") {
  // Destination: opaque grey, half-transparent white, transparent.
  const std::vector<uint8_t> start = {128, 128, 128, 255, 128, 128, 128, 128, 0, 0, 0, 0};
  // The mask covers the first two pixels fully and the last one by half.
  const auto mask = Rgba(3, 1, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 128});
  struct Case {
    const char* name;
    int32_t mode;
    std::vector<uint8_t> expected;
  };
  // The modes are given as raw numbers to exercise BlendModeFromValue. Pixel 1 under multiply:
  // half the red falls outside the destination's alpha and half is multiplied by white, so 0.5 +
  // 0.5 = 1 gives 255. Pixel 0 tells multiply from normal drawing, 128 against 255.
  const Case cases[] = {
      // Grey x red = (128, 0, 0); over half-transparent white the red's share outside the
      // destination's alpha adds to the product; where the mask covers half, half the red
      // lands on the transparent pixel.
      {"multiply", 1, {128, 0, 0, 255, 255, 0, 0, 255, 128, 0, 0, 128}},
      {"clear", 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"unknown numbers draw normally", 7, {255, 0, 0, 255, 255, 0, 0, 255, 128, 0, 0, 128}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Drawing changes the pixels in place, so each case starts from its own copy.
    std::vector<uint8_t> pixels = start;
    auto context = BitmapContext::create(pixels.data(), 3, 1, 8, 12, ColorSpace::deviceRGB(),
                                         BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast));
    REQUIRE(context != nullptr);
    // The mask's alpha decides the coverage; its colour bytes are all zero here and even so its
    // first two pixels let everything through.
    REQUIRE(context->clipToMask(Rect{{0, 0}, {3, 1}}, *mask));
    context->setBlendMode(BlendModeFromValue(c.mode));
    REQUIRE(context->fillRect(Rect{{0, 0}, {3, 1}}, *Rgb(1, 0, 0, 1)));
    CHECK(pixels == c.expected);
  }
}

TEST_CASE("a mask clip follows the image's layout and lasts until the state is restored") {
  std::vector<uint8_t> pixels(2 * 2 * 4, 0);
  auto context = BitmapContext::create(pixels.data(), 2, 2, 8, 8, ColorSpace::deviceRGB(),
                                       BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast),
                                       ContextOrigin::kBottomLeft);
  REQUIRE(context != nullptr);
  // A mask whose top row is opaque: in a bottom-left context it keeps its top row at the top
  // of memory, as images do.
  const auto mask = Rgba(1, 2, {0, 0, 0, 255, 0, 0, 0, 0});
  context->saveGState();
  REQUIRE(context->clipToMask(Rect{{0, 0}, {2, 2}}, *mask));
  context->fillRect(Rect{{0, 0}, {2, 2}}, *Rgb(0, 0, 1, 1));
  CHECK(pixels == std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0});
  context->restoreGState();
  // The bottom row was transparent until now, so green there shows that the mask no longer
  // applies.
  context->fillRect(Rect{{0, 0}, {2, 2}}, *Rgb(0, 1, 0, 1));
  CHECK(pixels ==
        std::vector<uint8_t>{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255});
}

TEST_CASE("destination-in keeps what is there by the source's alpha; colour takes its hue") {
  // Destination: opaque grey twice, then nothing.
  const std::vector<uint8_t> start = {128, 128, 128, 255, 128, 128, 128, 255, 0, 0, 0, 0};
  std::vector<uint8_t> pixels = start;
  auto context = BitmapContext::create(pixels.data(), 3, 1, 8, 12, ColorSpace::deviceRGB(),
                                       BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(context != nullptr);
  context->setBlendMode(BlendMode::kDestinationIn);
  REQUIRE(context->drawImage(*Rgba(3, 1, {9, 9, 9, 255, 9, 9, 9, 128, 9, 9, 9, 255})));
  // Colour and alpha are both scaled by the source's alpha: 128 x 128 / 255 = 64 and 255 x 128 /
  // 255 = 128. The source's 9s leave no trace.
  CHECK(pixels == std::vector<uint8_t>{128, 128, 128, 255, 64, 64, 64, 128, 0, 0, 0, 0});

  // Blue at the grey's luminosity: lighter than pure blue, still blue; where nothing was
  // there, the plain fill.
  pixels = start;
  context->setBlendMode(BlendMode::kColor);
  REQUIRE(context->fillRect(Rect{{0, 0}, {3, 1}}, *Rgb(0, 0, 1, 1)));
  // With luminosity weights 0.3, 0.59 and 0.11, lifting blue to the grey's 0.50 gives (0.39, 0.39,
  // 1.39). Drawing that back towards 0.50 until blue fits gives (0.44, 0.44, 1), or 112, 112, 255.
  CHECK(pixels == std::vector<uint8_t>{112, 112, 255, 255, 112, 112, 255, 255, 0, 0, 255, 255});
}

TEST_CASE("source-atop colours what is there and keeps its coverage") {
  // Opaque grey, half-covered grey, nothing; a half-transparent red laid over all three.
  std::vector<uint8_t> pixels = {128, 128, 128, 255, 64, 64, 64, 128, 0, 0, 0, 0};
  auto context = BitmapContext::create(pixels.data(), 3, 1, 8, 12, ColorSpace::deviceRGB(),
                                       BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(context != nullptr);
  context->setBlendMode(BlendMode::kSourceAtop);
  REQUIRE(context->fillRect(Rect{{0, 0}, {3, 1}}, *Rgb(1, 0, 0, 0.5)));
  // The source is weighted by the destination's alpha and the destination by what the source lets
  // through. Red in pixel 1 is 128 x 128 / 255 + 64 x 127 / 255 = 96, with alpha still 128. Pixel
  // 2 has no alpha, so nothing lands there.
  CHECK(pixels == std::vector<uint8_t>{192, 64, 64, 255, 96, 32, 32, 128, 0, 0, 0, 0});
}

}  // namespace kvt_bitmap_context_blend_test
