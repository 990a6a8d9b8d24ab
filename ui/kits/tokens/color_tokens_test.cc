/*
 * Checks the colour tokens by resolving them under chosen interface traits and comparing the
 * result, packed as 0xRRGGBB, with literal values. Traits builds the trait collection and Resolved
 * turns a colour and such a collection into the packed number, so the table-driven checks reduce
 * to integer comparisons. Separate cases check that a fixed colour comes back as the same object,
 * and that the names in the palette and theme lists carry the KVTx_ prefix exactly where expected.
 */
#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"
#include "ui/kits/tokens/color_dynamic.h"
#include "ui/kits/tokens/color_palette.h"
#include "ui/kits/tokens/color_tokens.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kvt_ui_color_tokens_test {

using platform::uikit::AccessibilityContrast;
using platform::uikit::Color;
using platform::uikit::TraitCollection;
using platform::uikit::UserInterfaceStyle;

std::shared_ptr<const TraitCollection> Traits(UserInterfaceStyle style,
                                              AccessibilityContrast contrast) {
  return TraitCollection::traitCollectionWithTraitsFromCollections(
      {TraitCollection::traitCollectionWithUserInterfaceStyle(style),
       TraitCollection::traitCollectionWithAccessibilityContrast(contrast)});
}

// Alpha has no place in the returned 24 bits, so it is checked here and must be fully opaque. The
// REQUIRE ends the test case when the components can't be read; otherwise the zeros would pass for
// black, which is an expected value in the table below.
uint32_t Resolved(const std::shared_ptr<Color>& color, UserInterfaceStyle style,
                  AccessibilityContrast contrast) {
  auto fixed = color->resolvedColorWithTraitCollection(*Traits(style, contrast));
  double r = 0, g = 0, b = 0, a = 0;
  REQUIRE(fixed->getRed(&r, &g, &b, &a));
  CHECK(a == 1.0);
  // Rounds instead of truncating: 0x39 is 57, and 57 / 255 * 255 may land just under 57, which a
  // plain cast would turn into 56.
  auto byte = [](double c) { return static_cast<uint32_t>(std::lround(c * 255)); };
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

TEST_CASE("dynamic tokens resolve to their role's four theme colours") {
  struct Case {
    const char* name;
    std::shared_ptr<Color> (*token)();
    uint32_t light, dark, light_high, dark_high;
  };
  const Case cases[] = {
      {"Background", QNDTColorBackgroundV052, 0xFFFFFF, 0x202124, 0xFFFFFF, 0x050505},
      {"Secondary", KVTx_QNDTColorSecondaryV052, 0xE8F0FE, 0x394557, 0xD2E3FC, 0x44536C},
      {"Shadow", QNDTColorShadowV052, 0x3C4043, 0x000000, 0x3C4043, 0x050505},
      {"TextfieldSurface", QNDTColorTextfieldSurfaceV052, 0xF1F3F4, 0x3C4043, 0xF1F3F4, 0x5F6368},
  };
  using S = UserInterfaceStyle;
  using C = AccessibilityContrast;
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const auto token = c.token();
    CHECK(Resolved(token, S::kLight, C::kNormal) == c.light);
    CHECK(Resolved(token, S::kDark, C::kNormal) == c.dark);
    CHECK(Resolved(token, S::kLight, C::kHigh) == c.light_high);
    CHECK(Resolved(token, S::kDark, C::kHigh) == c.dark_high);
    // Unspecified traits resolve like light and normal.
    CHECK(Resolved(token, S::kUnspecified, C::kUnspecified) == c.light);
    // Only the contrast is left open here, so the dark style must still win over the light
    // fallback. The token is called again, which also checks a second call's colour.
    CHECK(Resolved(c.token(), S::kDark, C::kUnspecified) == c.dark);
  }
  // Theme functions are fixed colours: any traits give the theme's own cell.
  struct Theme {
    const char* name;
    std::shared_ptr<Color> (*token)();
    uint32_t rgb;
  };
  const Theme themes[] = {
      {"DarkSecondary", QNDTNonDynamicColorDarkSecondaryV052, 0x394557},
      {"LightHighContrastOnBackground", QNDTNonDynamicColorLightHighContrastOnBackgroundV052,
       0x050505},
      {"DarkHighContrastOnSurface", QNDTNonDynamicColorDarkHighContrastOnSurfaceV052, 0xFFFFFF},
  };
  for (const Theme& t : themes) {
    CAPTURE(t.name);
    CHECK(Resolved(t.token(), UserInterfaceStyle::kLight, AccessibilityContrast::kNormal) == t.rgb);
    CHECK(Resolved(t.token(), UserInterfaceStyle::kDark, AccessibilityContrast::kHigh) == t.rgb);
  }
}

