/*
 * Checks the text helpers and the localized-string look-ups against fixed cases. Sizes are
 * compared with the font's own line height instead of literal points, so the checks don't depend
 * on the system font's exact metrics. The bundle tests point the shared resources at a test
 * directory, and the plural test also switches the current locale and preferred languages. That
 * state is global, so each of these tests puts it back before it ends.
 */
#include "platform/coretext/font.h"
#include "platform/foundation/locale.h"
#include "ui/kits/viewkit/resources.h"
#include "ui/kits/viewkit/strings.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvt_ui_strings_test {

using platform::coregraphics::Size;
using platform::coretext::Font;
using platform::coretext::FontDescriptor;

// REQUIRE ends the running test case when the font can't be made, so callers may dereference the
// result without a check.
std::shared_ptr<const Font> SystemFont(double size) {
  auto font = Font::createWithDescriptor(
      FontDescriptor::systemFont(platform::coretext::FontWeight::kRegular), size);
  REQUIRE(font != nullptr);
  return font;
}

TEST_CASE("line-break modes: clipping counts as truncating, everything outside 2-5 wraps") {
  struct Case {
    int64_t mode;
    bool truncating;
  };
  // The values 1 and 6 lie just outside both ends of the truncating range, and -1 shows that a
  // negative mode wraps.
  const Case cases[] = {{0, false}, {1, false}, {2, true},  {3, true},
                        {4, true},  {5, true},  {6, false}, {-1, false}};
  for (const Case& c : cases) {
    CAPTURE(c.mode);
    CHECK(ZJCSIsTruncatingLineBreakMode(c.mode) == c.truncating);
    CHECK(ZJCSIsWrappingLineBreakMode(c.mode) == !c.truncating);
  }
}

TEST_CASE("label sizes keep at least one line and at most the line limit") {
  auto font = SystemFont(17);
  const double line = ZJCSFontLineHeight(*font);
  const std::string text = "one two three four five six seven eight nine ten eleven twelve";
  // The height is far more than the text needs, so only the width and the line limit shape the
  // results.
  const Size narrow{80, 10000};
  const Size all = ZJCSSizeOfString(text, font, 0, 0, narrow);
  CHECK(all.height > 3 * line);
  CHECK(all.width <= 80);
  // Rounding happens once, on the total: with a line height of 20.3 two lines give 41, while
  // rounding each line first would give 42.
  CHECK(ZJCSSizeOfString(text, font, 2, 0, narrow).height == std::ceil(2 * line));
  // Truncating tail wraps unless the label has exactly one line.
  CHECK(ZJCSSizeOfString(text, font, 0, 4, narrow).height == all.height);
  CHECK(ZJCSSizeOfString(text, font, 1, 4, narrow).height == std::ceil(line));
  // A constraint lower than one line still reports one line.
  CHECK(ZJCSSizeOfString(text, font, 0, 0, {80, 5}).height == std::ceil(line));
  // The one-line minimum holds only when there is something to measure: absent text, empty text
  // and a null font each give a zero size.
  CHECK(ZJCSSizeOfString(std::nullopt, font, 0, 0, narrow) == Size{0, 0});
  CHECK(ZJCSSizeOfString("", font, 0, 0, narrow) == Size{0, 0});
  CHECK(ZJCSSizeOfString(text, nullptr, 0, 0, narrow) == Size{0, 0});
}

TEST_CASE("font fitting steps down to fit and stops at the minimum") {
  auto font = SystemFont(30);
  // A box without height gives 0, not the minimum of 8.
  CHECK(zjcs_fontSizeWithFont("Hello", font, {500, 0}, 8) == 0);
  // The text already fits at the font's own size, so no step is taken; the size never grows to
  // fill the box.
  CHECK(zjcs_fontSizeWithFont("Hi", font, {500, 500}, 8) == 30);
  const double fitted = zjcs_fontSizeWithFont("Wonderful", font, {100, 500}, 8);
  CHECK(fitted < 30);
  CHECK(fitted > 8);
  // Measures again at the returned size, which proves the fit itself and not just that the size
  // shrank.
  CHECK(zjcs_sizeWithFont("Wonderful", font->copyWithSize(fitted)).width <= 100);
  // Even 8 points is too wide for a box of 10, so the minimum comes back although the text still
  // overflows.
  CHECK(zjcs_fontSizeWithFont("Extraordinarily", font, {10, 500}, 8) == 8);
}

