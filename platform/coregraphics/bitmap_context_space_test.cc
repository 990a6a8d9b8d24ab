/*
 * Draws fills and small images into bitmaps of a few pixels and compares the resulting bytes
 * exactly. Outside the clearing case the pixels hold alpha alone, so one byte is one pixel and the
 * expected vectors read as pictures, top row first. AlphaContext hands the caller's vector to the
 * context as its pixel memory, so a check reads the result of a draw straight from that vector.
 * Blend mode, interpolation quality and CTM are context state and have to be set before the draw
 * they are to affect.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kvt_bitmap_context_space_test {

using namespace platform::coregraphics;

// An alpha-only image of `width` x rows, one byte a pixel, rows from the top.
std::shared_ptr<const Image> AlphaImage(int width, std::vector<uint8_t> bytes) {
  // `width` must not be zero, and the byte count should be a multiple of it: the integer division
  // leaves any remainder outside the last row.
  const int height = static_cast<int>(bytes.size()) / width;
  return Image::create(width, height, 8, 8, width, nullptr,
                       BitmapInfoWithAlpha(ImageAlphaInfo::kOnly),
                       platform::foundation::Data::create(std::string(bytes.begin(), bytes.end())));
}

// The context draws into `*memory` without owning it, so the vector must outlive the context and
// must not be resized after this call.
std::unique_ptr<BitmapContext> AlphaContext(std::vector<uint8_t>* memory, int width, int height,
                                            ContextOrigin origin = ContextOrigin::kTopLeft) {
  memory->assign(static_cast<size_t>(width) * height, 0);
  return BitmapContext::create(memory->data(), width, height, 8, width, nullptr,
                               BitmapInfoWithAlpha(ImageAlphaInfo::kOnly), origin);
}

Rect R(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

TEST_CASE("alpha-only contexts keep the alpha of what is drawn, blended or copied") {
  std::vector<uint8_t> memory;
  auto context = AlphaContext(&memory, 2, 1);
  REQUIRE(context != nullptr);
  const auto half = Color::create(ColorSpace::deviceRGB(), {1, 0, 0, 0.5});
  REQUIRE(context->fillRect(R(0, 0, 2, 1), *half));
  CHECK(memory == std::vector<uint8_t>{128, 128});
  // Normal blending adds over what is there; copying replaces it.
  REQUIRE(context->drawImageInRect(R(0, 0, 1, 1), *AlphaImage(1, {128})));
  context->setBlendMode(BlendMode::kCopy);
  REQUIRE(context->drawImageInRect(R(1, 0, 1, 1), *AlphaImage(1, {10})));
  // Pixel 0 blends to 128 + 128 x 127 / 255 = 191.75, stored as 192. In pixel 1 the 10 replaces
  // the 128; blending would have left 133.
  CHECK(memory == std::vector<uint8_t>{192, 10});
}

TEST_CASE("image rows follow the origin and the sign of the transformation") {
  const auto image = AlphaImage(1, {1, 2, 3});  // top row 1
  struct Case {
    std::string what;
    ContextOrigin origin;
    bool flip;
    Rect rect;
    std::vector<uint8_t> memory;
  };
  const Case cases[] = {
      {"top-left: upright from the rectangle's smaller y", ContextOrigin::kTopLeft, false,
       R(0, 1, 1, 3), {0, 1, 2, 3}},
      {"bottom-left: y runs up from the last row, image upright", ContextOrigin::kBottomLeft,
       false, R(0, 0, 1, 3), {0, 1, 2, 3}},
      {"bottom-left flipped: user row = memory row, image upside down", ContextOrigin::kBottomLeft,
       true, R(0, 1, 1, 3), {0, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    std::vector<uint8_t> memory;
    auto context = AlphaContext(&memory, 1, 4, c.origin);
    REQUIRE(context != nullptr);
    if (c.flip) {
      // The two calls together map user y to 4 - y, which cancels the upward y of the bottom-left
      // origin: user row 1 is memory row 1 again.
      context->translateCTM(0, 4);
      context->scaleCTM(1, -1);
    }
    context->setBlendMode(BlendMode::kCopy);
    REQUIRE(context->drawImageInRect(c.rect, *image));
    CHECK(memory == c.memory);
  }
}

TEST_CASE("clearing zeroes the covered pixels whatever the blend mode; states nest") {
  std::vector<uint8_t> memory(4 * 3 * 2, 0xFF);
  auto context = BitmapContext::create(memory.data(), 3, 2, 8, 12, ColorSpace::deviceRGB(),
                                       BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(context != nullptr);
  context->saveGState();
  context->scaleCTM(2, 1);
  context->setBlendMode(BlendMode::kSourceIn);
  context->clearRect(R(1, 1, 5, 5));  // pixels 2 of row 1 only, clipped
  context->restoreGState();
  context->restoreGState();  // nothing saved: no change
  // A horizontal scale still at 2 would clear pixels 0 and 1 here, so zeroing bytes 0 to 3 alone
  // also shows that the restore brought the CTM back.
  context->clearRect(R(0, 0, 1, 1));
  std::vector<uint8_t> expected(4 * 3 * 2, 0xFF);
  for (int i : {0, 1, 2, 3, 20, 21, 22, 23}) expected[i] = 0;
  CHECK(memory == expected);
  // Rectangles that are not finite or lie outside clear nothing.
  context->clearRect(R(std::numeric_limits<double>::quiet_NaN(), 0, 1, 1));
  context->clearRect(R(-5, -5, 2, 2));
  CHECK(memory == expected);
}

TEST_CASE("medium interpolation samples between pixels") {
  std::vector<uint8_t> memory;
  auto context = AlphaContext(&memory, 4, 1);
  REQUIRE(context != nullptr);
  context->setBlendMode(BlendMode::kCopy);
  context->setInterpolationQuality(InterpolationQuality::kMedium);
  REQUIRE(context->drawImageInRect(R(0, 0, 4, 1), *AlphaImage(2, {0, 200})));
  // Pixel centre x + 0.5 falls at (x + 0.5) / 2 - 0.5 in the image: -0.25, 0.25, 0.75 and 1.25.
  // The outer two are held to the end pixels; the inner two mix 0 and 200 into 50 and 150.
  CHECK(memory == std::vector<uint8_t>{0, 50, 150, 200});
  context->setInterpolationQuality(InterpolationQuality::kNone);
  REQUIRE(context->drawImageInRect(R(0, 0, 4, 1), *AlphaImage(2, {0, 200})));
  CHECK(memory == std::vector<uint8_t>{0, 0, 200, 200});
}

TEST_CASE("a context without memory owns zeroed pixels") {
  auto context = BitmapContext::create(nullptr, 3, 2, 8, 3, nullptr,
                                       BitmapInfoWithAlpha(ImageAlphaInfo::kOnly));
  REQUIRE(context != nullptr);
  CHECK(std::vector<uint8_t>(context->data(), context->data() + 6) == std::vector<uint8_t>(6, 0));
  const auto full = Color::create(ColorSpace::deviceGray(), {0, 1});
  REQUIRE(context->fillRect(R(2, 1, 1, 1), *full));
  CHECK(context->data()[5] == 255);
  CHECK(context->bytesPerRow() == 3);
}

TEST_CASE("cropping widens to whole pixels, clips to the image and refuses what is empty") {
  const auto image = AlphaImage(3, {1, 2, 3, 4, 5, 6});
  struct Case {
    std::string what;
    Rect rect;
    int width, height;
    std::vector<uint8_t> bytes;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Edges move outward to whole pixels and are then cut to the 3 x 2 image. In the second case x
  // from 0.5 to 0.6 becomes 0 to 1 and y from 1.2 to 1.3 becomes 1 to 2, which is the single pixel
  // 4.
  const Case cases[] = {
      {"inside", R(1, 0, 2, 2), 2, 2, {2, 3, 5, 6}},
      {"fractions widen", R(0.5, 1.2, 0.1, 0.1), 1, 1, {4}},
      {"clipped", R(-4, 1, 6, 9), 2, 1, {4, 5}},
      {"negative size counts from the far corner", R(3, 2, -1, -1), 1, 1, {6}},
      {"outside", R(3, 0, 2, 2), 0, 0, {}},
      {"empty", R(1, 1, 0, 0), 0, 0, {}},
      {"not finite", R(nan, 0, 1, 1), 0, 0, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto crop = Image::createWithImageInRect(*image, c.rect);
    // Empty `bytes` marks a crop that must come back null; the `continue` keeps the lines below
    // from dereferencing it.
    if (c.bytes.empty()) {
      CHECK(crop == nullptr);
      continue;
    }
    REQUIRE(crop != nullptr);
    CHECK(crop->width() == c.width);
    CHECK(crop->height() == c.height);
    const uint8_t* p = crop->data()->bytes();
    // Reading all rows as one run relies on the crop being tightly packed: the first case gives 2,
    // 3, 5, 6 although the source rows are three bytes long.
    CHECK(std::vector<uint8_t>(p, p + c.bytes.size()) == c.bytes);
  }
}

}  // namespace kvt_bitmap_context_space_test
