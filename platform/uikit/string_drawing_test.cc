/*
 * Checks the printed form of edge insets, then text measuring and drawing. The drawing cases
 * render into small image contexts and read the pixels back, judging ink by the alpha byte or by
 * pure red and blue. They compare extents and positions of ink rather than exact images, so they
 * do not depend on the precise glyph shapes. Attributes supplies the shared starting point, a
 * system font at a given size in black, and the cases change what they need.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/font.h"
#include "platform/uikit/color.h"
#include "platform/uikit/edge_insets.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/string_drawing.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdlib>
#include <numbers>
#include <string>

namespace kvt_uikit_string_drawing_test {

namespace ui = platform::uikit;
namespace cg = platform::coregraphics;

TEST_CASE("edge insets print as the interface kit prints them") {
  struct Case {
    ui::EdgeInsets insets;
    const char* text;
  };
  // The last case covers a fraction, a negative number, and a small value that has to print as
  // 0.001 rather than with an exponent.
  const Case cases[] = {
      {{1, 2, 3, 4}, "{1, 2, 3, 4}"},
      {{0, 0, 0, 0}, "{0, 0, 0, 0}"},
      {{0.5, -2, 1e-3, 1024.25}, "{0.5, -2, 0.001, 1024.25}"},
  };
  for (const Case& c : cases) CHECK(ui::StringFromEdgeInsets(c.insets) == c.text);
}

ui::TextAttributes Attributes(double size) {
  ui::TextAttributes attributes;
  attributes.font = platform::coretext::Font::createWithDescriptor(
      platform::coretext::FontDescriptor::systemFont(), size);
  attributes.foregroundColor = ui::Color::colorWithRed(0, 0, 0, 1);
  return attributes;
}

TEST_CASE("text is measured line by line from its font's metrics") {
  const ui::TextAttributes attributes = Attributes(20);
  REQUIRE(attributes.font != nullptr);
  const double line =
      attributes.font->ascent() + attributes.font->descent() + attributes.font->leading();
  const cg::Size one = ui::BoundingSizeOfText("Wide line", attributes);
  const cg::Size two = ui::BoundingSizeOfText("Wide line\nab", attributes);
  CHECK(one.width > 0);
  CHECK(one.height == doctest::Approx(line));
  // The second line, "ab", is the narrower one, so adding it must leave the width alone and only
  // double the height.
  CHECK(two.width == doctest::Approx(one.width));
  CHECK(two.height == doctest::Approx(2 * line));
  CHECK(ui::BoundingSizeOfText("", attributes) == cg::kSizeZero);
  CHECK(ui::BoundingSizeOfText("x", ui::TextAttributes{}) == cg::kSizeZero);
}

TEST_CASE("text is drawn upright inside its rectangle and clipped to it") {
  auto renderer = ui::GraphicsImageContext::begin({40, 40}, false, 1);
  REQUIRE(renderer != nullptr);
  const ui::TextAttributes attributes = Attributes(30);
  // A rectangle narrower than the text: nothing may land outside it.
  const cg::Rect rect{{5, 4}, {12, 34}};
  ui::DrawTextInRect("TTT", attributes, rect, &renderer->context());
  const cg::BitmapContext& context = renderer->context();
  int first_row = -1, last_row = -1;
  int first_width = 0, last_width = 0;
  for (int y = 0; y < context.height(); ++y) {
    int width = 0;
    for (int x = 0; x < context.width(); ++x) {
      // Pixels are four bytes with alpha last. Zero alpha means nothing was drawn there, which
      // relies on the context starting out transparent.
      if (context.data()[y * context.bytesPerRow() + x * 4 + 3] == 0) continue;
      CHECK((x >= 5 && x < 17 && y >= 4 && y < 38));
      ++width;
    }
    if (width == 0) continue;
    if (first_row < 0) first_row = y, first_width = width;
    last_row = y, last_width = width;
  }
  // Without any ink the bounds check in the loop would never run and the test would prove nothing.
  REQUIRE(first_row >= 0);
  // A T's bar is on top: upright text has its widest ink row first.
  CHECK(first_width > last_width);
  CHECK(last_row > first_row);
}

TEST_CASE("text under a turned CTM turns with it") {
  // "TTT" centred on the middle of the picture, upright and turned a quarter clockwise: the
  // turned line stands tall, its bars (the top of the text) on the right, inside the turned
  // rectangle.
  struct Ink {
    // The starting values lie outside the 60 pixel picture, so the first inked pixel replaces all
    // four, and a right of -1 means no ink was found.
    int left = 60, top = 60, right = -1, bottom = -1;
    int left_column = 0, right_column = 0;  // inked pixels in the outermost columns
  };
  auto draw = [](double angle) {
    auto renderer = ui::GraphicsImageContext::begin({60, 60}, false, 1);
    REQUIRE(renderer != nullptr);
    cg::BitmapContext& context = renderer->context();
    // Moving the origin to the centre first makes the rotation turn about (30, 30). The rectangle
    // is centred on that origin, so upright it covers [2, 58) x [18, 42).
    context.translateCTM(30, 30);
    context.concatCTM(cg::AffineTransform::rotation(angle));
    ui::DrawTextInRect("TTT", Attributes(18), {{-28, -12}, {56, 24}}, &context);
    Ink ink;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 60; ++x) {
        if (context.data()[y * context.bytesPerRow() + x * 4 + 3] == 0) continue;
        ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
      }
    }
    for (int y = 0; y < 60; ++y) {
      // With no ink, left is still 60 and right -1, and neither is a column of the picture.
      if (ink.right < 0) break;
      ink.left_column += context.data()[y * context.bytesPerRow() + ink.left * 4 + 3] != 0;
      ink.right_column += context.data()[y * context.bytesPerRow() + ink.right * 4 + 3] != 0;
    }
    return ink;
  };
  const Ink upright = draw(0);
  REQUIRE(upright.right >= 0);
  CHECK(upright.right - upright.left > upright.bottom - upright.top);
  const Ink turned = draw(std::numbers::pi / 2);
  REQUIRE(turned.right >= 0);
  CHECK(turned.bottom - turned.top > turned.right - turned.left);
  // A quarter turn takes (x, y) to (-y, x), so the top of the rectangle at y = -12 lands at x =
  // 12, the right side. The bars of the Ts fill more of that column than the feet of the stems
  // fill of the left one.
  CHECK(turned.right_column > turned.left_column);
  // The turned clip keeps the ink inside the turned rectangle [18, 42) x [2, 58).
  CHECK(turned.left >= 18);
  CHECK(turned.right < 42);
  CHECK(turned.top >= 2);
  CHECK(turned.bottom < 58);
  // The line keeps its length when turned.
  CHECK(std::abs((turned.bottom - turned.top) - (upright.right - upright.left)) <= 2);
}

TEST_CASE("an outline stroke is drawn over the fill, or alone for a positive width") {
  struct Case {
    double stroke_width;
    bool fill;
    bool stroke;
  };
  // Zero fills only, a negative width fills and strokes, a positive one strokes only. At size 36,
  // a width of 4 gives an outline 1.44 wide.
  const Case cases[] = {{0, true, false}, {-4, true, true}, {4, false, true}};
  for (const Case& c : cases) {
    CAPTURE(c.stroke_width);
    auto renderer = ui::GraphicsImageContext::begin({40, 40}, false, 1);
    REQUIRE(renderer != nullptr);
    ui::TextAttributes attributes = Attributes(36);
    attributes.foregroundColor = ui::Color::colorWithRed(1, 0, 0, 1);
    attributes.strokeColor = ui::Color::colorWithRed(0, 0, 1, 1);
    attributes.strokeWidth = c.stroke_width;
    ui::DrawTextInRect("I", attributes, {{0, 0}, {40, 40}}, &renderer->context());
    const cg::BitmapContext& context = renderer->context();
    int red = 0, blue = 0, blue_left = 40;
    for (int y = 0; y < context.height(); ++y) {
      for (int x = 0; x < context.width(); ++x) {
        const uint8_t* pixel = context.data() + y * context.bytesPerRow() + x * 4;
        // Only unmixed colours count. Pixels where the stroke blends with the fill or the edges
        // are partly covered fall in neither total.
        if (pixel[0] == 255 && pixel[2] == 0) ++red;
        if (pixel[2] == 255 && pixel[0] == 0) ++blue, blue_left = std::min(blue_left, x);
      }
    }
    CHECK((red > 0) == c.fill);
    CHECK((blue > 0) == c.stroke);
    if (c.fill && c.stroke) {
      // The outline sits on the glyph's edge: the leftmost ink is the stroke's.
      int red_left = 40;
      for (int y = 0; y < context.height(); ++y) {
        // The bound shrinks as red is found: a hit at column 15 ends that row, and later rows look
        // only at columns 0 to 14. What remains is the leftmost pure red column of the picture.
        for (int x = 0; x < red_left; ++x) {
          const uint8_t* pixel = context.data() + y * context.bytesPerRow() + x * 4;
          if (pixel[0] == 255 && pixel[2] == 0) red_left = x;
        }
      }
      CHECK(blue_left < red_left);
    }
  }
}

}  // namespace kvt_uikit_string_drawing_test
