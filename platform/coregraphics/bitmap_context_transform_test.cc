// Drawing under a CTM that turns user space: fills, clears, clips and bilinear image draws.
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"

#include <doctest/doctest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace platform::coregraphics {
namespace kvt_bitmap_context_transform_test {

using Rgba = std::array<int, 4>;

// Passing no memory makes the context allocate its own zeroed pixels, so whatever a test leaves
// undrawn reads {0, 0, 0, 0}.
std::unique_ptr<BitmapContext> Rgba8(int width, int height) {
  return BitmapContext::create(nullptr, width, height, 8, static_cast<size_t>(width) * 4,
                               ColorSpace::deviceRGB(),
                               BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast));
}

// Copies the pixel out as ints, so that differences can go negative. `x` and `y` are not checked
// and must lie inside the context.
Rgba At(const BitmapContext& context, int x, int y) {
  const uint8_t* p = context.data() + static_cast<size_t>(y) * context.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

std::shared_ptr<const Color> Red() {
  return Color::create(ColorSpace::deviceRGB(), {1, 0, 0, 1});
}

TEST_CASE("a turned image is sampled bilinearly between its pixels") {
  // Nine opaque colours, drawn into a 4 x 4 point square turned 30 degrees about the centre
  // of a 6 x 6 context. The expected pixels were worked out once, independently, from the
  // pixel centres mapped back into the image.
  const uint8_t pixels[3][3][3] = {{{250, 10, 10}, {10, 250, 10}, {10, 10, 250}},
                                   {{200, 200, 0}, {0, 200, 200}, {200, 0, 200}},
                                   {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}}};
  std::string bytes;
  for (const auto& row : pixels) {
    // The casts are required: braces do not allow a narrowing conversion from uint8_t to char.
    for (const auto& p : row) bytes += {char(p[0]), char(p[1]), char(p[2]), char(255)};
  }
  const auto image = Image::create(3, 3, 8, 32, 12, ColorSpace::deviceRGB(),
                                   BitmapInfoWithAlpha(ImageAlphaInfo::kLast),
                                   foundation::Data::create(std::move(bytes)));
  REQUIRE(image != nullptr);
  // Indexed [y][x], top row first. Alpha is either 0 or 255, so edges are not softened. Pixel (2,
  // 0) maps to a point outside the centre of the image's first pixel and takes that pixel's colour
  // unmixed.
  const Rgba expected[6][6] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}, {250, 10, 10, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 0, 0, 0},
       {0, 0, 0, 0},
       {213, 72, 13, 255},
       {67, 193, 10, 255},
       {0, 0, 0, 0},
       {0, 0, 0, 0}},
      {{0, 0, 0, 0},
       {152, 152, 0, 255},
       {107, 190, 86, 255},
       {19, 195, 120, 255},
       {27, 59, 199, 255},
       {10, 10, 250, 255}},
      {{0, 0, 0, 255},
       {42, 47, 29, 255},
       {70, 154, 141, 255},
       {115, 111, 199, 255},
       {155, 2, 212, 255},
       {0, 0, 0, 0}},
      {{0, 0, 0, 0},
       {0, 0, 0, 0},
       {158, 158, 158, 255},
       {227, 194, 232, 255},
       {0, 0, 0, 0},
       {0, 0, 0, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  auto context = Rgba8(6, 6);
  // The later call acts on user space first: the rectangle is turned about its own centre at the
  // origin and then moved to (3, 3).
  context->translateCTM(3, 3);
  context->concatCTM(AffineTransform::rotation(std::numbers::pi / 6));
  CHECK_FALSE(context->isAxisAligned());
  // Pixel (2, 2) has its centre at (-0.5, -0.5) from the middle; turned back by 30 degrees that is
  // (-0.68, -0.18), or (0.49, 0.86) counted in image pixels. Mixing the four pixels around that
  // point gives a red of 107.
  REQUIRE(context->drawImageInRect({{-2, -2}, {4, 4}}, *image));
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      CAPTURE(x);
      CAPTURE(y);
      const Rgba got = At(*context, x, y);
      // One level of difference is allowed for rounding in the sines and the mixing.
      for (int i = 0; i < 4; ++i) CHECK(std::abs(got[i] - expected[y][x][i]) <= 1);
    }
  }
}

