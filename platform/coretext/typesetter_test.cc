/*
 * Checks suggestLineBreak() against a table of texts, starts and widths. The widths come from
 * widthOfRange() with the same font, so the cases don't depend on the metrics of the font the
 * system supplies.
 */
#include "platform/coretext/font.h"
#include "platform/coretext/typesetter.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_coretext_typesetter_test {
using namespace platform::coretext;

TEST_CASE("lines break at the last opportunity that fits, else between characters") {
  const auto font = Font::createWithDescriptor(FontDescriptor::systemFont(), 12);
  const Typesetter words(AttributedString("alpha beta gamma", font, std::nullopt));
  const double alpha_beta = words.widthOfRange(0, 10);
  // Without a font that gives text a width, the narrow cases below would prove nothing.
  REQUIRE(alpha_beta > words.widthOfRange(0, 5));
  struct Case {
    const char* text;
    size_t start;
    double width;
    std::string line;
  };
  // Half a point under the width of "alpha beta" drops "beta"; a tenth over the width of "alp"
  // leaves no room for a fourth letter.
  const Case cases[] = {
      {"alpha beta gamma", 0, 1000, "alpha beta gamma"},
      // The space after "beta" rides along without counting.
      {"alpha beta gamma", 0, alpha_beta, "alpha beta "},
      {"alpha beta gamma", 0, alpha_beta - 0.5, "alpha "},
      {"alpha beta gamma", 6, 1000, "beta gamma"},
      {"alpha\nbeta gamma", 0, 1000, "alpha\n"},
      // Nothing fits: whole characters, at least one, never half a UTF-8 sequence.
      {"éèalpha", 0, 0.5, "é"},
      {"alphabet", 0, words.widthOfRange(0, 3) + 0.1, "alp"},
      {"alpha", 5, 1000, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CAPTURE(c.width);
    const Typesetter typesetter(AttributedString(c.text, font, std::nullopt));
    const size_t length = typesetter.suggestLineBreak(c.start, c.width);
    // A start equal to the text's size is valid for substr and gives the empty string.
    CHECK(std::string(c.text).substr(c.start, length) == c.line);
  }
}

}  // namespace kvt_coretext_typesetter_test
