// Composited colours were worked out in python3: source over, with the palettes' components
// and the alphas rounded to single precision.
#include "platform/coregraphics/color.h"
#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"
#include "ui/kits/content/color_schemes.h"
#include "ui/kits/content/typography/typography_scheme.h"
#include "ui/kits/viewkit/palettes.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdio>

namespace kvt_ui_content_color_schemes_test {

using platform::uikit::AccessibilityContrast;
using platform::uikit::TraitCollection;
using platform::uikit::UserInterfaceStyle;

// Takes the defaults name as a C string, so the case tables below can keep names and expected hex
// values side by side as plain pointers.
std::shared_ptr<KVTx_QNDCColorScheme> Scheme(const char* defaults) {
  return KVTx_QNDCColorScheme::initWithColorSchemeDefaults(defaults);
}

// Compares the underlying CGColors, not the shared pointers, so colours reached through two
// separately built schemes can match. A null colour is passed on as a null CGColor and is not
// dereferenced.
bool SameColor(const VKCColor& a, const VKCColor& b) {
  return platform::coregraphics::ColorEqualToColor(a ? a->CGColor().get() : nullptr,
                                                   b ? b->CGColor().get() : nullptr);
}

// Rounds each component to the nearest of 256 steps: 0.22525 * 255 = 57.44 gives 57, printed as
// 39. Alpha is read but left out of the text, so a test that cares about opacity must check it
// separately.
std::string Hex(const VKCColor& color) {
  double r = 0, g = 0, b = 0, a = 0;
  // This text can match no six-digit hex value, so a colour that cannot give RGB components fails
  // the comparison in the calling test.
  if (!color->getRed(&r, &g, &b, &a)) return "not rgb";
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", static_cast<int>(std::lround(r * 255)),
                static_cast<int>(std::lround(g * 255)), static_cast<int>(std::lround(b * 255)));
  return text;
}

// Style and contrast are merged into one trait collection because a dynamic colour may depend on
// both at once. The resolved colour comes back as a pointer to const, while VKCColor points to a
// mutable one, hence the cast; the tests only read the result.
VKCColor Resolve(const VKCColor& color, UserInterfaceStyle style, AccessibilityContrast contrast) {
  auto traits = TraitCollection::traitCollectionWithTraitsFromCollections(
      {TraitCollection::traitCollectionWithUserInterfaceStyle(style),
       TraitCollection::traitCollectionWithAccessibilityContrast(contrast)});
  auto resolved = color->resolvedColorWithTraitCollection(*traits);
  return std::const_pointer_cast<platform::uikit::Color>(resolved);
}

TEST_CASE("colour keys are the 46 roles in declaration order") {
  const auto& keys = KVTx_QNDCColorScheme::colorValueKeys();
  // The count, both ends and one index in the middle are pinned, so a role added, dropped or moved
  // across one of these points shows up here.
  CHECK(keys.size() == 46);
  CHECK(std::string(keys.front()) == "primaryColor");
  CHECK(std::string(keys[10]) == "onSurfaceColorVariant");
  CHECK(std::string(keys.back()) == "brandedYellowColorVariant");
}

TEST_CASE("an unknown defaults name keeps its name and no colours") {
  auto scheme = Scheme("NoSuchDefaults");
  CHECK(scheme->colorSchemeDefaults() == "NoSuchDefaults");
  for (const char* key : KVTx_QNDCColorScheme::colorValueKeys()) {
    CAPTURE(key);
    CHECK(scheme->valueForKey(key) == nullptr);
  }
  CHECK_FALSE(scheme->elevationOverlayEnabledForDarkMode());
  // A key that names no role also gives null, just as a role without a colour does, so the
  // returned value alone does not tell the two apart.
  CHECK(scheme->valueForKey("notAColor") == nullptr);
}

TEST_CASE("201808 and 201904 differ only in the on-background colour") {
  auto a = Scheme(QNDCColorSchemeDefaultsOrbanoVekto201808);
  auto b = Scheme(QNDCColorSchemeDefaultsOrbanoVekto201904);
  for (const char* key : KVTx_QNDCColorScheme::colorValueKeys()) {
    CAPTURE(key);
    // The check works both ways: each shared role must match, and onBackgroundColor must differ. A
    // second difference fails it, and so does losing the intended one.
    CHECK(SameColor(a->valueForKey(key), b->valueForKey(key)) ==
          (std::string(key) != "onBackgroundColor"));
  }
  auto grey = KVTx_QNDCQNPalette::orbanoGreyPalette();
  CHECK(SameColor(a->onBackgroundColor(), grey->tint800()));
  CHECK(SameColor(b->onBackgroundColor(), grey->tint900()));
  CHECK_FALSE(a->isEqualToColorScheme(b.get()));
}

