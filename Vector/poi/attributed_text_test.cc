/*
 * Checks text wrapping, truncation, colouring, aligning and scaling by calling the utilities and
 * examining what comes back. Many expected widths are not stored numbers: the tests measure
 * strings with the platform's typesetter, in the same font they hand to the code under test, and
 * derive from that either the width to pass in or the bound to check. Two measures are kept apart,
 * one that leaves out closing white space and one that counts it. The test cases share only
 * constants and small helpers, so they do not depend on the order they run in.
 */
#include "Vector/poi/KVTAttributedTextUtils.h"
#include "platform/coretext/font.h"
#include "platform/coretext/typesetter.h"
#include "platform/uikit/color.h"

#include <doctest/doctest.h>

#include <random>
#include <string>

namespace kvt_attributed_text_test {

using platform::coretext::AttributedString;
using platform::coretext::Font;
using platform::coretext::FontDescriptor;
using platform::uikit::AttributedText;
using platform::uikit::Color;
using platform::uikit::TextAlignment;
using platform::uikit::TextRunAttributes;

// One code point but three bytes in UTF-8. Sizes in these tests are byte counts, so taking off
// kEllipsis.size() removes the whole character.
constexpr std::string_view kEllipsis = "\u2026";

// Font comparisons further down are made against the pointer a test got from here, so a test keeps
// its font in a local instead of calling this again for the comparison.
std::shared_ptr<const Font> TestFont(double size = 14) {
  return Font::createWithDescriptor(FontDescriptor::systemFont(), size);
}

TextRunAttributes WithFont(std::shared_ptr<const Font> font) {
  TextRunAttributes attributes;
  attributes.font = std::move(font);
  return attributes;
}

// The drawn width of a line: white space and line feeds it ends with take no room.
double InkWidth(std::string_view line, const std::shared_ptr<const Font>& font) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.remove_suffix(1);
  // Only the trimmed text reaches the typesetter: "Quay \n" is measured as "Quay".
  const platform::coretext::Typesetter typesetter(AttributedString(line, font, std::nullopt));
  return typesetter.widthOfRange(0, line.size());
}

// The width of a whole line as set, white space included.
double SetWidth(std::string_view line, const std::shared_ptr<const Font>& font) {
  // Nothing is trimmed, so a space left in front of an ellipsis counts towards the width.
  const platform::coretext::Typesetter typesetter(AttributedString(line, font, std::nullopt));
  return typesetter.widthOfRange(0, line.size());
}

bool EndsWith(std::string_view text, std::string_view end) {
  // The size test has to come first: with a shorter text the unsigned subtraction would wrap
  // around and substr would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Whether `line` is a single character (one code point, maybe followed by the ellipsis).
bool IsOneCharacter(std::string_view line) {
  // At most one mark comes off. "W" with the mark leaves one code point, the mark alone leaves
  // none, and both pass the limit of one below.
  if (EndsWith(line, kEllipsis)) line.remove_suffix(kEllipsis.size());
  std::u32string code_points;
  // Bytes that do not decode give false, so a malformed line is not excused as a single character.
  return platform::coretext::DecodeUTF8(line, &code_points) && code_points.size() <= 1;
}

TEST_CASE("wrapped lines stay within the width and the last one shows what was cut") {
  const auto font = TestFont();
  struct Case {
    const char* name;
    std::string text;
    double width;
  };
  // The scripts differ in where a line may break: Latin and Arabic have spaces between words, the
  // Japanese text has none, and the long German word has to be split inside when it is wider than
  // 80.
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
      // One and two lines are meant to cut the longer texts, while fifty leaves room for the whole
      // of them. The checks below do not assume which happens but look at the joined lines.
      for (const size_t maxLines : {size_t{1}, size_t{2}, size_t{50}}) {
        CAPTURE(c.name);
        CAPTURE(ellipsize);
        CAPTURE(maxLines);
        const std::vector<std::string> lines =
            KVTWrapStringToBounds(c.text, maxLines, font, ellipsize, c.width);
        // Must stop the test here, since back() on an empty vector is undefined.
        REQUIRE(!lines.empty());
        CHECK(lines.size() <= maxLines);
        std::string joined;
        for (const std::string& line : lines) {
          // Closing white space is left out because lines keep it: joined together they have to
          // give the text back byte for byte. The 1e-6 absorbs floating-point rounding.
          CHECK(InkWidth(line, font) <= c.width + 1e-6);
          joined += line;
        }
        // Equality means that nothing was cut and no mark was added, so the checks for a cut text
        // do not apply.
        if (joined == c.text) continue;
        // Text was left over: only the last line may differ from the text, and it says so
        // only when asked to.
        CHECK(lines.size() == maxLines);
        // Comparing with the flag tests both directions: the mark is there when asked for and
        // absent when not.
        CHECK(EndsWith(lines.back(), kEllipsis) == ellipsize);
        // Without a mark the lines are a plain prefix of the text. With one, the joined string
        // holds a character the text does not have, so this cannot be asked.
        if (!ellipsize) CHECK(c.text.starts_with(joined));
      }
    }
  }
}

