// Continuous weights, symbolic traits and unregistering font files.
#include "platform/coretext/font.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>

namespace platform::coretext {
namespace {

TEST_CASE("weights map between values and the system face's weights") {
  struct Case {
    double value;
    FontWeight weight;
    const char* face;
  };
  // Each row is checked as value to weight, weight to value, and weight through a system font's
  // face name and descriptor.
  const Case cases[] = {
      {kFontWeightLight, FontWeight::kLight, "Light"},
      {kFontWeightRegular, FontWeight::kRegular, "Regular"},
      {kFontWeightMedium, FontWeight::kMedium, "Medium"},
      {kFontWeightSemibold, FontWeight::kSemibold, "SemiBold"},
      {kFontWeightBold, FontWeight::kBold, "Bold"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.face);
    CHECK(FontWeightForValue(c.value) == c.weight);
    // Exact equality: the weight has to give back the very constant, not a value near it.
    CHECK(FontWeightValue(c.weight) == c.value);
    auto font = Font::createWithDescriptor(FontDescriptor::systemFont(c.weight), 17);
    REQUIRE(font != nullptr);
    CHECK(font->faceName() == c.face);
    CHECK(font->fontDescriptor().weight == c.weight);
  }
  // Values off the table still give a weight: -0.8 counts as light and 0.62 as bold. NaN, which is
  // ordered against no number, gives regular.
  CHECK(FontWeightForValue(-0.8) == FontWeight::kLight);
  CHECK(FontWeightForValue(0.62) == FontWeight::kBold);
  CHECK(FontWeightForValue(std::nan("")) == FontWeight::kRegular);
}

TEST_CASE("the bold trait makes the face bold; italic makes it slanted") {
  const FontDescriptor both =
      FontDescriptor::systemFont().withSymbolicTraits(kFontTraitBold | kFontTraitItalic);
  CHECK(both.symbolicTraits() == (kFontTraitBold | kFontTraitItalic));
  auto font = Font::createWithDescriptor(both, 14);
  REQUIRE(font != nullptr);
  CHECK(font->faceName() == "BoldItalic");
  // Semibold is a weight only and does not report the bold trait.
  CHECK(FontDescriptor::systemFont(FontWeight::kSemibold).symbolicTraits() == 0);
}

TEST_CASE("an unregistered file's fonts are no longer found by name") {
  kvt_testing::TempDirectory dir;
  const auto copy = dir.path() / "Weighted-Medium.ttf";
  REQUIRE(std::filesystem::copy_file("/usr/share/fonts/truetype/noto/NotoSans-Medium.ttf", copy));
  std::optional<foundation::Error> error;
  // Has to come before the registration below, as the refusal is for a file not yet registered.
  CHECK_FALSE(FontManagerUnregisterFontsForURL(copy, FontManagerScope::kProcess, &error));
  CHECK(error->code() == kFontManagerErrorNotRegistered);
  REQUIRE(FontManagerRegisterFontsForURL(copy, FontManagerScope::kProcess, &error));
  // The registered-name lookup is used because the same face is installed on the system: the plain
  // lookup would find it with or without the copy, and could not show that unregistering worked.
  CHECK(Font::createWithRegisteredName("NotoSans-Medium", 10) != nullptr);
  CHECK(FontManagerUnregisterFontsForURL(copy, FontManagerScope::kProcess, &error));
  CHECK(Font::createWithRegisteredName("NotoSans-Medium", 10) == nullptr);
  // The system still answers the plain lookup.
  CHECK(Font::createWithName("NotoSans-Medium", 10) != nullptr);
}

}  // namespace
}  // namespace platform::coretext