TEST_CASE("composited and single colours of the dark sets") {
  struct Case {
    const char* defaults;
    // A pointer to the getter lets each row name its role, and the compiler checks it, which a
    // string key would not allow.
    VKCColor (KVTx_QNDCColorScheme::*role)() const;
    const char* hex;
  };
  using S = KVTx_QNDCColorScheme;
  const Case cases[] = {
      // Blue 300 at 0.24 over Grey 900: #394457, not the #394557 the colour token carries.
      {QNDCColorSchemeDefaultsOrbanoVektoDark201907, &S::secondaryColor, "394457"},
      {QNDCColorSchemeDefaultsOrbanoVektoDark201907, &S::thumbTrackColor, "394457"},
      {QNDCColorSchemeDefaultsOrbanoVektoDark201811, &S::thumbTrackColor, "212B3C"},
      {QNDCColorSchemeDefaultsOrbanoVektoDark201811, &S::secondaryColorVariant, "212B3C"},
      {QNDCColorSchemeDefaultsOrbanoVektoDark201811, &S::errorStateContentColor, "D93025"},
      {QNDCColorSchemeDefaultsOrbanoVektoDark201907, &S::errorStateContentColor, "F6AEA9"},
      {QNDCColorSchemeDefaultsOrbanoVekto201907, &S::primaryStateContentColor, "174EA6"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.defaults);
    // The unary star binds before .* and so dereferences the scheme pointer first; the outer
    // brackets are needed because a call would otherwise bind before .* does. The temporary scheme
    // lives until the whole expression has been evaluated.
    CHECK(Hex((*Scheme(c.defaults).*c.role)()) == c.hex);
  }
  double r = 0, g = 0, b = 0, a = 0;
  REQUIRE(Scheme(QNDCColorSchemeDefaultsOrbanoVektoDark201907)
              ->secondaryColor()
              ->getRed(&r, &g, &b, &a));
  // Red is 138 * 0.24 + 32 * 0.76 = 57.44 of 255, about 0.225254902 in plain double arithmetic.
  // The expected value is about 1e-8 higher because of the single-precision inputs, and the
  // tolerance is tight enough to tell the two apart.
  CHECK(r == doctest::Approx(0.2252549119346281).epsilon(1e-9));
  CHECK(g == doctest::Approx(0.26776471245990074).epsilon(1e-9));
  CHECK(b == doctest::Approx(0.3407058832154555).epsilon(1e-9));
  CHECK(a == 1);
  auto disabled = Scheme(QNDCColorSchemeDefaultsOrbanoVekto201808)->disabledContentColor();
  // 0.38f widened to double is not the same number as the double 0.38, so the exact comparison
  // needs the expected value to start as a float.
  CHECK(disabled->alpha() == static_cast<double>(0.38f));
  CHECK(Scheme(QNDCColorSchemeDefaultsOrbanoVektoDark201907)->elevationOverlayEnabledForDarkMode());
  CHECK_FALSE(
      Scheme(QNDCColorSchemeDefaultsOrbanoVektoDark201811)->elevationOverlayEnabledForDarkMode());
}

TEST_CASE("dynamic colours resolve by interface style and contrast") {
  auto scheme = Scheme(QNDCColorSchemeDefaultsOrbanoVektoDynamic201907);
  CHECK(scheme->elevationOverlayEnabledForDarkMode());
  struct Case {
    UserInterfaceStyle style;
    AccessibilityContrast contrast;
    const char* primary;
    const char* secondary;
    const char* background;
  };
  const Case cases[] = {
      {UserInterfaceStyle::kLight, AccessibilityContrast::kNormal, "1A73E8", "E8F0FE", "FFFFFF"},
      {UserInterfaceStyle::kLight, AccessibilityContrast::kHigh, "185ABC", "D2E3FC", "FFFFFF"},
      {UserInterfaceStyle::kDark, AccessibilityContrast::kNormal, "8AB4F8", "394457", "202124"},
      {UserInterfaceStyle::kDark, AccessibilityContrast::kHigh, "AECBFA", "44536C", "050505"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.primary);
    CHECK(Hex(Resolve(scheme->primaryColor(), c.style, c.contrast)) == c.primary);
    CHECK(Hex(Resolve(scheme->secondaryColor(), c.style, c.contrast)) == c.secondary);
    auto background = Resolve(scheme->backgroundColor(), c.style, c.contrast);
    double w = 0, a = 0;
    // A background that can be read as a grey level is handled first: level 1 becomes FFFFFF, and
    // another level becomes a word that no row expects. Colours that refuse getWhite go through
    // Hex.
    CHECK((background->getWhite(&w, &a) ? (w == 1 ? "FFFFFF" : "grey") : Hex(background)) ==
          std::string(c.background));
    // The two roles must agree after resolving in each of the four trait combinations, not just in
    // the light, normal-contrast one.
    CHECK(SameColor(Resolve(scheme->onSurfaceStateLayerColor(), c.style, c.contrast),
                    Resolve(scheme->onSurfaceColor(), c.style, c.contrast)));
  }
}

