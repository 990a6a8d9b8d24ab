/*
 * Tests the fixed palettes for identity and exact values, the generated tints and accents against
 * numbers worked out from the rules, and blending for grey, RGB and fully transparent input. Two
 * helpers read colours back, one as HSB and one as an exact RGB comparison.
 */
#include "platform/uikit/color.h"
#include "ui/kits/viewkit/palettes.h"

#include <doctest/doctest.h>

namespace kvt_ui_named_palettes_test {

using platform::uikit::Color;

struct Hsb {
  double h, s, b;
};

// A null colour, or one without HSB components, ends the test case here instead of returning zeros
// that might pass a comparison.
Hsb HsbOf(const std::shared_ptr<Color>& color) {
  REQUIRE(color != nullptr);
  double h = 0, s = 0, b = 0, a = 0;
  REQUIRE(color->getHue(&h, &s, &b, &a));
  return {h, s, b};
}

// Exact comparison works because the fixed palettes divide the same integers by 255.0 in double
// precision. The brand palettes divide in single precision, so their components may differ in the
// last digits and fail here.
bool HasRgb(const std::shared_ptr<Color>& color, uint32_t rgb) {
  double r = 0, g = 0, b = 0, a = 0;
  return color != nullptr && color->getRed(&r, &g, &b, &a) && r == ((rgb >> 16) & 0xFF) / 255.0 &&
         g == ((rgb >> 8) & 0xFF) / 255.0 && b == (rgb & 0xFF) / 255.0 && a == 1;
}

TEST_CASE("named palettes are shared fixed tables") {
  auto red = KVTx_VKCPalette::redPalette();
  CHECK(red == KVTx_VKCPalette::redPalette());
  CHECK(HasRgb(red->tint500(), 0xF44336));
  CHECK(HasRgb(red->accent700(), 0xD50000));
  CHECK(HasRgb(KVTx_VKCPalette::blueGreyPalette()->tint900(), 0x263238));
  CHECK(KVTx_VKCPalette::greyPalette()->accent100() == nullptr);
  // The brand palettes come from the view kit's brand palette class.
  CHECK(KVTx_VKCPalette::orbanoRedPalette() == KVTx_QNDCQNPalette::orbanoRedPalette());
  const KVTx_QNDCPalette& current = KVTx_VKCPalette::currentPalette();
  CHECK(&current == &KVTx_QNDCQNPalette::paletteClass());
  CHECK(current.orbanoGreyPalette() == KVTx_QNDCQNPalette::orbanoGreyPalette());
  CHECK(KVTx_VKCPalette::orbanoCyanPalette() == current.orbanoCyanPalette());
}

TEST_CASE("palettes generated from one colour follow the tint and accent rules") {
  struct Case {
    std::shared_ptr<Color> target;
    const char* name;
    double saturation, brightness;
  };
  auto red = Color::colorWithRed(1, 0, 0, 1);
  auto white = Color::colorWithWhite(1, 1);
  auto muted = Color::colorWithHue(0.5, 0.3, 0.4, 1);
  // The muted rows show the clamps: 0.3 saturation and 0.4 brightness become 0.6 and 0.5 at tint
  // 500. The unknown name expects the values of tint 500.
  const Case cases[] = {
      {red, "50", 0.12, 1},        {red, "500", 1, 1},     {red, "900", 1, 0.753714},
      {red, "A100", 0.49, 1},      {red, "A700", 1, 0.92}, {white, "50", 0, 1},
      {white, "900", 0, 0.753714}, {white, "A200", 0, 1},  {muted, "50", 0.06, 0.95},
      {muted, "500", 0.6, 0.5},    {red, "unknown", 1, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // The first letter picks the function to call, so accent rows must keep names that begin with
    // "A".
    const bool accent = c.name[0] == 'A';
    auto color = accent ? VKCPaletteAccentFromTargetColor(*c.target, c.name)
                        : VKCPaletteTintFromTargetColor(*c.target, c.name);
    const Hsb hsb = HsbOf(color);
    CHECK(hsb.s == doctest::Approx(c.saturation).epsilon(1e-6));
    CHECK(hsb.b == doctest::Approx(c.brightness).epsilon(1e-6));
  }
  CHECK(VKCPaletteAccentFromTargetColor(*red, "A300") == nullptr);
  auto generated = KVTx_VKCPalette::paletteGeneratedFromColor(*red);
  CHECK(HsbOf(generated->tint50()).s == doctest::Approx(0.12));
  CHECK(HsbOf(generated->accent400()).s == doctest::Approx(1));
}

TEST_CASE("blending composes source over background") {
  auto half_white = Color::colorWithWhite(1, 0.5);
  auto black = Color::colorWithWhite(0, 1);
  auto grey = KVTx_vkc_blendColor(half_white, black);
  double w = 0, a = 0;
  REQUIRE(grey->getWhite(&w, &a));
  CHECK(w == 0.5);
  CHECK(a == 1);
  CHECK(KVTx_vkc_blendColor(black, black) == black);
  // RGB over grey takes the RGB path: red is 1 * 0.5 + 0 * 0.5 = 0.5.
  auto rgb = KVTx_vkc_blendColor(Color::colorWithRed(1, 0, 0, 0.5), black);
  double r = 0, g = 0, b = 0;
  REQUIRE(rgb->getRed(&r, &g, &b, &a));
  CHECK(r == 0.5);
  CHECK(g == 0);
  CHECK(a == 1);
  // Both alphas are 0, the case that returns before the division.
  auto clear = KVTx_vkc_blendColor(Color::colorWithWhite(1, 0), Color::colorWithWhite(0, 0));
  CHECK(clear->alpha() == 0);
}

}  // namespace kvt_ui_named_palettes_test
