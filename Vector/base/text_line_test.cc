/*
 * Exercises the label path from font type to placed glyph: fonts are resolved first, then lines
 * are made from text with them, then glyphs are laid out along baselines. The layout cases mostly
 * skip shaping and build a line by hand, so every expected position follows from a glyph's x, its
 * advance and the scale. Real fonts are used where shaping itself matters: for kerning, malformed
 * text and mixed scripts. Exact comparison is kept for values that floats hold exactly, Approx for
 * those that may round.
 */
#include "Vector/base/text_line.h"

#include "Vector/base/label_font.h"
#include "Vector/base/label_styler.h"
#include "model/style/text_style.h"
#include "platform/coretext/attributed_string.h"
#include "platform/coretext/font.h"
#include "platform/coretext/line.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvt_vector_text_line_test {
using namespace kvtcore::vector;
using namespace kvtcore::vector::text;
using kvtcore::math::Vector2f;
using platform::coretext::GlyphRun;
using platform::coretext::Line;

// One run of glyphs at given x with given advances (kern-free), for layout cases.
Line MakeLine(std::vector<std::pair<double, double>> x_and_width) {
  // The three arrays run in parallel, one entry per glyph. The glyph number is the same
  // throughout, since layout cases depend on x and advance alone.
  std::vector<uint16_t> glyphs;
  std::vector<platform::coregraphics::Point> positions;
  std::vector<platform::coregraphics::Size> advances;
  for (auto [x, w] : x_and_width) {
    glyphs.push_back(1);
    positions.push_back({x, 0});
    advances.push_back({w, 0});
  }
  std::vector<GlyphRun> runs;
  runs.emplace_back(nullptr, glyphs, positions, advances);
  return Line(std::move(runs));
}

TEST_CASE("label font types resolve to Noto Sans faces and derive their variants") {
  struct Case {
    LabelFontType type;
    const char* post_script;
  } cases[] = {
      {kLabelFontRegular, "NotoSans-Regular"},     {kLabelFontItalic, "NotoSans-Italic"},
      {kLabelFontLight, "NotoSans-Light"},         {kLabelFontMedium, "NotoSans-Medium"},
      {kLabelFontBold, "NotoSans-Bold"},           {kLabelFontLightItalic, "NotoSans-LightItalic"},
      {kLabelFontMediumItalic, "NotoSans-MediumItalic"},
      {kLabelFontBoldItalic, "NotoSans-BoldItalic"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.type);
    auto font = CreateCTFontForLabelFont(c.type, 14.5f);
    REQUIRE(font != nullptr);
    CHECK(font->postScriptName() == c.post_script);
    // 14.5 has an exact binary form, so widening the float to double leaves it equal.
    CHECK(font->size() == 14.5);
  }
  // Not one of the table's types, so the result is null rather than a substitute face.
  CHECK(CreateCTFontForLabelFont(static_cast<LabelFontType>(8), 12) == nullptr);
  // A type that already has the trait comes back unchanged, and asking for bold on light leaves it
  // light. Medium and light asked of italic keep the slant.
  CHECK(GetItalicLabelFontType(kLabelFontLightItalic) == kLabelFontLightItalic);
  CHECK(GetBoldLabelFontType(kLabelFontLight) == kLabelFontLight);
  CHECK(GetMediumLabelFontType(kLabelFontItalic) == kLabelFontMediumItalic);
  CHECK(GetLightLabelFontType(kLabelFontItalic) == kLabelFontLightItalic);

  // The styler's font: italic, then bold, light and medium from the attribute bits.
  struct StyleCase {
    // The rows fix which bit wins: 0x2 adds italic to any weight, 0x30 gives light although 0x20
    // alone gives medium, and 0x1 beats 0x20, giving bold.
    int32_t attributes;
    LabelFontType type;
  } styles[] = {{0, kLabelFontRegular},    {0x2, kLabelFontItalic},   {0x3, kLabelFontBoldItalic},
                {0x20, kLabelFontMedium},  {0x22, kLabelFontMediumItalic}, {0x30, kLabelFontLight},
                {0x1 | 0x20, kLabelFontBold}};
  for (const StyleCase& c : styles) {
    const kvtcore::model::TextStyle style(0, 0, 0, 12, 1, 0, c.attributes);
    CHECK(LabelStyler::POILabelFont(&style) == c.type);
  }
  const kvtcore::model::TextStyle twelve(0, 0, 0, 12, 1, 0, 0);
  // Text size times scale: 12 * 2.5 = 30.
  CHECK(LabelStyler::POILabelTextSize(&twelve, 2.5f, false) == 30.0f);
  // A bare nullptr has no style type, so the cast picks the parameter type. A null style falls
  // back to the regular face.
  CHECK(LabelStyler::POILabelFont(static_cast<const KVTModelStyle*>(nullptr)) ==
        kLabelFontRegular);
}

