/*
 * Checks the colour helpers on fixed, grey, dynamic, null and CMYK colours. The first case runs a
 * table through KVTAreColorsEqual, the second splits dynamic colours into their appearances, and
 * the third recomputes hashes and cache keys by hand. Values are chosen on both sides of the 0.003
 * tolerance.
 */
#include "platform/coregraphics/color.h"
#include "platform/uikit/color.h"
#include "sdk/colors/KVTColorFunctions.h"

#include <doctest/doctest.h>

using platform::uikit::Color;

namespace {

// The result points to a const colour, which KVTDynamicColor does not accept, so the dynamic
// colours below call the Color factories directly.
KVTColorPtr RGBA(double r, double g, double b, double a) {
  return Color::colorWithRed(r, g, b, a);
}

}  // namespace

TEST_CASE("colours compare per component within the tolerance, in both appearances") {
  struct Case {
    const char* name;
    KVTColorPtr a, b;
    bool equal;
  };
  const auto red = RGBA(1, 0, 0, 1);
  // Red 0.999 is 0.001 away from 1 and passes, while 0.99 is 0.01 away and fails. The row with a
  // differing dark half has a matching light half, so only the dark comparison can reject it. The
  // CMYK row needs two separate objects, because a single one would be equal by identity.
  const Case cases[] = {
      {"within tolerance", red, RGBA(0.999, 0, 0, 1), true},
      {"beyond tolerance", red, RGBA(0.99, 0, 0, 1), false},
      {"grey as RGB", Color::colorWithWhite(0.5, 1), RGBA(0.5, 0.5, 0.5, 1), true},
      {"same object", red, red, true},
      {"both null", nullptr, nullptr, true},
      {"one null", red, nullptr, false},
      {"dark appearance differs",
       KVTDynamicColor(Color::colorWithRed(1, 0, 0, 1), Color::colorWithRed(0, 0, 1, 1)), red,
       false},
      {"dynamic with equal halves",
       KVTDynamicColor(Color::colorWithRed(1, 0, 0, 1), Color::colorWithRed(1, 0, 0, 1)), red,
       true},
      {"unreadable components",
       Color::colorWithColorSpace(platform::coregraphics::ColorSpace::deviceCMYK(),
                                  {0, 0, 0, 0, 1}),
       Color::colorWithColorSpace(platform::coregraphics::ColorSpace::deviceCMYK(),
                                  {0, 0, 0, 0, 1}),
       false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(KVTAreColorsEqual(c.a, c.b) == c.equal);
  }
}

TEST_CASE("dynamic colours split into light and dark appearances") {
  auto light = Color::colorWithRed(1, 1, 1, 0);  // clear in light mode
  auto dark = Color::colorWithRed(0, 0, 0, 1);
  auto dynamic = KVTDynamicColor(light, dark);
  // These compare pointers: resolving has to hand back the very object given to KVTDynamicColor,
  // not an equal copy.
  CHECK(KVTLightModeColor(dynamic) == light);
  CHECK(KVTDarkModeColor(dynamic) == dark);
  CHECK(ZJCSDarkModeColor(dynamic) == dark);
  CHECK(KVTColorIsDynamic(dynamic));
  CHECK_FALSE(KVTColorIsDynamic(dark));
  CHECK_FALSE(KVTColorIsDynamic(nullptr));
  // Clear in light mode alone is not enough, since the dark half has alpha 1. In the next check
  // the dark alpha of 0.001 lies within the tolerance of 0.
  CHECK_FALSE(KVTColorIsClearOrNil(dynamic));
  CHECK(KVTColorIsClearOrNil(KVTDynamicColor(light, Color::colorWithWhite(0, 0.001))));
  CHECK(KVTColorIsClearOrNil(nullptr));
  CHECK(KVTColorIsOpaque(dark));
  CHECK(KVTColorIsOpaque(RGBA(0, 0, 0, 0.998)));
  CHECK_FALSE(KVTColorIsOpaque(RGBA(0, 0, 0, 0.99)));
}

TEST_CASE("colour hashes fold component bits, and cache keys name both appearances") {
  CHECK(KVTColorHash(nullptr) == 0);
  // Zero components (negative zero too) contribute nothing but still multiply.
  const auto black = platform::coregraphics::Color::create(
      platform::coregraphics::ColorSpace::deviceRGB(), {0, -0.0, 0, 1});
  // The bit pattern of the double 1.0. The three zeros before it keep the hash at 0, so the
  // expected value is these bits times 3001, wrapped to 64 bits.
  const uint64_t one_bits = 0x3FF0000000000000ull;
  CHECK(KVTColorHash(black.get()) == static_cast<size_t>(one_bits * 3001));

  // A fixed colour looks the same in both styles, so one hash fills both halves of the key.
  auto red = RGBA(1, 0, 0, 1);
  const std::string key = KVTColorCacheKey(red);
  const std::string hash = std::to_string(KVTColorHash(red->CGColor().get()));
  CHECK(key == "lightTint" + hash + "/darkTint" + hash);
  // The light half is still red, so the green dark half alone must change the key.
  CHECK(KVTColorCacheKey(KVTDynamicColor(Color::colorWithRed(1, 0, 0, 1),
                                         Color::colorWithRed(0, 1, 0, 1))) != key);

  std::array<double, 4> components;
  CHECK(KVTGetColorComponents(Color::colorWithWhite(0.25, 0.5), &components));
  CHECK(components == std::array<double, 4>{0.25, 0.25, 0.25, 0.5});
  CHECK_FALSE(KVTGetColorComponents(red, nullptr));
}
