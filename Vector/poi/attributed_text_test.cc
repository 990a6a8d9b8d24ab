#include "Vector/poi/KVTAttributedTextUtils.h"
#include "platform/coretext/font.h"
#include "platform/coretext/typesetter.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_attributed_text_test {

using platform::coretext::AttributedString;
using platform::coretext::Font;
using platform::coretext::FontDescriptor;

constexpr std::string_view kEllipsis = "\u2026";

std::shared_ptr<const Font> TestFont(double size = 14) {
  return Font::createWithDescriptor(FontDescriptor::systemFont(), size);
}

// The drawn width of a line: white space and line feeds it ends with take no room.
double InkWidth(std::string_view line, const std::shared_ptr<const Font>& font) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.remove_suffix(1);
  const platform::coretext::Typesetter typesetter(AttributedString(line, font, std::nullopt));
  return typesetter.widthOfRange(0, line.size());
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

TEST_CASE("wrapped lines stay within the width and the last one shows what was cut") {
  const auto font = TestFont();
  struct Case {
    const char* name;
    std::string text;
    double width;
  };
  const Case cases[] = {
      {"latin", "The quick brown fox jumps over the lazy dog near the river bank", 90},
      {"latin wide", "Main Street Station", 400},
      {"long word", "Donaudampfschifffahrtsgesellschaftskapitaen sails", 80},
      {"arabic",
       "\u0645\u062D\u0637\u0629 \u0627\u0644\u0642\u0637\u0627\u0631 "
       "\u0627\u0644\u0631\u0626\u064A\u0633\u064A\u0629 \u0641\u064A "
       "\u0648\u0633\u0637 \u0627\u0644\u0645\u062F\u064A\u0646\u0629",
       70},
      {"cjk", "\u6771\u4EAC\u99C5\u4E38\u306E\u5185\u5317\u53E3\u6539\u672D", 40},
      {"line feed", "Upper\nLower level entrance", 200},
  };
  for (const Case& c : cases) {
    for (const bool ellipsize : {false, true}) {
      for (const size_t maxLines : {size_t{1}, size_t{2}, size_t{50}}) {
        CAPTURE(c.name);
        CAPTURE(ellipsize);
        CAPTURE(maxLines);
        const std::vector<std::string> lines =
            KVTWrapStringToBounds(c.text, maxLines, font, ellipsize, c.width);
        REQUIRE(!lines.empty());
        CHECK(lines.size() <= maxLines);
        std::string joined;
        for (const std::string& line : lines) {
          CHECK(InkWidth(line, font) <= c.width + 1e-6);
          joined += line;
        }
        if (joined == c.text) continue;
        // Text was left over: only the last line may differ from the text, and it says so
        // only when asked to.
        CHECK(lines.size() == maxLines);
        CHECK(EndsWith(lines.back(), kEllipsis) == ellipsize);
        if (!ellipsize) CHECK(c.text.starts_with(joined));
      }
    }
  }
}

TEST_CASE("wrapping gives no lines for nothing to wrap") {
  const auto font = TestFont();
  CHECK(KVTWrapStringToBounds("", 3, font, true, 100).empty());
  CHECK(KVTWrapStringToBounds("Harbour", 0, font, true, 100).empty());
  // Not UTF-8: nothing to break.
  CHECK(KVTWrapStringToBounds("\xff\xfe", 3, font, true, 100).empty());
}

TEST_CASE("a huge title with no width to speak of stays a few short lines") {
  const auto font = TestFont();
  const std::string title(100'000, 'W');
  for (const double width : {120.0, 0.0, -5.0, std::nan("")}) {
    CAPTURE(width);
    const std::vector<std::string> lines = KVTWrapStringToBounds(title, 3, font, true, width);
    REQUIRE(lines.size() == 3);
    for (const std::string& line : lines) CHECK(line.size() < 64);
    CHECK(EndsWith(lines.back(), kEllipsis));
  }
}

TEST_CASE("truncation keeps what fits and ends in the caller's ellipsis") {
  const auto font = TestFont();
  const AttributedString ellipsis(" more", font, std::nullopt);
  const std::string text = "Old Town Hall and the market square";
  const double width = InkWidth("Old Town Hall", font) + 1;

  SUBCASE("text left over") {
    const auto cut = KVTTruncateStringToWidthWithCustomEllipsis(AttributedString(text, font, 0.5f),
                                                                ellipsis, 2, width);
    REQUIRE(cut.has_value());
    CHECK(EndsWith(cut->string(), " more"));
    // The cut line lost its trailing space before the ellipsis went on.
    CHECK(cut->string().find("  more") == std::string::npos);
    CHECK(text.starts_with(cut->string().substr(0, cut->string().size() - 5)));
    CHECK(cut->kern() == std::optional<float>(0.5f));
  }
  SUBCASE("text that fits comes back equal") {
    const AttributedString whole(text, font, std::nullopt);
    const auto same = KVTTruncateStringToWidthWithCustomEllipsis(whole, ellipsis, 10, width);
    REQUIRE(same.has_value());
    CHECK(*same == whole);
  }
  SUBCASE("no room for the ellipsis, no ellipsis, or a negative width give nothing") {
    const AttributedString whole(text, font, std::nullopt);
    CHECK_FALSE(KVTTruncateStringToWidthWithCustomEllipsis(whole, ellipsis, 1, 5).has_value());
    CHECK_FALSE(
        KVTTruncateStringToWidthWithCustomEllipsis(whole, std::nullopt, 1, width).has_value());
    CHECK_FALSE(KVTTruncateStringToWidthWithCustomEllipsis(whole, ellipsis, 1, -1).has_value());
  }
  SUBCASE("nothing to cut comes back as given") {
    CHECK_FALSE(
        KVTTruncateStringToWidthWithCustomEllipsis(std::nullopt, ellipsis, 1, 50).has_value());
    const AttributedString empty("", font, std::nullopt);
    CHECK(KVTTruncateStringToWidthWithCustomEllipsis(empty, std::nullopt, 1, -1) == empty);
    const AttributedString whole(text, font, std::nullopt);
    CHECK(KVTTruncateStringToWidthWithCustomEllipsis(whole, std::nullopt, 0, -1) == whole);
  }
}

TEST_CASE("scaling changes the font size only") {
  const AttributedString text("Quay", TestFont(12), 2.0f);
  const AttributedString doubled = KVTAttributedStringWithScale(text, 2);
  REQUIRE(doubled.font() != nullptr);
  CHECK(doubled.font()->size() == 24);
  CHECK(doubled.font()->postScriptName() == text.font()->postScriptName());
  CHECK(doubled.kern() == text.kern());
  CHECK(doubled.string() == "Quay");
  for (const double scale : {1.0, 0.0, -1.0, std::nan("")}) {
    CAPTURE(scale);
    CHECK(KVTAttributedStringWithScale(text, scale) == text);
  }
  CHECK_FALSE(KVTCreateAttributedString(std::nullopt, TestFont()).has_value());
  CHECK(KVTCreateAttributedString("Pier", TestFont())->font() != nullptr);
}

}  // namespace kvt_attributed_text_test
