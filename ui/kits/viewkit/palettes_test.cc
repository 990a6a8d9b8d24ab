/*
 * Checks palettes by turning their colours into #RRGGBB text, so that expectations read as literal
 * hex values. The cases cover brand tints and accents, the filling of missing tints, and light and
 * dark terra colours before and after a reset. Hex reads alpha but leaves it out of the text, so
 * clear and translucent colours are checked through alpha() instead.
 */
#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"
#include "ui/kits/viewkit/palettes.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvt_ui_palettes_test {

using platform::uikit::Color;
using platform::uikit::TraitCollection;
using platform::uikit::UserInterfaceStyle;

// #RRGGBB of a fixed colour, or of a dynamic one resolved for the traits.
std::string Hex(const std::shared_ptr<Color>& color, const TraitCollection* traits = nullptr) {
  REQUIRE(color != nullptr);
  std::shared_ptr<const Color> fixed =
      traits != nullptr ? color->resolvedColorWithTraitCollection(*traits) : color;
  double r = 0, g = 0, b = 0, a = 0;
  REQUIRE(fixed->getRed(&r, &g, &b, &a));
  // Room for "#", six hex digits and the terminating zero, which is enough while each component
  // stays within 0 to 1.
  char text[8];
  // Rounding matters: 234 / 255 * 255 may land just under 234, and a bare cast would then print E9
  // instead of EA.
  std::snprintf(text, sizeof(text), "#%02X%02X%02X", static_cast<int>(std::lround(r * 255)),
                static_cast<int>(std::lround(g * 255)), static_cast<int>(std::lround(b * 255)));
  return text;
}

TEST_CASE("brand palettes: tints and accents by name, made once, grey without accents") {
  auto red = KVTx_QNDCQNPalette::orbanoRedPalette();
  CHECK(Hex(red->tint500()) == "#EA4335");
  CHECK(Hex(red->accent700()) == "#D50000");
  CHECK(Hex(KVTx_QNDCQNPalette::orbanoCyanPalette()->tint900()) == "#007B83");
  auto grey = KVTx_QNDCQNPalette::orbanoGreyPalette();
  CHECK(grey->accent100() == nullptr);
  CHECK(Hex(grey->tint50()) == "#F8F9FA");
  // Compares pointers, so an equal palette built a second time would fail here.
  CHECK(KVTx_QNDCQNPalette::orbanoBluePalette() == KVTx_QNDCQNPalette::orbanoBluePalette());
}

TEST_CASE("a palette made from some tints fills the missing ones with the clear colour") {
  auto palette = KVTx_VKCPalette::initWithTints(
      {{"500", Color::colorWithRed(1, 0, 0, 1)}, {"extra", Color::colorWithRed(0, 1, 0, 1)}}, {});
  CHECK(Hex(palette->tint500()) == "#FF0000");
  CHECK(palette->tint50()->alpha() == 0);
  CHECK(palette->tint900()->alpha() == 0);
  CHECK(palette->accent100() == nullptr);
  // Ten required names, "500" supplied and nine filled in, plus "extra".
  CHECK(palette->tints().size() == 11);
}

TEST_CASE("terra colours follow the interface style; a reset makes a new, equal palette") {
  auto light = TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kLight);
  auto dark = TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark);
  auto unspecified = TraitCollection::traitCollection();
  auto terra = ZJCSTerraPalette::sharedInstance();
  CHECK(Hex(terra->grey300(), light.get()) == "#DADCE0");
  CHECK(Hex(terra->grey300(), dark.get()) == "#5F6368");
  CHECK(Hex(terra->grey300(), unspecified.get()) == "#DADCE0");
  CHECK(terra->grey950()->resolvedColorWithTraitCollection(*light)->alpha() == 0);
  // The expected value is 0.6 in single precision, widened to about 0.60000002; the exact
  // comparison would fail against the double 0.6.
  CHECK(terra->red100()->resolvedColorWithTraitCollection(*dark)->alpha() ==
        static_cast<double>(0.6f));
  CHECK(Hex(ZJCSNonDynamicPalette::sharedInstance()->grey650()) == "#70757A");

  ZJCSTerraPalette::resetSharedInstance();
  auto fresh = ZJCSTerraPalette::sharedInstance();
  // `terra` still owns the old palette, so the new one cannot reuse its address.
  CHECK(fresh != terra);
  CHECK(Hex(fresh->green900Dark50(), dark.get()) == Hex(terra->green900Dark50(), dark.get()));
  // The old palette's colours keep working for whoever holds them.
  CHECK(Hex(terra->grey300(), dark.get()) == "#5F6368");
}

}  // namespace kvt_ui_palettes_test
