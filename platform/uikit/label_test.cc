/*
 * Exercises text measuring and truncation, image view drawing, and labels with plain and
 * attributed text. Expected text sizes come from measuring with the same font, so the cases don't
 * depend on one font's exact metrics. The drawing cases call drawRect directly on an off-screen
 * context of scale 1, take the resulting image and read its bytes, so one point is one pixel.
 * Small helpers build the source image and read back pixels or inked rows.
 */
#include "platform/coregraphics/color_space.h"
#include "platform/coretext/font.h"
#include "platform/foundation/data.h"
#include "platform/uikit/color.h"
#include "platform/uikit/font_text_style.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/string_drawing.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kvt_uikit_label_test {

namespace ui = platform::uikit;
namespace cg = platform::coregraphics;

// A width of 0 means no wrapping, which is how the reference widths are measured.
ui::TextAttributes Wrapping(double width) {
  ui::TextAttributes attributes;
  attributes.font = ui::PreferredFontForTextStyle(ui::FontTextStyle::kSubheadline);
  attributes.wrapWidth = width;
  return attributes;
}

TEST_CASE("text wraps between words at the wrap width and breaks a word wider than it") {
  const ui::TextAttributes unwrapped = Wrapping(0);
  REQUIRE(unwrapped.font != nullptr);
  // A line's height here includes the font's leading, unlike the lines of an attributed text,
  // which are checked further down without it.
  const double line =
      unwrapped.font->ascent() + unwrapped.font->descent() + unwrapped.font->leading();
  const double word = ui::BoundingSizeOfText("mmmm", unwrapped).width;
  const double pair = ui::BoundingSizeOfText("mmmm mmmm", unwrapped).width;

  struct Case {
    const char* text;
    double wrapWidth;
    int lines;
  };
  // The widths sit one point either side of the two-word width, so the same text goes from one
  // line to two. At 0.6 of a word's width two of the four letters fit, giving two lines; at 0.5
  // points no letter fits, yet each line still takes one, giving four.
  const Case cases[] = {
      {"mmmm mmmm", pair + 1, 1},
      {"mmmm mmmm", pair - 1, 2},
      {"mmmm mmmm mmmm", pair + 1, 2},
      {"mmmm\nmmmm mmmm", pair + 1, 2},
      // Wider than the wrap width alone: broken between characters, never an empty line.
      {"mmmm", word * 0.6, 2},
      {"mmmm", 0.5, 4},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CAPTURE(c.wrapWidth);
    const cg::Size size = ui::BoundingSizeOfText(c.text, Wrapping(c.wrapWidth));
    CHECK(size.height == doctest::Approx(line * c.lines));
    // Checked only where a whole word fits: in the 0.5 case a single letter is already wider than
    // the wrap width.
    if (c.wrapWidth > word) CHECK(size.width <= c.wrapWidth);
  }
  CHECK(ui::PreferredFontForTextStyle(ui::FontTextStyle::kHeadline)->size() == 17);
}

// A 3 x 3 image: red corners, green edges, a blue middle.
std::shared_ptr<ui::Image> NinePatch() {
  std::string bytes;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Counts the axes on which the pixel is in the middle: (0, 0) gives 0 and red, (1, 0) gives
      // 1 and green, (1, 1) gives 2 and blue.
      const int edges = (x == 1) + (y == 1);
      const char pixel[4] = {edges == 0 ? '\xff' : '\0', edges == 1 ? '\xff' : '\0',
                             edges == 2 ? '\xff' : '\0', '\xff'};
      bytes.append(pixel, 4);
    }
  }
  return ui::Image::imageWithCGImage(
      cg::Image::create(3, 3, 8, 32, 12, cg::ColorSpace::deviceRGB(),
                        cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kLast),
                        platform::foundation::Data::create(bytes)));
}