TEST_CASE("lines keep kerning as an attribute except where tracking must not apply") {
  auto font = CreateCTFontForLabelFont(kLabelFontRegular, 16);
  // A count of 1 is the font alone, 2 is font and kern. Negative zero compares equal to 0, so it
  // adds no kern either.
  CHECK(CreateCFAttributedString("Main St", font, 0.0f)->attributeCount() == 1);
  CHECK(CreateCFAttributedString("Main St", font, -0.0f)->attributeCount() == 1);
  // Devanagari "shirdi" within a text, at its very start, with positive and negative kerning.
  const std::string shirdi = kIgnoreTrackingTexts[0];
  // The tracking exception belongs to CreateCTLine, so the attributed string keeps its kern even
  // for a listed text.
  CHECK(CreateCFAttributedString(shirdi, font, -1.0f)->attributeCount() == 2);
  // Each pair differs only in the kerning asked for. Equal widths therefore show that 2.5 was
  // dropped for the whole line, Latin letters included, whether the listed text starts the line or
  // comes later.
  auto plain = CreateCTLine(shirdi + " Road", font, 0);
  auto tracked = CreateCTLine(shirdi + " Road", font, 2.5f);
  auto inside = CreateCTLine(std::string("Sai ") + kIgnoreTrackingTexts[2], font, 2.5f);
  auto inside_plain = CreateCTLine(std::string("Sai ") + kIgnoreTrackingTexts[2], font, 0);
  TypographicBounds a, b, c, d;
  GetCTLineTypographicBounds(*plain, &a);
  GetCTLineTypographicBounds(*tracked, &b);
  GetCTLineTypographicBounds(*inside, &c);
  GetCTLineTypographicBounds(*inside_plain, &d);
  CHECK(a.width == b.width);
  CHECK(c.width == d.width);
  auto latin = CreateCTLine("Road", font, 2.5f);
  auto latin_plain = CreateCTLine("Road", font, 0);
  TypographicBounds e, f;
  GetCTLineTypographicBounds(*latin, &e);
  GetCTLineTypographicBounds(*latin_plain, &f);
  // Kerning is added after each of the four glyphs, the last one too: 4 * 2.5 = 10 points wider.
  CHECK(e.width == doctest::Approx(f.width + 4 * 2.5));
  // Text ends at its first zero byte; text that is not UTF-8 gives no glyphs.
  CHECK(CreateCTLine(std::string("Ab\0cd", 5), font, 0)->glyphCount() == 2);
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so the text is malformed and
  // the line is empty, not null.
  CHECK(CreateCTLine("\xC3\x28", font, 0)->glyphCount() == 0);

  // Ascent 10 and descent 3 make a box 13 high, its centre 6.5 above the bottom. The baseline is 3
  // above the bottom, so it lies 3.5 below the centre, hence the minus sign.
  CHECK(GetCenterlineBaselineOffset({10, 3, 0, 0}) == -3.5f);
}

TEST_CASE("glyphs are laid along a straight baseline") {
  // The glyph's centre is 4 + 6 / 2 = 7 along the line. Scale 2 puts it at 14, while the reported
  // width stays 6.
  const Line line = MakeLine({{4, 6}});
  GlyphPosition out[1];
  LayoutCTLine(line, {{0, 0}, {10, 0}}, 2, out);
  CHECK(out[0].position == Vector2f{14, 0});
  CHECK(out[0].width == 6);
  CHECK(out[0].direction == Vector2f{1, 0});
  // Vertical baseline: the glyph's offset runs up it.
  LayoutCTLine(line, {{1, 1}, {1, 11}}, 1, out);
  // The centre, 7 along from the start (1, 1), moves only y: 1 + 7 = 8.
  CHECK(out[0].position.x == doctest::Approx(1));
  CHECK(out[0].position.y == doctest::Approx(8));
}

