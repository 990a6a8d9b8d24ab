// Colour schemes: basic schemes' brightness variants, tonal palettes, semantic defaults and the
// container scheme.
#include "platform/coregraphics/color_space.h"
#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"
#include "ui/design/color_scheme.h"
#include "ui/design/scalable_font.h"
#include "ui/design/typography_scheme.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>

namespace kvt_ui_design_color_scheme_test {

using platform::uikit::AccessibilityContrast;
using platform::uikit::Color;
using platform::uikit::TraitCollection;
using platform::uikit::UserInterfaceStyle;

// Merges both traits into one collection before resolving, so a dynamic colour sees style and
// contrast together. Packs the result as 0xRRGGBB; alpha is read but dropped, so the hex checks
// say nothing about opacity.
uint32_t Resolved(const VKCColor& color, UserInterfaceStyle style, AccessibilityContrast contrast) {
  auto traits = TraitCollection::traitCollectionWithTraitsFromCollections(
      {TraitCollection::traitCollectionWithUserInterfaceStyle(style),
       TraitCollection::traitCollectionWithAccessibilityContrast(contrast)});
  double r = 0, g = 0, b = 0, a = 0;
  REQUIRE(color->resolvedColorWithTraitCollection(*traits)->getRed(&r, &g, &b, &a));
  // Rounds to the nearest step, since a component such as 187/255 may come back slightly low and
  // truncation would then give 186.
  auto byte = [](double c) { return static_cast<uint32_t>(std::lround(c * 255)); };
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Reads just the brightness, passing null for the components it doesn't need. REQUIRE ends the
// test case for a colour without a hue form, so the -1 never reaches a comparison.
double Brightness(const VKCColor& color) {
  double v = -1;
  REQUIRE(color->getHue(nullptr, nullptr, &v, nullptr));
  return v;
}

TEST_CASE("semantic defaults: light, dark and dynamic") {
  using S = UserInterfaceStyle;
  using C = AccessibilityContrast;
  auto dynamic = KVTx_VKCSemanticColorScheme::initWithDefaults(VKCColorSchemeDefaultsDynamic);
  CHECK(Resolved(dynamic->primaryColor(), S::kLight, C::kHigh) == 0x0000BA);
  CHECK(Resolved(dynamic->primaryColor(), S::kDark, C::kNormal) == 0xBB86FC);
  CHECK(Resolved(dynamic->primaryColor(), S::kDark, C::kHigh) == 0xEFB7FF);
  // The surface ignores contrast here: the pair of checks differs in style alone, black for dark
  // and white for light.
  CHECK(Resolved(dynamic->surfaceColor(), S::kDark, C::kHigh) == 0x000000);
  CHECK(Resolved(dynamic->surfaceColor(), S::kLight, C::kHigh) == 0xFFFFFF);
  CHECK(Resolved(dynamic->secondaryColor(), S::kDark, C::kHigh) == 0x66FFF9);
  CHECK(dynamic->elevationOverlayEnabledForDarkMode());
  auto dark = KVTx_VKCSemanticColorScheme::initWithDefaults(VKCColorSchemeDefaultsDark);
  // Resolved under a light style on purpose: the dark defaults keep their dark value whatever the
  // traits say.
  CHECK(Resolved(dark->errorColor(), S::kLight, C::kNormal) == 0xCF6679);
  // 3 is one past the last enumerator, VKCColorSchemeDefaultsDynamic = 2.
  auto none = KVTx_VKCSemanticColorScheme::initWithDefaults(3);
  CHECK(none->primaryColor() == nullptr);
  CHECK_FALSE(none->elevationOverlayEnabledForDarkMode());
  auto copy = dark->copy();
  // Compares pointers, so it proves the copy shares the colour object instead of holding an equal
  // one.
  CHECK(copy->onSurfaceColor() == dark->onSurfaceColor());
  CHECK(copy->elevationOverlayEnabledForDarkMode());
}

TEST_CASE("a new container scheme: light colours, fixed type, no shapes") {
  auto container = KVTx_VKCContainerScheme::init();
  CHECK(Resolved(container->colorScheme()->primaryColor(), UserInterfaceStyle::kLight,
                 AccessibilityContrast::kNormal) == 0x6200EE);
  CHECK(container->typographyScheme()->overline()->size() == 12);
  CHECK_FALSE(KVTx_vkc_scalingCurve(container->typographyScheme()->overline()).has_value());
  CHECK(container->shapeScheme() == nullptr);
}

TEST_CASE("basic schemes work out light and dark variants from brightness") {
  auto scheme =
      KVTx_VKCBasicColorScheme::initWithPrimaryColor(Color::colorWithHue(0.5, 0.5, 0.9, 1));
  // 0.9 + 0.2 = 1.1, which is capped at 1.
  CHECK(Brightness(scheme->primaryLightColor()) == doctest::Approx(1.0));
  // 0.9 − 0.2 in single precision lands near 0.7 but not exactly on the double, hence the
  // tolerance.
  CHECK(Brightness(scheme->primaryDarkColor()) == doctest::Approx(0.7).epsilon(1e-6));
  CHECK(scheme->secondaryDarkColor() == scheme->primaryDarkColor());
  auto black = KVTx_VKCBasicColorScheme::initWithPrimaryColor(Color::colorWithWhite(0, 1));
  // 0 − 0.2 is raised to 0, so an exact comparison holds.
  CHECK(Brightness(black->primaryDarkColor()) == 0);
  // A colour without a hue form (another colour space) gives no variants.
  auto cmyk =
      Color::colorWithColorSpace(platform::coregraphics::ColorSpace::deviceCMYK(), {0, 0, 0, 1, 1});
  auto pattern = KVTx_VKCBasicColorScheme::initWithPrimaryColor(cmyk);
  CHECK(pattern->primaryLightColor() == nullptr);
  CHECK(pattern->primaryDarkColor() == nullptr);
}

TEST_CASE("tonal palettes and schemes read colours by index") {
  const std::vector<VKCColor> colors = {
      Color::colorWithWhite(0.1, 1), Color::colorWithWhite(0.5, 1), Color::colorWithWhite(0.9, 1)};
  // The arguments run main, light, dark: main is colors[1], light colors[0] and dark colors[2].
  auto palette = KVTx_VKCTonalPalette::initWithColors(colors, 1, 0, 2);
  CHECK(palette->mainColor() == colors[1]);
  CHECK(palette->darkColor() == colors[2]);
  auto scheme = KVTx_VKCTonalColorScheme::initWithPrimaryTonalPalette(palette, palette->copy());
  CHECK(scheme->primaryLightColor() == colors[0]);
  // Copying the scheme keeps the same palette object; it does not copy the palette.
  CHECK(scheme->copy()->primaryTonalPalette() == palette);
  // Index 7 lies past the three colours, so the bounds check yields null instead of reading
  // outside the vector.
  CHECK(KVTx_VKCTonalPalette::initWithColors(colors, 7, 0, 0)->mainColor() == nullptr);
}

}  // namespace kvt_ui_design_color_scheme_test