// Expects four bytes a pixel and a point inside the image; neither is checked. Rows are stepped by
// the image's own stride, which may be more than the width times four.
std::vector<int> PixelAt(const ui::Image& image, int x, int y) {
  const auto& pixels = *image.CGImage();
  const uint8_t* p = pixels.data()->bytes() + y * pixels.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST_CASE("an image view stretches a stretchable image's middle and keeps its corners") {
  const auto image = NinePatch()->resizableImageWithCapInsets({1, 1, 1, 1});
  CHECK(image->capInsets() == ui::EdgeInsets{1, 1, 1, 1});
  auto view = ui::ImageView::initWithImage(image);
  CHECK(view->frame().size == cg::Size{3, 3});
  // With caps of 1 the columns split at 1 and 8 and the rows at 1 and 5, so the middle covers x 1
  // to 7 and y 1 to 4.
  view->setFrame({{0, 0}, {9, 6}});
  auto context = ui::GraphicsImageContext::begin({9, 6}, false, 1);
  REQUIRE(context != nullptr);
  view->drawRect(view->bounds(), context->context());
  const auto drawn = context->imageFromCurrentImageContext();
  REQUIRE(drawn != nullptr);
  const std::vector<int> red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  CHECK(PixelAt(*drawn, 0, 0) == red);
  CHECK(PixelAt(*drawn, 8, 5) == red);
  CHECK(PixelAt(*drawn, 4, 0) == green);
  CHECK(PixelAt(*drawn, 0, 3) == green);
  CHECK(PixelAt(*drawn, 4, 3) == blue);
  // The last pixel of the middle. Plain scaling of the whole image would put the red corner here,
  // since x 7 of 9 and y 4 of 6 both fall in the last third.
  CHECK(PixelAt(*drawn, 7, 4) == blue);
}

TEST_CASE("an image view shows the pixels turned and mirrored as the orientation says") {
  // 3 x 2 stored pixels, each of its own colour.
  constexpr int kW = 3, kH = 2;
  // Red is 40, 120 or 200 by column and green 60 or 180 by row, so all six pixels differ and a
  // misplaced one shows up.
  auto colour = [](int x, int y) { return std::vector<int>{40 + 80 * x, 60 + 120 * y, 0, 255}; };
  std::string bytes;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      for (int component : colour(x, y)) bytes.push_back(static_cast<char>(component));
    }
  }
  const auto pixels = cg::Image::create(kW, kH, 8, 32, kW * 4, cg::ColorSpace::deviceRGB(),
                                        cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kLast),
                                        platform::foundation::Data::create(bytes));
  struct Case {
    ui::ImageOrientation orientation;
    // Where the stored pixel (x, y) is shown.
    int (*u)(int x, int y);
    int (*v)(int x, int y);
  };
  // Taking kLeft, the stored pixel (2, 0) is shown at u = 0 and v = 3 - 1 - 2 = 0, the top left
  // corner. The lambdas capture nothing, which lets them convert to plain function pointers; kW
  // and kH are constants and need no capture.
  const Case cases[] = {
      {ui::ImageOrientation::kUp, [](int x, int) { return x; }, [](int, int y) { return y; }},
      {ui::ImageOrientation::kDown, [](int x, int) { return kW - 1 - x; },
       [](int, int y) { return kH - 1 - y; }},
      {ui::ImageOrientation::kLeft, [](int, int y) { return y; },
       [](int x, int) { return kW - 1 - x; }},
      {ui::ImageOrientation::kRight, [](int, int y) { return kH - 1 - y; },
       [](int x, int) { return x; }},
      {ui::ImageOrientation::kUpMirrored, [](int x, int) { return kW - 1 - x; },
       [](int, int y) { return y; }},
      {ui::ImageOrientation::kDownMirrored, [](int x, int) { return x; },
       [](int, int y) { return kH - 1 - y; }},
      {ui::ImageOrientation::kLeftMirrored, [](int, int y) { return y; },
       [](int x, int) { return x; }},
      {ui::ImageOrientation::kRightMirrored, [](int, int y) { return kH - 1 - y; },
       [](int x, int) { return kW - 1 - x; }},
  };
  for (const Case& c : cases) {
    CAPTURE(static_cast<int>(c.orientation));
    const auto image = ui::Image::imageWithCGImage(pixels, 1, c.orientation);
    const cg::Size shown = image->size();
    // A quarter turn swaps the sides. The stored picture is 3 by 2, so a shown width of 2 marks a
    // turned one; a square picture could not tell them apart.
    const bool turned = shown.width == kH;
    CHECK(shown == (turned ? cg::Size{kH, kW} : cg::Size{kW, kH}));
    auto view = ui::ImageView::initWithImage(image);
    // The frame equals the shown size, so no pixel is scaled or blended and the colours can be
    // compared exactly.
    view->setFrame({{0, 0}, shown});
    auto context = ui::GraphicsImageContext::begin(shown, false, 1);
    REQUIRE(context != nullptr);
    view->drawRect(view->bounds(), context->context());
    const auto drawn = context->imageFromCurrentImageContext();
    REQUIRE(drawn != nullptr);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) CHECK(PixelAt(*drawn, c.u(x, y), c.v(x, y)) == colour(x, y));
    }
  }
}

