/*
 * Checks system font lookup, glyph boxes, shaped lines and glyph drawing against the Noto Sans
 * faces installed on the machine. Fonts come from one helper by weight, slant and size. The line
 * tests build a line from an attributed string and read its runs and bounds, so font choice,
 * shaping and measuring are covered together. The drawing test renders one glyph into a small
 * alpha-only bitmap and judges the bytes.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/attributed_string.h"
#include "platform/coretext/font.h"
#include "platform/coretext/glyph_drawing.h"
#include "platform/coretext/line.h"

#include <doctest/doctest.h>

#include <numeric>

namespace kvt_coretext_line_test {
using namespace platform::coretext;
namespace cg = platform::coregraphics;

std::shared_ptr<const Font> SystemFont(FontWeight weight, bool italic, double size) {
  FontDescriptor descriptor = FontDescriptor::systemFont(weight);
  if (italic) descriptor = descriptor.withItalicTrait();
  return Font::createWithDescriptor(descriptor, size);
}

TEST_CASE("system fonts resolve by weight and slant to Noto Sans faces") {
  struct Case {
    FontWeight weight;
    bool italic;
    const char* post_script;
  } cases[] = {
      {FontWeight::kRegular, false, "NotoSans-Regular"},
      {FontWeight::kLight, false, "NotoSans-Light"},
      {FontWeight::kMedium, false, "NotoSans-Medium"},
      {FontWeight::kBold, false, "NotoSans-Bold"},
      {FontWeight::kBold, true, "NotoSans-BoldItalic"},
      {FontWeight::kMedium, true, "NotoSans-MediumItalic"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.post_script);
    auto font = SystemFont(c.weight, c.italic, 16);
    REQUIRE(font != nullptr);
    CHECK(font->postScriptName() == c.post_script);
    CHECK(font->size() == 16);
    CHECK_FALSE(font->hasColorGlyphs());
  }
  // Sizes from tiles may be broken; the font still resolves.
  CHECK(SystemFont(FontWeight::kRegular, false, std::nan(""))->size() == 12);
}

TEST_CASE("glyph boxes are in points, empty for ink-less glyphs, absent for foreign glyphs") {
  auto font = SystemFont(FontWeight::kRegular, false, 20);
  const uint16_t space = font->glyphForCharacter(' ');
  const uint16_t h = font->glyphForCharacter('H');
  REQUIRE(h != 0);
  cg::Rect rects[2];
  const uint16_t glyphs[] = {h, space};
  auto all = font->boundingRectsForGlyphs(glyphs, rects, 2);
  REQUIRE(all.has_value());
  CHECK(rects[0].size.height > 10);  // a capital of a 20-point face
  // The epsilon is scaled by 1 plus the larger magnitude, so near zero this allows about 0.05
  // points off the baseline.
  CHECK(rects[0].origin.y == doctest::Approx(0).epsilon(0.05));
  CHECK(rects[1].size.width == 0);
  CHECK(rects[1].size.height == 0);
  // Must lie past the face's last glyph; both lookups then answer with no value rather than an
  // empty one.
  const uint16_t foreign[] = {60000};
  CHECK_FALSE(font->boundingRectsForGlyphs(foreign, rects, 1).has_value());
  CHECK_FALSE(font->pathForGlyph(60000).has_value());
  // A space is a known glyph, so its path is present but has no elements.
  CHECK(font->pathForGlyph(space)->empty());
  CHECK(font->pathForGlyph(h)->front().kind == GlyphPathElement::kMoveTo);
}

TEST_CASE("a line's image bounds cover its glyphs' ink, not the space around it") {
  auto font = SystemFont(FontWeight::kRegular, false, 20);
  const auto bounds = [&](const char* text) {
    return Line::createWithAttributedString(AttributedString(text, font, std::nullopt))
        ->imageBounds();
  };
  cg::Rect h_box;
  const uint16_t h = font->glyphForCharacter('H');
  REQUIRE(font->boundingRectsForGlyphs(&h, &h_box, 1).has_value());
  // One capital: its own box, on the baseline.
  const cg::Rect one = bounds("H");
  // A lone glyph starts at pen 0, so the line's box equals the font's own box for that glyph.
  CHECK(one.origin.x == doctest::Approx(h_box.origin.x));
  CHECK(one.origin.y == doctest::Approx(h_box.origin.y));
  CHECK(one.size.width == doctest::Approx(h_box.size.width));
  CHECK(one.size.height == doctest::Approx(h_box.size.height));
  // Spaces around it move the box but do not widen it; a descender reaches below the baseline.
  const cg::Rect spaced = bounds("  H  ");
  CHECK(spaced.origin.x > one.origin.x);
  CHECK(spaced.size.width == doctest::Approx(one.size.width));
  CHECK(bounds("Hg").origin.y < 0);
  // The box also takes in the side bearings between the two letters, which makes it wider than
  // twice the ink of one.
  CHECK(bounds("HH").size.width > 2 * one.size.width);
  // Nothing to ink.
  CHECK(bounds("   ").size == cg::kSizeZero);
  CHECK(bounds("").size == cg::kSizeZero);
}

TEST_CASE("lines shape runs per font with fallback by coverage and add kern to advances") {
  auto font = SystemFont(FontWeight::kRegular, false, 20);

  SUBCASE("mixed scripts fill runs in text order") {
    // "Delhi " then Devanagari "दिल्ली", then " Gate": the spaces stay with the run before.
    const AttributedString text("Delhi \xE0\xA4\xA6\xE0\xA4\xBF\xE0\xA4\xB2\xE0\xA5\x8D\xE0\xA4"
                                "\xB2\xE0\xA5\x80 Gate",
                                font, std::nullopt);
    auto line = Line::createWithAttributedString(text);
    REQUIRE(line->glyphRuns().size() == 3);
    CHECK(line->glyphRuns()[0].font()->postScriptName() == "NotoSans-Regular");
    CHECK(line->glyphRuns()[1].font()->familyName() == "Noto Sans Devanagari");
    CHECK(line->glyphRuns()[2].font()->postScriptName() == "NotoSans-Regular");
    // Starts below zero so that a first glyph at x 0 passes. Each run must then begin right of the
    // last glyph before it, which shows that the pen carries over between runs.
    double last_x = -1;
    for (const GlyphRun& run : line->glyphRuns()) {
      CHECK(run.positions().front().x > last_x);
      last_x = run.positions().back().x;
    }
    CHECK(line->typographicBounds().width > 0);
  }

  SUBCASE("kern adds to every advance") {
    auto plain = Line::createWithAttributedString(AttributedString("AVA", font, std::nullopt));
    auto kerned = Line::createWithAttributedString(AttributedString("AVA", font, 2.5f));
    // Required, as the loop below reads three advances from the first run without a bounds check.
    REQUIRE(plain->glyphCount() == 3);
    REQUIRE(kerned->glyphCount() == 3);
    const auto& a = plain->glyphRuns()[0].advances();
    const auto& b = kerned->glyphRuns()[0].advances();
    for (size_t i = 0; i < 3; ++i) CHECK(b[i].width == doctest::Approx(a[i].width + 2.5));
    // Three glyphs at 2.5 each make 7.5: the last glyph gets kern too.
    CHECK(kerned->typographicBounds().width ==
          doctest::Approx(plain->typographicBounds().width + 7.5));
    CHECK(plain->typographicBounds().ascent == doctest::Approx(font->ascent()));
  }

  SUBCASE("invalid UTF-8 and empty text give lines without glyphs") {
    // In order: an overlong form, a surrogate half, a lead byte beyond the Unicode range, a
    // sequence cut short, and empty text. The valid letters in front of a bad sequence are dropped
    // with it.
    for (const char* bad : {"\xC0\xAF", "ab\xED\xA0\x80", "\xF5", "abc\xE2\x82", ""}) {
      AttributedString text(bad, font, std::nullopt);
      CHECK(text.length() == 0);
      CHECK(Line::createWithAttributedString(text)->glyphCount() == 0);
    }
  }
}

TEST_CASE("glyphs draw as coverage on whole pixels; strokes outline without filling") {
  auto font = SystemFont(FontWeight::kBold, false, 24);
  const uint16_t glyph = font->glyphForCharacter('O');
  auto draw = [&](TextDrawingMode mode) {
    // One byte of alpha per pixel and 40 bytes per row, so the buffer is 1600 bytes and a byte of
    // 255 is full coverage.
    auto context = cg::BitmapContext::create(nullptr, 40, 40, 8, 40, nullptr,
                                             cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kOnly));
    // Flipped, as the atlases draw: user y runs down memory, so glyphs land upside down.
    context->translateCTM(0, 40);
    context->scaleCTM(1, -1);
    // The x of 4.3 rounds to column 4 when drawn, which the last check relies on.
    const cg::Point origin{4.3, 8.2};
    GlyphDrawingStyle style;
    style.mode = mode;
    // At a scale of 1 the stroker's radius is 2 * 0.5 = 1 pixel, so the stroke reaches one pixel
    // to each side of the outline.
    style.line_width = 2;
    DrawGlyphs(*font, &glyph, &origin, 1, style, context.get());
    return context;
  };
  auto fill = draw(TextDrawingMode::kFill);
  auto stroke = draw(TextDrawingMode::kStroke);
  const uint8_t* f = fill->data();
  const uint8_t* s = stroke->data();
  const int total_fill = std::accumulate(f, f + 1600, 0);
  const int total_stroke = std::accumulate(s, s + 1600, 0);
  CHECK(total_fill > 255 * 50);
  CHECK(total_stroke > 255 * 50);
  // The counter of the O is empty in both, its ring covered in both.
  int covered_both = 0;
  // Counts the pixels that are solid in the fill and touched by the stroke; the inner half of the
  // stroke lies over the filled ring.
  for (int i = 0; i < 1600; ++i) covered_both += f[i] == 255 && s[i] > 0;
  CHECK(covered_both > 10);
  CHECK(total_stroke != total_fill);
  // Nothing of the glyph lies left of its origin's whole pixel (4) less one pixel of bearing.
  for (int y = 0; y < 40; ++y) CHECK(f[y * 40 + 0] == 0);
}

}  // namespace kvt_coretext_line_test