TEST_CASE("under a turned CTM fills, clears and clips cover the pixels whose centres fall inside") {
  // The 10 x 4 rectangle at (-5, -2), turned a quarter about the centre of a 12 x 12 context,
  // stands as the column [4, 8) x [1, 11).
  const auto in_column = [](int x, int y) { return x >= 4 && x < 8 && y >= 1 && y < 11; };
  // The 6 x 6 square about the centre turned by 45 degrees: a diamond of half-diagonal 3 * sqrt 2.
  const auto in_diamond = [](int x, int y) {
    // For pixel centres this sum is a whole number and the bound is about 4.24, so 4 is inside, 5
    // is outside and no centre falls on the edge.
    return std::abs(x + 0.5 - 6) + std::abs(y + 0.5 - 6) < 3 * std::sqrt(2.0);
  };
  // `draw` acts on a fresh, transparent context; `red` then tells for each pixel whether it must
  // have been painted.
  struct Case {
    const char* name;
    std::function<void(BitmapContext&)> draw;
    std::function<bool(int, int)> red;
  };
  const Case cases[] = {
      {"a fill under a quarter turn",
       [](BitmapContext& c) {
         c.translateCTM(6, 6);
         c.concatCTM(AffineTransform::rotation(std::numbers::pi / 2));
         c.fillRect({{-5, -2}, {10, 4}}, *Red());
       },
       in_column},
      {"a clear under a quarter turn leaves the rest of a full fill",
       [](BitmapContext& c) {
         c.fillRect({{0, 0}, {12, 12}}, *Red());
         c.translateCTM(6, 6);
         c.concatCTM(AffineTransform::rotation(std::numbers::pi / 2));
         c.clearRect({{-5, -2}, {10, 4}});
       },
       [&](int x, int y) { return !in_column(x, y); }},
      {"a clip set under an eighth turn keeps its shape once the CTM is back upright",
       [](BitmapContext& c) {
         c.saveGState();
         c.translateCTM(6, 6);
         c.concatCTM(AffineTransform::rotation(std::numbers::pi / 4));
         c.clipToRoundedRect({{-3, -3}, {6, 6}}, 0);
         // Undoes the turn and then the move, the reverse of the order in which they were applied.
         // The fill afterwards covers the whole context, so only the stored clip can give the
         // diamond.
         c.concatCTM(AffineTransform::rotation(-std::numbers::pi / 4));
         c.translateCTM(-6, -6);
         c.fillRect({{0, 0}, {12, 12}}, *Red());
         c.restoreGState();
       },
       in_diamond},
      {"a transform that is not finite is ignored",
       [](BitmapContext& c) {
         // Had either of these two been multiplied in, the NaN or infinity would stay in the CTM
         // and the fill below could not give the column.
         c.concatCTM({std::nan(""), 0, 0, 1, 0, 0});
         c.concatCTM({1, 0, 0, 1, 0, INFINITY});
         c.translateCTM(6, 6);
         c.concatCTM(AffineTransform::rotation(std::numbers::pi / 2));
         c.fillRect({{-5, -2}, {10, 4}}, *Red());
       },
       in_column},
      {"a huge turned rectangle covers the context and no more",
       [](BitmapContext& c) {
         c.concatCTM(AffineTransform::rotation(std::numbers::pi / 4));
         // The corners lie about 1.4e12 from the origin, far beyond a 32-bit pixel index, so the
         // area has to be cut to the context before it is walked.
         c.fillRect({{-1e12, -1e12}, {2e12, 2e12}}, *Red());
       },
       [](int, int) { return true; }},
      {"a flattening transform draws nothing",
       [](BitmapContext& c) {
         // The determinant is 1 x 1 - 1 x 1 = 0: all points fall on one line, and there is no
         // inverse to map pixels back with.
         c.concatCTM({1, 1, 1, 1, 0, 0});
         c.fillRect({{0, 0}, {12, 12}}, *Red());
       },
       [](int, int) { return false; }},
  };
  for (const Case& k : cases) {
    CAPTURE(k.name);
    auto context = Rgba8(12, 12);
    k.draw(*context);
    int wrong = 0;
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        // The comparison is exact, so a partly covered edge pixel would count as wrong too.
        const Rgba want = k.red(x, y) ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 0};
        if (At(*context, x, y) != want) ++wrong;
      }
    }
    CHECK(wrong == 0);
  }
}

TEST_CASE("a turned draw keeps the image's rows the way the context's origin runs them") {
  // A whole turn leaves a sine of about 1e-16: the draw takes the turned path yet must land
  // exactly where the upright path puts it, in both origins.
  const std::string bytes = {char(255), 0, 0,         char(255), 0, char(255), 0, char(255),
                             0,         0, char(255), char(255), 9, 9,         9, char(255)};
  // The four pixels all differ, so a swapped row or column changes the bytes.
  const auto image =
      Image::create(2, 2, 8, 32, 8, ColorSpace::deviceRGB(),
                    BitmapInfoWithAlpha(ImageAlphaInfo::kLast), foundation::Data::create(bytes));
  REQUIRE(image != nullptr);
  for (const ContextOrigin origin : {ContextOrigin::kTopLeft, ContextOrigin::kBottomLeft}) {
    CAPTURE(origin == ContextOrigin::kTopLeft);
    auto draw = [&](bool turned) {
      auto context =
          BitmapContext::create(nullptr, 4, 4, 8, 16, ColorSpace::deviceRGB(),
                                BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast), origin);
      if (turned) context->concatCTM(AffineTransform::rotation(2 * std::numbers::pi));
      // Confirms that the tiny sine really counts as turned; otherwise both draws would take the
      // upright path and the comparison would prove nothing.
      CHECK(context->isAxisAligned() == !turned);
      context->drawImageInRect({{1, 1}, {2, 2}}, *image);
      // Copies all 4 x 4 x 4 bytes, since the pixels belong to the context and go with it when the
      // lambda returns.
      return std::string(reinterpret_cast<const char*>(context->data()), 64);
    };
    // No tolerance is needed: the image is drawn one to one on whole pixels, so samples fall on
    // pixel centres and the tiny error is lost in rounding.
    CHECK(draw(true) == draw(false));
  }
}

}  // namespace kvt_bitmap_context_transform_test
}  // namespace platform::coregraphics