TEST_CASE("a fixed colour resolves to itself") {
  auto palette = std::shared_ptr<const Color>(KVTx_QNDTNonDynamicColorPaletteGrey300V052());
  for (auto style : {UserInterfaceStyle::kLight, UserInterfaceStyle::kDark}) {
    auto resolved = KVTx_vkc_resolvedColorWithTraitCollection(
        palette, *Traits(style, AccessibilityContrast::kHigh));
    // Compares pointers, not components: the very object passed in must come back.
    CHECK(resolved == palette);
  }
  CHECK(KVTx_vkc_resolvedColorWithTraitCollection(nullptr, *TraitCollection::traitCollection()) ==
        nullptr);
}

TEST_CASE("exactly the exported tokens carry the isolation prefix") {
  std::vector<std::string> prefixed;
  auto collect = [&](const std::string& name) {
    // rfind with position 0 can match only at the start, so a name with the prefix further in is
    // not collected. KVTx_QNDTColorSecondaryV052 is kept as QNDTColorSecondaryV052.
    if (name.rfind("KVTx_", 0) == 0) prefixed.push_back(name.substr(5));
  };
#define KVT_COLLECT_PALETTE(name, rgb) collect(#name);
  KVT_QNDT_COLOR_PALETTE_V052(KVT_COLLECT_PALETTE)
#undef KVT_COLLECT_PALETTE
  size_t roles = 0;
// The comma operator lets a list entry collect its name and raise the count in one statement;
// roles counts entries whether prefixed or not.
#define KVT_COLLECT_DYNAMIC(role, dynamic, ...) collect(#dynamic), ++roles;
  KVT_QNDT_COLOR_THEMES_V052(KVT_COLLECT_DYNAMIC)
#undef KVT_COLLECT_DYNAMIC
  CHECK(roles == 38);
  std::vector<std::string> expected = {"QNDTColorSecondaryV052"};
  for (const char* step :
       {"Black",     "White",     "Blue50",   "Blue100", "Blue200",   "Blue300", "Blue500",
        "Blue600",   "Blue700",   "Blue900",  "Cyan300", "Cyan900",   "Green50", "Green300",
        "Green700",  "Green800",  "Grey100",  "Grey200", "Grey300",   "Grey400", "Grey500",
        "Grey600",   "Grey700",   "Grey800",  "Grey900", "Orange900", "Pink300", "Pink700",
        "Red50",     "Red200",    "Red300",   "Red500",  "Red600",    "Red700",  "Yellow50",
        "Yellow200", "Yellow300", "Yellow500"}) {
    expected.push_back(std::string("QNDTNonDynamicColorPalette") + step + "V052");
  }
  // Sorting makes the comparison independent of list order, while a name listed twice still fails
  // it, since vectors keep duplicates.
  std::sort(prefixed.begin(), prefixed.end());
  std::sort(expected.begin(), expected.end());
  // 38 palette steps plus the one dynamic token.
  CHECK(expected.size() == 39);
  CHECK(prefixed == expected);
}

}  // namespace kvt_ui_color_tokens_test