TEST_CASE("a template image shows its coverage in the image view's tint colour") {
  // Opaque red at the corners, clear elsewhere.
  std::string bytes;
  // Pixels run row by row, so index i is 3 * y + x and the corners are 0, 2, 6 and 8.
  for (int i = 0; i < 9; ++i) {
    const bool corner = i == 0 || i == 2 || i == 6 || i == 8;
    // The length is given because the bytes contain zeros; without it the string would end after
    // the first byte.
    bytes += corner ? std::string("\xff\0\0\xff", 4) : std::string(4, '\0');
  }
  const auto corners = ui::Image::imageWithCGImage(
      cg::Image::create(3, 3, 8, 32, 12, cg::ColorSpace::deviceRGB(),
                        cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kLast),
                        platform::foundation::Data::create(bytes)));
  const auto template_image =
      corners->imageWithRenderingMode(ui::ImageRenderingMode::kAlwaysTemplate);
  CHECK(template_image->renderingMode() == ui::ImageRenderingMode::kAlwaysTemplate);
  // Changing the rendering mode yields another image and leaves the one it was called on as it
  // was.
  CHECK(corners->renderingMode() == ui::ImageRenderingMode::kAutomatic);
  const std::vector<int> red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
  struct Case {
    std::shared_ptr<ui::Image> image;
    bool tinted;
    std::vector<int> corner;
  };
  // The tint shows only when the image is a template and a colour is set; with either missing, the
  // corners stay red.
  const Case cases[] = {
      {template_image, true, blue}, {template_image, false, red}, {corners, true, red}};
  for (const Case& c : cases) {
    auto view = ui::ImageView::initWithImage(c.image);
    if (c.tinted) view->setTintColor(ui::Color::colorWithRed(0, 0, 1, 1));
    auto context = ui::GraphicsImageContext::begin({3, 3}, false, 1);
    REQUIRE(context != nullptr);
    view->drawRect(view->bounds(), context->context());
    const auto drawn = context->imageFromCurrentImageContext();
    REQUIRE(drawn != nullptr);
    CHECK(PixelAt(*drawn, 0, 0) == c.corner);
    CHECK(PixelAt(*drawn, 2, 2) == c.corner);
    // The centre has no coverage, so the tint must not reach it; a fill without the mask would
    // turn it blue.
    CHECK(PixelAt(*drawn, 1, 1) == clear);
  }
}

TEST_CASE("a label's attributed text: its own runs when set, else the plain text's attributes") {
  auto label = ui::Label::initWithFrame({{0, 0}, {100, 20}});
  label->setText("Level 2");
  label->setTextAlignment(ui::TextAlignment::kCenter);
  ui::AttributedText plain = label->attributedText();
  REQUIRE(plain.runs().size() == 1);
  CHECK(plain.string() == "Level 2");
  // Compares pointers: the run shares the label's font object.
  CHECK(plain.runs()[0].attributes.font == label->font());
  REQUIRE(plain.runs()[0].attributes.paragraphStyle.has_value());
  CHECK(plain.runs()[0].attributes.paragraphStyle->alignment == ui::TextAlignment::kCenter);
  CHECK(plain.runs()[0].attributes.paragraphStyle->lineBreakMode == 4);

  ui::AttributedText linked("Level 3");
  // Index 6 is the digit, so the link splits the text into "Level " and "3", which makes the two
  // runs counted below.
  linked.setLink(6, 1, "floor:3");
  label->setAttributedText(linked);
  CHECK(label->text() == "Level 3");
  CHECK(label->attributedText().runs().size() == 2);
  label->setText("Level 4");
  // setText dropped the attributed text, so the runs are now built from the label's own
  // attributes, which carry no link.
  CHECK(!label->attributedText().attributesAtIndex(6).link);
}

}  // namespace kvt_uikit_label_test

namespace kvt_uikit_label_layout_test {

namespace ui = platform::uikit;
namespace cg = platform::coregraphics;

// The rows of a 60 x 60 picture holding any ink of the label drawn with its bounds at y 25.
std::vector<int> InkRows(ui::Label& label) {
  auto renderer = ui::GraphicsImageContext::begin({60, 60}, false, 1);
  REQUIRE(renderer != nullptr);
  // Moves the label down so that ink above its bounds still lands in the picture.
  renderer->context().translateCTM(0, 25);
  label.drawRect(label.bounds(), renderer->context());
  auto image = renderer->imageFromCurrentImageContext();
  const auto& pixels = *image->CGImage();
  std::vector<int> rows;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      // Byte 3 of a pixel is its alpha. The picture starts out clear, so any value above zero is
      // ink, faint glyph edges included.
      if (pixels.data()->bytes()[y * pixels.bytesPerRow() + x * 4 + 3] > 0) {
        rows.push_back(y);
        // One inked pixel is enough for a row. Each row is listed once, in rising order, so the
        // first and last entries are the top and bottom of the ink.
        break;
      }
    }
  }
  return rows;
}