TEST_CASE("a scheme made from another takes its colours but not its name") {
  auto dark = Scheme(QNDCColorSchemeDefaultsOrbanoVektoDark201907);
  auto made = KVTx_QNDCColorScheme::colorSchemeWithColorScheme(*dark);
  // The new scheme reports the 201808 name although its colours are the dark ones. The equality
  // check below still passes, so equality does not take the name into account.
  CHECK(made->colorSchemeDefaults() == QNDCColorSchemeDefaultsOrbanoVekto201808);
  CHECK(made->elevationOverlayEnabledForDarkMode());
  CHECK(made->isEqualToColorScheme(dark.get()));
  CHECK(SameColor(made->brandedRedColor(), dark->brandedRedColor()));
}

TEST_CASE("a copy equals its source until one of its colours changes") {
  auto source = Scheme(QNDCColorSchemeDefaultsOrbanoVektoDark201811);
  auto copy = source->copy();
  CHECK(copy->colorSchemeDefaults() == source->colorSchemeDefaults());
  CHECK(copy->isEqualToColorScheme(source.get()));
  // Equal schemes must hash alike, or a hashed container could hold both as different keys.
  CHECK(copy->hash() == source->hash());
  CHECK(Scheme(QNDCColorSchemeDefaultsOrbanoVektoDark201811)->isEqualToColorScheme(source.get()));
  CHECK_FALSE(source->isEqualToColorScheme(nullptr));
  // Changing the copy must leave the source alone; its primary colour is read again below to show
  // that the two share no storage for it.
  copy->setPrimaryColor(platform::uikit::Color::colorWithRed(1, 0, 0, 1));
  CHECK_FALSE(copy->isEqualToColorScheme(source.get()));
  CHECK(Hex(source->primaryColor()) == "8AB4F8");
  // The primary colour is put back on the next line, so the flag is the one thing still different.
  // The schemes must stay unequal, which shows that equality covers the flag as well as the
  // colours.
  copy->setElevationOverlayEnabledForDarkMode(true);
  copy->setPrimaryColor(source->primaryColor());
  CHECK_FALSE(copy->isEqualToColorScheme(source.get()));
}

TEST_CASE("description lists each key and the flag") {
  const std::string text = Scheme(QNDCColorSchemeDefaultsOrbanoVekto201808)->description();
  CHECK(text.starts_with("QNDCColorScheme\nprimaryColor="));
  CHECK(text.find("\nbrandedYellowColorVariant=") != std::string::npos);
  // The flag comes last, printed as 0 or 1, with no line break after it.
  CHECK(text.ends_with("\nelevationOverlayForDarkMode=0"));
}

TEST_CASE("the dynamic container scheme") {
  auto container = ZJCSDynamicContainerScheme();
  CHECK(container->orbanoVektoColorScheme()->colorSchemeDefaults() ==
        QNDCColorSchemeDefaultsOrbanoVektoDynamic201907);
  REQUIRE(container->orbanoVektoTypographyScheme() != nullptr);
  CHECK(std::dynamic_pointer_cast<KVTx_QNDCVektoTypographyScheme201808>(
            container->orbanoVektoTypographyScheme()->vkcTypographyScheme()) != nullptr);
  CHECK(container->shapeScheme() == nullptr);
  // Compares pointers: the container must hand out the very same scheme object here, not an equal
  // one.
  CHECK(container->colorSchemeForScheming() == container->orbanoVektoColorScheme());
  // The brand protocols reach the same schemes and the brand roles.
  std::shared_ptr<const KVTx_QNDCContainerScheming> brand = container;
  std::shared_ptr<const KVTx_QNDCColorScheming> colors = brand->orbanoVektoColorScheme();
  CHECK(colors == container->orbanoVektoColorScheme());
  // The typed getter and the lookup by key must lead to the same colour object, so neither way in
  // may build a colour of its own.
  CHECK(colors->hairlineColor() ==
        container->orbanoVektoColorScheme()->valueForKey("hairlineColor"));
  CHECK(colors->brandedRedColorVariant() != nullptr);
  CHECK(brand->orbanoVektoTypographyScheme() == container->orbanoVektoTypographyScheme());
  CHECK(KVTx_QNDCContainerScheme::init()->orbanoVektoColorScheme()->colorSchemeDefaults() ==
        QNDCColorSchemeDefaultsOrbanoVekto201808);
}

}  // namespace kvt_ui_content_color_schemes_test
