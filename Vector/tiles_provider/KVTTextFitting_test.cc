/*
 * Checks trimming, font replacement and truncation against the real system font. Expected widths
 * are measured at run time rather than written as numbers, so the truncation cases do not depend
 * on the font's exact metrics.
 */
#include "Vector/tiles_provider/KVTTextFitting.h"
#include "platform/coretext/font.h"
#include "platform/uikit/string_drawing.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_text_fitting_test {

using platform::coretext::AttributedString;
using platform::coretext::Font;
using platform::coretext::FontDescriptor;

std::shared_ptr<const Font> TestFont() {
  return Font::createWithDescriptor(FontDescriptor::systemFont(), 14);
}

// Measures the same way as the truncation code does, with a font attribute and nothing else, so
// that the widths built from it match the ones compared inside.
double Width(std::string_view text) {
  platform::uikit::TextAttributes attributes;
  attributes.font = TestFont();
  return platform::uikit::BoundingSizeOfText(text, attributes).width;
}

TEST_CASE("trailing characters of the set are trimmed and the attributes stay") {
  const auto font = TestFont();
  struct Case {
    const char* text;
    const char* trimmed;
  };
  // Covers a partial trim, a text that vanishes entirely, an empty input, a leading space that
  // must stay, and multi-byte characters both as trimmed white space and as the last character
  // kept.
  const Case cases[] = {
      {"a  ", "a"},
      {"   ", ""},
      {"", ""},
      {" a b\t", " a b"},
      {"Level\u00A0\u3000", "Level"},
      {"Caf\u00E9 ", "Caf\u00E9"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const AttributedString result = KVTStringByTrimmingTrailingCharactersInSet(
        AttributedString(c.text, font, 1.5f), KVTIsWhitespaceCharacter);
    CHECK(result.string() == c.trimmed);
    CHECK(result.font() == font);
    CHECK(result.kern() == std::optional<float>(1.5f));
  }
  // Any set: trailing digits.
  const auto digits = [](char32_t ch) { return ch >= U'0' && ch <= U'9'; };
  CHECK(KVTStringByTrimmingTrailingCharactersInSet(AttributedString("B12", font, std::nullopt),
                                                   digits)
            .string() == "B");
}

TEST_CASE("setting the font keeps the text and the kern") {
  // Starts without a font, so the check below can pass only if the font was really set.
  AttributedString string("Mezzanine", nullptr, 2.0f);
  const auto font = TestFont();
  KVTSetFont(&string, font);
  CHECK(string.string() == "Mezzanine");
  CHECK(string.font() == font);
  CHECK(string.kern() == std::optional<float>(2.0f));
}

TEST_CASE("a text too wide keeps its longest fitting prefix, trimmed, and an ellipsis") {
  const auto font = TestFont();
  // Stops the case here, since every width below is measured with this font.
  REQUIRE(font != nullptr);
  const std::string ellipsis = "\u2026";
  // A hair of slack so that the subtraction inside does not round the room below the prefix.
  const double slack = 0.01;
  struct Case {
    const char* text;
    double width;
    std::string expected;
  };
  // In the "Gate 1 " row the space fits but is trimmed before the ellipsis. Half an ellipsis
  // leaves negative room, while an ellipsis plus half a "G" leaves room too small for the first
  // character; both give the ellipsis alone, even where it is wider than the width asked for. The
  // empty text already fits 0 and comes back without an ellipsis.
  const Case cases[] = {
      {"Gate 12 Map", Width("Gate 12 Map"), "Gate 12 Map"},
      {"Gate 12 Map", Width("Gate 12") + Width(ellipsis) + slack, "Gate 12" + ellipsis},
      {"Gate 1 East", Width("Gate 1 ") + Width(ellipsis) + slack, "Gate 1" + ellipsis},
      {" Hall B", Width(" Hall") + Width(ellipsis) + slack, "Hall" + ellipsis},
      {"Caf\u00E9 Nord", Width("Caf\u00E9") + Width(ellipsis) + slack, "Caf\u00E9" + ellipsis},
      {"Gate 12 Map", Width(ellipsis) / 2, ellipsis},
      {"Gate 12 Map", Width(ellipsis) + Width("G") / 2, ellipsis},
      {"Gate 12 Map", -5, ellipsis},
      {"Gate 12 Map", std::nan(""), ellipsis},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CAPTURE(c.width);
    CHECK(KVTTruncateStringToWidth(c.text, font, c.width) == c.expected);
  }
}

}  // namespace kvt_text_fitting_test
