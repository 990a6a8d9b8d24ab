#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/font.h"
#include "platform/uikit/color.h"
#include "platform/uikit/edge_insets.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/string_drawing.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_uikit_string_drawing_test {

namespace ui = platform::uikit;
namespace cg = platform::coregraphics;

TEST_CASE("edge insets print as the interface kit prints them") {
  struct Case {
    ui::EdgeInsets insets;
    const char* text;
  };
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
      if (context.data()[y * context.bytesPerRow() + x * 4 + 3] == 0) continue;
      CHECK((x >= 5 && x < 17 && y >= 4 && y < 38));
      ++width;
    }
    if (width == 0) continue;
    if (first_row < 0) first_row = y, first_width = width;
    last_row = y, last_width = width;
  }
  REQUIRE(first_row >= 0);
  // A T's bar is on top: upright text has its widest ink row first.
  CHECK(first_width > last_width);
  CHECK(last_row > first_row);
}

}  // namespace kvt_uikit_string_drawing_test