TEST_CASE("a label centres its line on its bounds and shows glyphs that reach past them") {
  // A 6-point-high label with an 18-point line: the glyphs stand out above and below.
  auto label = ui::Label::initWithFrame({{0, 0}, {60, 6}});
  label->setFont(platform::coretext::Font::createWithDescriptor(
      platform::coretext::FontDescriptor::systemFont(), 18));
  // The L reaches high and the g goes below the baseline, so the ink can pass both edges.
  label->setText("Lg");
  const std::vector<int> rows = InkRows(*label);
  REQUIRE(!rows.empty());
  // The label's bounds cover rows 25 to 30.
  CHECK(rows.front() < 25);
  CHECK(rows.back() >= 31);
  // Clipping to the bounds is the view's choice, as for any view.
  label->setClipsToBounds(true);
  CHECK(label->clipsToBounds());

  // Attributed runs measure in their own fonts; a run without one takes the label's.
  const auto large = platform::coretext::Font::createWithDescriptor(
      platform::coretext::FontDescriptor::systemFont(), 30);
  ui::AttributedText text("Big small");
  // Covers "Big" only; " small" keeps no font of its own and is measured in the label's.
  text.setFont(0, 3, large);
  label->setAttributedText(text);
  // The proposed size plays no part for an attributed text, whose lines break only at line feeds.
  const cg::Size size = label->sizeThatFits({0, 0});
  // The larger run alone sets the height of the line, without leading and rounded up.
  CHECK(size.height == std::ceil(large->ascent() + large->descent()));
  ui::TextAttributes small;
  small.font = label->font();
  CHECK(size.width >= std::floor(ui::BoundingSizeOfText(" small", small).width));
  const std::vector<int> attributedRows = InkRows(*label);
  REQUIRE(!attributedRows.empty());
  // The 30-point run reaches further than the 18-point line did.
  CHECK(attributedRows.back() - attributedRows.front() > rows.back() - rows.front());
}

}  // namespace kvt_uikit_label_layout_test

namespace kvt_uikit_label_truncation_test {

namespace ui = platform::uikit;

TEST_CASE("a one-line text too wide for its label shows an ellipsis where its mode cuts it") {
  ui::TextAttributes attributes;
  attributes.font = ui::PreferredFontForTextStyle(ui::FontTextStyle::kSubheadline);
  const auto width = [&](std::string_view s) {
    return ui::BoundingSizeOfText(s, attributes).width;
  };
  const std::string text = "abcdefghij";
  // Room for "abcd…" and a little more, not for "abcde…".
  const double room = (width("abcd\u2026") + width("abcde\u2026")) / 2;
  struct Case {
    const char* name;
    std::string text;
    double width;
    int64_t mode;
    std::string shown;
  };
  // A width measured from the expected result must be accepted as an exact fit. In the middle case
  // the search over 10 characters tries 5 (fits), 8 (too wide), 6 (fits) and 7 (too wide), and
  // keeps 6, three on each side. At width 1 nothing fits and the ellipsis is returned although it
  // is wider itself. The empty text measures no wider than 0, so it comes back without an
  // ellipsis.
  const Case cases[] = {
      {"tail", text, room, 4, "abcd\u2026"},
      {"head", text, width("\u2026ghij"), 3, "\u2026ghij"},
      {"middle", text, width("abc\u2026hij"), 5, "abc\u2026hij"},
      {"fits", text, width(text), 4, text},
      {"clipping cuts at the edge", text, room, 2, text},
      {"word wrapping on one line cuts too", text, room, 0, text},
      {"not even one character", text, 1, 4, "\u2026"},
      // Whole characters only: a two-byte character is kept or dropped whole.
      {"characters", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", width("\u00e9\u00e9\u2026"), 4,
       "\u00e9\u00e9\u2026"},
      {"empty", "", 0, 4, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(ui::TruncatedLine(c.text, attributes, c.width, c.mode) == c.shown);
  }
}

}  // namespace kvt_uikit_label_truncation_test