TEST_CASE("glyphs follow a polyline, smoothing directions near joints") {
  // Two segments: (0,0)-(10,0) then (10,0)-(10,10).
  const std::vector<Vector2f> corner = {{0, 0}, {10, 0}, {10, 10}};
  // Distances run along the whole polyline: 15 uses up the first segment's 10 and goes 5 up the
  // second, giving (10, 5). At the joint, (1, 0) and (0, 1) in equal parts normalise to 0.7071
  // each.
  struct Case {
    double centre;  // glyph centre distance (x + w/2, scale 1)
    Vector2f position;
    Vector2f direction;
  } cases[] = {
      {-2, {-2, 0}, {1, 0}},                              // before the start, on the first line
      {5, {5, 0}, {1, 0}},                                // mid-segment: its own direction
      {10, {10, 0}, {0.70710677f, 0.70710677f}},          // at the joint: half of each
      {15, {10, 5}, {0, 1}},                              // mid second segment
      {24, {10, 14}, {0, 1}},                             // past the end, on the last line
  };
  for (const Case& c : cases) {
    CAPTURE(c.centre);
    // Starting 1 before the centre with width 2 puts the middle of the advance exactly on
    // c.centre.
    const Line line = MakeLine({{c.centre - 1, 2}});
    GlyphPosition out[1];
    LayoutCTLine(line, corner, 1, out);
    CHECK(out[0].position.x == doctest::Approx(c.position.x));
    CHECK(out[0].position.y == doctest::Approx(c.position.y));
    CHECK(out[0].direction.x == doctest::Approx(c.direction.x));
    CHECK(out[0].direction.y == doctest::Approx(c.direction.y));
  }
}

TEST_CASE("zero-length segments take a neighbour's direction, never NaN") {
  // Centres fall at 1, 5 and 10. In the second case 5 is exactly where the empty segment sits, so
  // a glyph lands on the joint it makes.
  const Line line = MakeLine({{0, 2}, {4, 2}, {9, 2}});
  struct Case {
    std::vector<Vector2f> baseline;
    Vector2f direction;
  } cases[] = {
      {{{0, 0}, {0, 0}, {0, 10}}, {0, 1}},     // empty first segment: the next one's
      {{{0, 0}, {0, 5}, {0, 5}, {0, 20}}, {0, 1}},
      {{{3, 3}, {3, 3}, {3, 3}}, {1, 0}},      // nothing has length
      {{{3, 3}, {3, 3}}, {1, 0}},              // single segment without length
  };
  for (const Case& c : cases) {
    GlyphPosition out[3];
    LayoutCTLine(line, c.baseline, 1, out);
    for (const GlyphPosition& g : out) {
      // Normalising a zero-length segment would divide zero by zero, and the result would spread
      // into the position.
      CHECK(std::isfinite(g.position.x));
      CHECK(std::isfinite(g.position.y));
      CHECK(g.direction.x == doctest::Approx(c.direction.x));
      CHECK(g.direction.y == doctest::Approx(c.direction.y));
    }
  }
}

TEST_CASE("runs of mixed scripts fill consecutive output ranges") {
  auto font = CreateCTFontForLabelFont(kLabelFontRegular, 10);
  // Devanagari between Latin words splits the line into three runs, so layout has to carry its
  // output offset across two run boundaries.
  auto line = CreateCTLine("Ab \xE0\xA4\xA6\xE0\xA4\xBF Cd", font, 0);
  REQUIRE(line->glyphRuns().size() == 3);
  std::vector<GlyphPosition> out(line->glyphCount());
  LayoutCTLine(*line, {{0, 0}, {100, 0}}, 1, out.data());
  // Strictly growing x fails if a run writes over an earlier run's entries or restarts from the
  // line's origin.
  for (size_t i = 1; i < out.size(); ++i) CHECK(out[i].position.x > out[i - 1].position.x);
}

}  // namespace kvt_vector_text_line_test
