#include "platform/coretext/font.h"
#include "platform/uikit/attributed_text.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_uikit_attributed_text_test {

namespace ui = platform::uikit;
namespace cg = platform::coregraphics;
using platform::coretext::Font;

std::shared_ptr<const Font> SystemFont(double size) {
  return Font::createWithDescriptor(platform::coretext::FontDescriptor::systemFont(), size);
}

ui::TextRunAttributes WithFont(std::shared_ptr<const Font> font) {
  ui::TextRunAttributes attributes;
  attributes.font = std::move(font);
  return attributes;
}

double Width(const std::string& text, const std::shared_ptr<const Font>& font) {
  return ui::BoundingRectOfAttributedText(ui::AttributedText(text, WithFont(font)), {0, 0},
                                          ui::kStringDrawingUsesLineFragmentOrigin)
      .size.width;
}

double LineHeight(const Font& font, bool leading) {
  return font.ascent() + font.descent() + (leading ? font.leading() : 0);
}

TEST_CASE("edits split runs at the range and merge neighbours that become equal") {
  const auto font = SystemFont(10);
  ui::AttributedText text("Main Street", WithFont(font));
  text.setLink(5, 6, "https://example.test/street");
  REQUIRE(text.runs().size() == 2);
  CHECK(text.runs()[1].start == 5);
  CHECK(text.runs()[1].length == 6);
  CHECK(!text.attributesAtIndex(4).link);
  CHECK(text.attributesAtIndex(5).link == "https://example.test/street");
  CHECK(text.attributesAtIndex(5).font == font);

  // A range past the end is cut to the text; removing the link leaves one run again.
  text.setLink(5, 100, std::nullopt);
  CHECK(text.runs().size() == 1);

  // A paragraph style over the whole text replaces the styles of later runs.
  ui::ParagraphStyle tail;
  tail.lineBreakMode = 4;
  text.editAttributes(0, 4,
                      [](ui::TextRunAttributes& a) { a.paragraphStyle = ui::ParagraphStyle{}; });
  text.editAttributes(4, 7, [&](ui::TextRunAttributes& a) { a.paragraphStyle = tail; });
  CHECK(text.runs().size() == 2);
  text.setParagraphStyle(tail);
  REQUIRE(text.runs().size() == 1);
  CHECK(text.runs()[0].attributes.paragraphStyle == tail);

  ui::AttributedText more(" North", WithFont(font));
  more.setParagraphStyle(tail);
  text.append(more);
  CHECK(text.string() == "Main Street North");
  CHECK(text.runs().size() == 1);
  CHECK(text.attributesAtIndex(text.length()).font == nullptr);

  // A substring keeps each byte's attributes, its runs start at its own 0, and a range past
  // the end is cut to the text.
  text.setLink(12, 5, "https://example.test/north");
  const ui::AttributedText piece = text.attributedSubstring(10, 100);
  CHECK(piece.string() == "t North");
  REQUIRE(piece.runs().size() == 2);
  CHECK(piece.runs()[0].start == 0);
  CHECK(piece.runs()[0].length == 2);
  CHECK(!piece.runs()[0].attributes.link);
  CHECK(piece.runs()[1].attributes.link == "https://example.test/north");
  CHECK(piece.runs()[1].attributes.paragraphStyle == tail);
  CHECK(text.attributedSubstring(40, 3).empty());
}

TEST_CASE("runs of two fonts: the line takes the larger font's height and both advances") {
  const auto small = SystemFont(10);
  const auto large = SystemFont(20);
  ui::AttributedText text("Gate", WithFont(small));
  text.append(ui::AttributedText("way", WithFont(large)));
  for (const unsigned options : {1u, 3u}) {
    CAPTURE(options);
    const cg::Rect rect = ui::BoundingRectOfAttributedText(text, {1000, 1000}, options);
    CHECK(rect.origin.y == 0);
    CHECK(rect.size.width == doctest::Approx(Width("Gate", small) + Width("way", large)));
    CHECK(rect.size.height == doctest::Approx(LineHeight(*large, options == 3)));
  }
}