TEST_CASE("wrapping gives no lines for nothing to wrap") {
  const auto font = TestFont();
  CHECK(KVTWrapStringToBounds("", 3, font, true, 100).empty());
  // A limit of zero means no lines, not an unlimited number.
  CHECK(KVTWrapStringToBounds("Harbour", 0, font, true, 100).empty());
  // Not UTF-8: nothing to break.
  CHECK(KVTWrapStringToBounds("\xff\xfe", 3, font, true, 100).empty());
}

TEST_CASE("a huge title with no width to speak of stays a few short lines") {
  const auto font = TestFont();
  // One unbroken word, so there is no space to break at and lines can only end inside it.
  const std::string title(100'000, 'W');
  // NaN compares false with every number, so a test such as width <= 0 does not catch it. It is
  // listed beside zero and a negative width for that reason.
  for (const double width : {120.0, 0.0, -5.0, std::nan("")}) {
    CAPTURE(width);
    const std::vector<std::string> lines = KVTWrapStringToBounds(title, 3, font, true, width);
    REQUIRE(lines.size() == 3);
    // Counts bytes, the mark's three included. Fitting is not asked for, because no letter fits a
    // width of zero or less.
    for (const std::string& line : lines) CHECK(line.size() < 64);
    CHECK(EndsWith(lines.back(), kEllipsis));
  }
}

TEST_CASE("an ellipsized last line drops the white space and line feed before the mark") {
  const auto font = TestFont();
  struct Case {
    const char* name;
    std::string text;
    std::string kept;  // what the last line shows before the ellipsis
    size_t maxLines;
  };
  // In the last case the line feed ends the first line, so the second starts at "Arco" and is cut
  // after "Arco da Rua". The other two are cut on their only line, one at a space and one at a
  // line feed.
  const Case cases[] = {
      {"space before the mark", "Liberdade a Avenida Central", "Liberdade a", 1},
      {"line feed before the mark", "Cais do Sodr\u00e9\nTerminal Fluvial", "Cais do Sodr\u00e9",
       1},
      {"second line", "Rua Augusta\nArco da Rua Augusta e Pra\u00e7a", "Arco da Rua", 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Just room for the kept words and the ellipsis: a trailing space would not fit with them.
    const double width = SetWidth(c.kept + std::string(kEllipsis), font) + 0.1;
    // Guards the premise of the case: if a space were no wider than the 0.1 of slack, keeping it
    // would fit too and the check on the last line would prove less.
    REQUIRE(SetWidth(c.kept + " " + std::string(kEllipsis), font) > width);
    const std::vector<std::string> lines =
        KVTWrapStringToBounds(c.text, c.maxLines, font, true, width);
    REQUIRE(lines.size() == c.maxLines);
    CHECK(lines.back() == c.kept + std::string(kEllipsis));
    CHECK(SetWidth(lines.back(), font) <= width);
  }
}

TEST_CASE("random texts wrap into lines that each fit the width") {
  // Words, runs of spaces and line feeds of Latin letters, at widths a label may have.
  std::mt19937 random(150149);
  // Indexed by byte. The draw from 0 to 51 stays within the 52 ASCII letters, where one byte is
  // one character, so the text remains valid UTF-8.
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\u00e9\u00e7";
  const auto font = TestFont();
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int words = std::uniform_int_distribution<int>(1, 12)(random);
    for (int w = 0; w < words; ++w) {
      const int length = std::uniform_int_distribution<int>(1, 11)(random);
      for (int i = 0; i < length; ++i) {
        text += letters[std::uniform_int_distribution<size_t>(0, 51)(random)];
      }
      // Out of ten values one gives a line feed, one a double space, one a space with a line feed,
      // and seven a single space. The gap follows the last word as well, so each text ends in
      // white space.
      const int gap = std::uniform_int_distribution<int>(0, 9)(random);
      text += gap == 0 ? "\n" : gap == 1 ? "  " : gap == 2 ? " \n" : " ";
    }
    const double width = std::uniform_real_distribution<double>(10, 210)(random);
    const size_t maxLines = std::uniform_int_distribution<size_t>(1, 4)(random);
    CAPTURE(text);
    CAPTURE(width);
    CAPTURE(maxLines);
    const std::vector<std::string> lines = KVTWrapStringToBounds(text, maxLines, font, true, width);
    // Each text has at least one letter and maxLines is at least 1, so an empty result would be
    // wrong even at a width of 10.
    REQUIRE(!lines.empty());
    CHECK(lines.size() <= maxLines);
    for (const std::string& line : lines) {
      CAPTURE(line);
      const bool marked = EndsWith(line, kEllipsis);
      // A marked line shows all of itself; any other line's closing white space is not drawn.
      const double drawn = marked ? SetWidth(line, font) : InkWidth(line, font);
      // Only a character too wide for the width on its own (or the mark alone) may stand out.
      if (drawn > width + 1e-6) CHECK(IsOneCharacter(line));
      if (marked) {
        // Compares addresses, not contents, so an earlier line that merely reads the same as the
        // last one does not pass. This needs the loop to take lines by reference.
        CHECK(&line == &lines.back());
        const std::string_view before =
            std::string_view(line).substr(0, line.size() - kEllipsis.size());
        CHECK_FALSE(EndsWith(before, " "));
        CHECK_FALSE(EndsWith(before, "\n"));
      }
    }
  }
}

TEST_CASE("colour and alignment go over the whole text and keep the runs' other attributes") {
  const auto title = TestFont(18);
  const auto body = TestFont(12);
  AttributedText text = *KVTCreateAttributedString("Ferry Terminal", nullptr, body);
  // The range is a start and a length: "Ferry" gets the larger font and " Terminal" keeps the
  // other, which makes two runs.
  text.setFont(0, 5, title);
  REQUIRE(text.runs().size() == 2);
  const auto red = Color::colorWithRed(1, 0, 0, 1);
  KVTSetTextColor(&text, red);
  KVTSetTextAlignment(&text, TextAlignment::kCenter);
  // Both runs now have the same colour and alignment, yet they must stay apart because their fonts
  // differ.
  REQUIRE(text.runs().size() == 2);
  for (const AttributedText::Run& run : text.runs()) {
    CHECK(run.attributes.foregroundColor == red);
    REQUIRE(run.attributes.paragraphStyle.has_value());
    CHECK(run.attributes.paragraphStyle->alignment == TextAlignment::kCenter);
  }
  CHECK(text.runs()[0].attributes.font == title);
  CHECK(text.runs()[1].attributes.font == body);

  // A new alignment replaces the whole paragraph style, line-break mode included.
  platform::uikit::ParagraphStyle clipping;
  // A mode other than 0, so that its reset by the next alignment call can be seen.
  clipping.lineBreakMode = 2;
  text.setParagraphStyle(clipping);
  KVTSetTextAlignment(&text, TextAlignment::kRight);
  CHECK(text.attributesAtIndex(0).paragraphStyle->lineBreakMode == 0);
  CHECK(text.attributesAtIndex(0).paragraphStyle->alignment == TextAlignment::kRight);
  // Removing the colour merges the runs only where the fonts agree.
  KVTSetTextColor(&text, nullptr);
  CHECK(text.runs().size() == 2);
  CHECK(text.attributesAtIndex(6).foregroundColor == nullptr);

  SUBCASE("making a text: nothing for no text, only the attributes given") {
    CHECK_FALSE(KVTCreateAttributedString(std::nullopt, red, body).has_value());
    // Null colour and font leave the attributes at their defaults; no entry is made for them.
    const AttributedText plain = *KVTCreateAttributedString("Pier", nullptr, nullptr);
    CHECK(plain.attributesAtIndex(0) == TextRunAttributes{});
    const AttributedText coloured = *KVTCreateAttributedString("Pier", red, body);
    // Index 3 is the last letter of "Pier", which shows that the attributes reach the end of the
    // text.
    CHECK(coloured.attributesAtIndex(3).foregroundColor == red);
    CHECK(coloured.attributesAtIndex(3).font == body);
  }
}

// doctest runs the body again from the top for each subcase, so the fonts, the ellipsis and the
// width are built afresh and no subcase sees another's changes.
TEST_CASE("truncation keeps what fits and ends in the caller's ellipsis") {
  const auto font = TestFont();
  // The same system font as the 14 point one, differing only in its size of 16.
  const auto bold = Font::createWithDescriptor(FontDescriptor::systemFont(), 16);
  TextRunAttributes mark_attributes = WithFont(font);
  mark_attributes.foregroundColor = Color::colorWithRed(0, 0, 1, 1);
  // The mark starts with a space of its own and has a colour the text lacks, so its attributes can
  // be told from those of the text.
  const AttributedText ellipsis(" more", mark_attributes);
  const std::string text = "Old Town Hall and the market square";
  const double width = InkWidth("Old Town Hall", font) + 1;

  SUBCASE("text left over") {
    TextRunAttributes attributes = WithFont(font);
    attributes.kern = 0.5;
    const auto cut = KVTTruncateStringToWidthWithCustomEllipsis(AttributedText(text, attributes),
                                                                ellipsis, 2, width);
    REQUIRE(cut.has_value());
    CHECK(EndsWith(cut->string(), " more"));
    // The cut line lost its trailing space before the ellipsis went on.
    CHECK(cut->string().find("  more") == std::string::npos);
    // 5 is the length of " more". What comes before it must be a prefix of the source text, and
    // the mark itself occupies the indices from kept on.
    const size_t kept = cut->string().size() - 5;
    CHECK(text.starts_with(cut->string().substr(0, kept)));
    CHECK(cut->attributesAtIndex(0).kern == std::optional<double>(0.5));
    // The ellipsis keeps its own attributes.
    CHECK(cut->attributesAtIndex(kept + 1) == mark_attributes);
  }
  SUBCASE("runs of another font are measured in that font") {
    // Room for "Old Town Hall" and the ellipsis in the text's font; set larger, "Old Town"
    // leaves no room for "Hall".
    const double room = InkWidth("Old Town Hall", font) + 1 + SetWidth(" more", font);
    const auto plain = KVTTruncateStringToWidthWithCustomEllipsis(
        AttributedText(text, WithFont(font)), ellipsis, 1, room);
    REQUIRE(plain.has_value());
    CHECK(plain->string() == "Old Town Hall more");
    AttributedText mixed(text, WithFont(font));
    // Covers the 8 characters of "Old Town"; " Hall" stays in the smaller font. Measuring
    // everything in one font would wrongly find room for "Hall".
    mixed.setFont(0, 8, bold);
    const auto cut = KVTTruncateStringToWidthWithCustomEllipsis(mixed, ellipsis, 1, room);
    REQUIRE(cut.has_value());
    CHECK(cut->string() == "Old Town more");
    CHECK(cut->attributesAtIndex(0).font == bold);
    // In "Old Town more" index 8 is the mark's space and index 9 its "m", so this looks at the
    // mark's font.
    CHECK(cut->attributesAtIndex(9).font == font);
  }
  SUBCASE("text that fits comes back equal") {
    const AttributedText whole(text, WithFont(font));
    const auto same = KVTTruncateStringToWidthWithCustomEllipsis(whole, ellipsis, 10, width);
    REQUIRE(same.has_value());
    CHECK(same->string() == whole.string());
    // A single run shows that no ellipsis run was appended.
    CHECK(same->runs().size() == 1);
    CHECK(same->attributesAtIndex(0) == whole.attributesAtIndex(0));
  }
  SUBCASE("no room for the ellipsis, no ellipsis, or a negative width give nothing") {
    const AttributedText whole(text, WithFont(font));
    // A width of 5 cannot hold " more", and the result is no text at all, not a text cut without
    // its mark.
    CHECK_FALSE(KVTTruncateStringToWidthWithCustomEllipsis(whole, ellipsis, 1, 5).has_value());
    CHECK_FALSE(
        KVTTruncateStringToWidthWithCustomEllipsis(whole, std::nullopt, 1, width).has_value());
    CHECK_FALSE(KVTTruncateStringToWidthWithCustomEllipsis(whole, ellipsis, 1, -1).has_value());
  }
  SUBCASE("nothing to cut comes back as given") {
    CHECK_FALSE(
        KVTTruncateStringToWidthWithCustomEllipsis(std::nullopt, ellipsis, 1, 50).has_value());
    const AttributedText empty;
    // Empty text comes back although the ellipsis is missing and the width negative, two
    // conditions that give nothing for a text that has to be cut.
    CHECK(KVTTruncateStringToWidthWithCustomEllipsis(empty, std::nullopt, 1, -1)->empty());
    const AttributedText whole(text, WithFont(font));
    // Zero lines returns the whole text here, whereas wrapping with zero lines returns none.
    CHECK(KVTTruncateStringToWidthWithCustomEllipsis(whole, std::nullopt, 0, -1)->string() == text);
  }
}

TEST_CASE("scaling changes every run's font size only") {
  TextRunAttributes attributes = WithFont(TestFont(12));
  attributes.kern = 2;
  attributes.foregroundColor = Color::colorWithRed(0, 1, 0, 1);
  AttributedText text("Quay side", attributes);
  text.setFont(5, 4, TestFont(9));
  // Takes the font from the space between the words. With "side" already at 9 points this leaves
  // three runs: "Quay", the space and "side".
  text.editAttributes(4, 1, [](TextRunAttributes& a) { a.font = nullptr; });
  REQUIRE(text.runs().size() == 3);
  const AttributedText doubled = KVTAttributedStringWithScale(text, 2);
  REQUIRE(doubled.runs().size() == 3);
  CHECK(doubled.string() == "Quay side");
  // 12 and 9 doubled. The 0 in the middle only holds the place of the run without a font and is
  // not compared.
  const double sizes[] = {24, 0, 18};
  for (size_t i = 0; i < 3; ++i) {
    CAPTURE(i);
    const TextRunAttributes& before = text.runs()[i].attributes;
    const TextRunAttributes& after = doubled.runs()[i].attributes;
    CHECK(after.kern == before.kern);
    CHECK(after.foregroundColor == before.foregroundColor);
    // Has to come before the size checks, which dereference both fonts.
    if (before.font == nullptr) {
      CHECK(after.font == nullptr);
      continue;
    }
    REQUIRE(after.font != nullptr);
    CHECK(after.font->size() == sizes[i]);
    CHECK(after.font->postScriptName() == before.font->postScriptName());
  }
  // A scale of 1 changes nothing, and zero, negative and NaN scales are treated the same way: the
  // sizes stay 12 and 9.
  for (const double scale : {1.0, 0.0, -1.0, std::nan("")}) {
    CAPTURE(scale);
    const AttributedText same = KVTAttributedStringWithScale(text, scale);
    REQUIRE(same.runs().size() == 3);
    CHECK(same.runs()[0].attributes.font->size() == 12);
    CHECK(same.runs()[2].attributes.font->size() == 9);
  }
}

}  // namespace kvt_attributed_text_test