TEST_CASE("strict Base64 decodes only well-formed UTF-8 text") {
  // Expected results from python3 base64.b64decode(text, validate=True), then UTF-8.
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> decoded;
  };
  // In "QR==" the last four bits of R are left over after the one full byte; they are dropped, so
  // it decodes to the same "A" as "QQ==".
  const Case cases[] = {
      {"aGVsbG8=", "hello"},   {"QQ==", "A"},
      {"QR==", "A"},           {"QUJD", "ABC"},
      {"QUJD===", "ABC"},      {"4pyT", "\u2713"},
      {"QQ", std::nullopt},    {"QQ=", std::nullopt},
      {"=", std::nullopt},     {"QQ===", std::nullopt},
      {"QQ=A", std::nullopt},  {"Q===", std::nullopt},
      {"QU JD", std::nullopt}, {"aGVs\nbG8=", std::nullopt},
      {"/w==", std::nullopt},  // the byte FF is not UTF-8
      {"", std::nullopt},      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text.value_or("<absent>"));
    CHECK(ZJCSDecodedStringFromBase64String(c.text) == c.decoded);
  }
}

TEST_CASE("accessibility labels join the non-empty parts with a comma") {
  using S = std::optional<std::string>;
  CHECK(ZJCSAccessibilityStringByJoiningNonEmptyStrings(S("a"), S("")) == "a");
  CHECK(ZJCSAccessibilityStringByJoiningNonEmptyStrings(S(""), S("b")) == "b");
  CHECK(ZJCSAccessibilityStringByJoiningNonEmptyStrings(S("a"), S("b")) == "a, b");
  CHECK(ZJCSAccessibilityStringByJoiningNonEmptyStrings(std::nullopt, std::nullopt) ==
        std::nullopt);
  CHECK(ZJCSAccessibilityStringByJoiningMultipleNonEmptyStrings({"", ""}) == std::nullopt);
  CHECK(ZJCSAccessibilityStringByJoiningMultipleNonEmptyStrings({"a", "", "b"}) == "a, b");
  // The target starts empty, so the first append adds no comma; the empty part in the middle must
  // not leave a doubled separator.
  std::string target;
  ZJCSAccessibilityAppendNonEmptyString(target, "a");
  ZJCSAccessibilityAppendNonEmptyString(target, "");
  ZJCSAccessibilityAppendNonEmptyString(target, "b");
  CHECK(target == "a, b");
  CHECK(ZJCSAreStringsEqualOrBothEmpty(std::nullopt, S("")));
  CHECK(!ZJCSAreStringsEqualOrBothEmpty(std::nullopt, S("x")));
  // The sharp s becomes two letters, so the result is longer than the input.
  CHECK(ZJCSUppercaseString("stra\u00dfe") == "STRASSE");
}

TEST_CASE("localized strings come from named bundles, the key when missing") {
  KVTx_TQFResources::setBaseBundlePathForTesting(KVT_UI_BUNDLES_DIR);
  CHECK(ZJCSStrings::localizedStringForKey("ZJCSDateWeekdayRangeFormat",
                                           "VelmoraComponentSuiteDates") == "%@\u2013%@");
  CHECK(ZJCSStrings::localizedStringForKey("Missing", "VelmoraComponentSuiteDates") == "Missing");
  CHECK(ZJCSStrings::localizedStringForKey("Key", "NoSuchBundle") == "Key");
  // The base path is shared by the whole test program; left set, it would redirect look-ups in
  // tests that run later.
  KVTx_TQFResources::setBaseBundlePathForTesting("");
}

TEST_CASE("quantity strings fill the count's plural form from a named bundle") {
  KVTx_TQFResources::setBaseBundlePathForTesting(KVT_UI_VIEWKIT_TESTDATA_DIR);
  struct Case {
    const char* language;
    const char* key;
    uint64_t quantity;
    const char* text;
  };
  // Russian picks its form from the number's ending: 3 takes one form, 5 another, and 21 goes with
  // 1. "Rooms" comes back as the bare key, without the quantity.
  const Case cases[] = {
      {"en_US", "Stops", 0, "No stops"},    {"en_US", "Stops", 1, "1 stop"},
      {"en_US", "Stops", 7, "7 stops"},     {"en_US", "Floors", 1, "1 floors"},
      {"en_US", "Rooms", 3, "Rooms"},       {"ru_RU", "Stops", 3, "3 остановки"},
      {"ru_RU", "Stops", 5, "5 остановок"}, {"ru_RU", "Stops", 21, "21 остановка"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.language);
    CAPTURE(c.quantity);
    // The locale and the preferred languages are switched together, so that number rules and the
    // choice of translation agree.
    platform::foundation::Locale::setCurrentLocaleIdentifier(c.language);
    platform::foundation::Locale::setPreferredLanguages({c.language});
    CHECK(ZJCSStrings::localizedStringWithQuantity(c.quantity, c.key, "Counts", "PluralFixture") ==
          c.text);
  }
  CHECK(ZJCSStrings::localizedStringWithQuantity(2, "Stops", "Counts", "NoSuchBundle") == "Stops");
  // Undoes the last case's Russian setting, which would otherwise carry over into other tests.
  platform::foundation::Locale::setCurrentLocaleIdentifier("");
  platform::foundation::Locale::setPreferredLanguages({});
  KVTx_TQFResources::setBaseBundlePathForTesting("");
}

}  // namespace kvt_ui_strings_test