TEST_CASE("line-break modes wrap, cut or break between characters at the constraint width") {
  const auto font = SystemFont(12);
  const double line = LineHeight(*font, true);
  const double word = Width("harbour", font);
  const double both = Width("harbour harbour", font);
  struct Case {
    int64_t mode;
    double width;
    double expected_width;
    double expected_lines;
  };
  const Case cases[] = {
      {0, both + 1, both, 1},      // fits on one line
      {0, word + 1, word, 2},      // wraps between the words
      {6, word + 1, word, 2},      // modes above 5 wrap as word wrapping does
      {4, word + 1, word + 1, 1},  // truncating: one line cut at the width
      {2, word + 1, word + 1, 1},  // clipping counts as truncating
      {0, 0, both, 1},             // no width: nothing wraps
  };
  for (const Case& c : cases) {
    CAPTURE(c.mode);
    CAPTURE(c.width);
    ui::ParagraphStyle style;
    style.lineBreakMode = c.mode;
    ui::AttributedText text("harbour harbour", WithFont(font));
    text.setParagraphStyle(style);
    const cg::Size size = ui::BoundingRectOfAttributedText(text, {c.width, 1}, 3).size;
    CHECK(size.width == doctest::Approx(c.expected_width));
    // The height is not limited by the constraint.
    CHECK(size.height == doctest::Approx(line * c.expected_lines));
  }

  // Character wrapping fills each line before breaking; word wrapping moves whole words (what
  // lies between Unicode's break opportunities) and breaks only a word too wide for a line of
  // its own.
  struct Wrap {
    int64_t mode;
    const char* text;
    const char* width_of;
    const char* widest;
    double lines;
  };
  const Wrap wraps[] = {
      {1, "aaaa aaaa", "aaaa a", "aaaa a", 2},
      {0, "aaaa aaaa", "aaaa a", "aaaa", 2},
      {0, "ab harbourmaster", "harbour", "harbour", 3},
      // A hyphen is a break opportunity as a space is: the word after it moves whole.
      {0, "harbour-ab", "harbour-a", "harbour-", 2},
  };
  for (const Wrap& w : wraps) {
    CAPTURE(w.mode);
    CAPTURE(w.text);
    ui::ParagraphStyle style;
    style.lineBreakMode = w.mode;
    ui::AttributedText text(w.text, WithFont(font));
    text.setParagraphStyle(style);
    const cg::Size size =
        ui::BoundingRectOfAttributedText(text, {Width(w.width_of, font) + 0.01, 0}, 3).size;
    CHECK(size.width == doctest::Approx(Width(w.widest, font)));
    CHECK(size.height == doctest::Approx(line * w.lines));
  }
}

TEST_CASE("line spacing, minimum line heights, line feeds and attachments set the height") {
  const auto font = SystemFont(12);
  const double line = LineHeight(*font, false);
  ui::ParagraphStyle style;
  style.lineSpacing = 3;
  ui::AttributedText spaced("one\ntwo\nthree", WithFont(font));
  spaced.setParagraphStyle(style);
  CHECK(ui::BoundingRectOfAttributedText(spaced, {500, 500}, 1).size.height ==
        doctest::Approx(3 * line + 2 * 3));

  style.minimumLineHeight = 40;
  spaced.setParagraphStyle(style);
  CHECK(ui::BoundingRectOfAttributedText(spaced, {500, 500}, 1).size.height ==
        doctest::Approx(3 * 40 + 2 * 3));

  // An empty paragraph, or one of spaces only, is still a line; spaces that start a paragraph
  // count.
  for (const char* text : {"a\n\nb", "a\n  \nb"}) {
    CAPTURE(text);
    ui::AttributedText gap(text, WithFont(font));
    CHECK(ui::BoundingRectOfAttributedText(gap, {500, 500}, 1).size.height ==
          doctest::Approx(3 * line));
  }
  CHECK(Width("  a", font) ==
        doctest::Approx(Width("a", font) + 2 * Width(" a", font) - 2 * Width("a", font)));

  auto attachment = std::make_shared<ui::TextAttachment>();
  attachment->bounds = {{0, -4}, {18, 30}};
  ui::AttributedText icon = ui::AttributedText::attributedTextWithAttachment(attachment);
  const cg::Rect rect = ui::BoundingRectOfAttributedText(icon, {500, 500}, 1);
  CHECK(rect.size.width == 18);
  CHECK(rect.size.height == 30);
}

TEST_CASE("without line-fragment origin nothing wraps and the rectangle sits on the baseline") {
  const auto font = SystemFont(12);
  const ui::AttributedText text("harbour harbour", WithFont(font));
  const double word = Width("harbour", font);
  const cg::Rect rect = ui::BoundingRectOfAttributedText(text, {word + 1, 100}, 0);
  CHECK(rect.origin.y == doctest::Approx(-font->ascent()));
  CHECK(rect.size.height == doctest::Approx(LineHeight(*font, false)));
  CHECK(rect.size.width == doctest::Approx(Width("harbour harbour", font)));
  CHECK(ui::BoundingRectOfAttributedText(ui::AttributedText(), {100, 100}, 3).size.width == 0);
}

}  // namespace kvt_uikit_attributed_text_test
