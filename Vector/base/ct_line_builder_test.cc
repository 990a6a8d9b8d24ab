/*
 * Checks that a text description and a scale become the expected font and shaped line, and that
 * equal requests share them. Each test makes its own builder, so it starts with empty caches.
 * Sharing is checked by comparing the returned references, in one thread and across two.
 */
#include "Vector/base/ct_line_builder.h"

#include "platform/coretext/font.h"
#include "platform/coretext/line.h"
#include "schemas/vuvizar/labeler/text_description.schema.h"

#include <doctest/doctest.h>

#include <thread>
#include <vector>

namespace kvt_vector_ct_line_builder_test {
using kvtcore::vector::CTLineBuilder;
using vuvizar::labeler::TextDescription;

// A weight of -1 or a tracking of 0 leaves its field unset, which also covers descriptions that
// carry no weight at all.
TextDescription Description(const char* text, float size, int weight = -1, int tracking = 0,
                            bool italic = false) {
  TextDescription d;
  d.set_text(text);
  d.set_font_size(size);
  if (weight >= 0) d.set_font_weight(static_cast<TextDescription::FontWeight>(weight));
  if (tracking != 0) d.set_tracking(tracking);
  if (italic) d.set_italic(true);
  return d;
}

TEST_CASE("descriptions become lines in sized, weighted label fonts") {
  CTLineBuilder builder;
  // 12.9 is cut to 12 before scaling, so scale 2 gives 24 and not 25.8. A NaN size or scale ends
  // as point size 0, for which the font reports its default of 12.
  struct Case {
    TextDescription description;
    float scale;
    double point_size;
    const char* post_script;
  } cases[] = {
      {Description("Elm", 12.9f), 2, 24, "NotoSans-Regular"},
      {Description("Elm", 12, 2), 1, 12, "NotoSans-Medium"},
      {Description("Elm", 12, 3), 1, 12, "NotoSans-Bold"},
      {Description("Elm", 12, 1), 1, 12, "NotoSans-Regular"},
      {Description("Elm", 12, 3, 0, true), 1, 12, "NotoSans-BoldItalic"},
      {Description("Elm", 12, 2, 0, true), 1, 12, "NotoSans-MediumItalic"},
      // Sizes from tiles clamp into the 8-bit style size; no size gives the default face size.
      {Description("Elm", 1e9f), 1, 255, "NotoSans-Regular"},
      {Description("Elm", std::nanf("")), 1, 12, "NotoSans-Regular"},
      {Description("Elm", 12), std::nanf(""), 12, "NotoSans-Regular"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.post_script);
    CAPTURE(c.point_size);
    // Passing false keeps the user's text size setting out, so the expected sizes depend on the
    // description and scale alone.
    auto [line, font] = builder.ct_line_font_pair(c.description, c.scale, false);
    REQUIRE(font != nullptr);
    REQUIRE(line != nullptr);
    CHECK(font->size() == c.point_size);
    CHECK(font->postScriptName() == c.post_script);
    CHECK(line->glyphCount() == 3);
  }
  // Tracking in thousandths of the size becomes kerning: 12 points x 0.25 on each glyph.
  auto [tracked, tracked_font] = builder.ct_line_font_pair(Description("Elm", 12, 1, 250), 1,
                                                           false);
  // Kerning is part of the line's key but not the font's, so the two lines differ yet share one
  // font. Three glyphs at 3 points each make the 9 points of extra width.
  auto [plain, plain_font] = builder.ct_line_font_pair(Description("Elm", 12, 1), 1, false);
  CHECK(tracked->typographicBounds().width ==
        doctest::Approx(plain->typographicBounds().width + 9));
  CHECK(tracked_font == plain_font);
  // Text that is not UTF-8 gives a line without glyphs, cached like any other.
  auto [bad1, f1] = builder.ct_line_font_pair(Description("\xFF\xFE", 12), 1, false);
  auto [bad2, f2] = builder.ct_line_font_pair(Description("\xFF\xFE", 12), 1, false);
  CHECK(bad1->glyphCount() == 0);
  CHECK(bad1 == bad2);
}

TEST_CASE("repeated labels share one line; each scale has its own") {
  CTLineBuilder builder;
  const TextDescription d = Description("Harbour Rd", 14);
  auto first = builder.ct_line_font_pair(d, 2, false);
  auto again = builder.ct_line_font_pair(d, 2, false);
  // Scale 3 gives 42 points against 28, and size is in both cache keys, so neither line nor font
  // is shared.
  auto other = builder.ct_line_font_pair(d, 3, false);
  CHECK(first.first == again.first);
  CHECK(first.second == again.second);
  CHECK(other.first != first.first);
  CHECK(other.second != first.second);
}

TEST_CASE("two threads asking for one line get the same line") {
  CTLineBuilder builder;
  const TextDescription d = Description("Kings Cross", 13);
  // Sized up front so that each thread writes its own element without reallocation; both are
  // joined before the elements are read.
  std::vector<kvtcore::vector::text::CTLineRef> lines(2);
  std::thread a([&] { lines[0] = builder.ct_line_font_pair(d, 2, false).first; });
  std::thread b([&] { lines[1] = builder.ct_line_font_pair(d, 2, false).first; });
  a.join();
  b.join();
  // Two null references would also compare equal, so this check has to come with the next one.
  CHECK(lines[0] != nullptr);
  CHECK(lines[0] == lines[1]);
}

}  // namespace kvt_vector_ct_line_builder_test
