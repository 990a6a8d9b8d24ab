// Contrast by the WCAG 2.0 rules. Expected ratios were worked out in python3 with the formula's
// constants rounded to float32.
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coretext/font.h"
#include "platform/uikit/color.h"
#include "ui/design/text_accessibility.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvt_ui_design_text_accessibility_test {

using platform::uikit::Color;
using TA = KVTx_VKFTextAccessibility;

// Black is built as a grey colour and white as RGB, so both component layouts go through the
// ratio.
TEST_CASE("contrast ratios and luminance") {
  auto black = Color::colorWithWhite(0, 1);
  auto white = Color::colorWithRed(1, 1, 1, 1);
  // The tight tolerance pins the result of the single-precision constants, which lies slightly
  // above 21. The next two lines check the nominal 21, and that swapping text and background does
  // not change it.
  CHECK(std::fabs(TA::contrastRatioForTextColor(*black, *white) - 21.000002074863374) < 1e-9);
  CHECK(std::fabs(TA::contrastRatioForTextColor(*black, *white) - 21) < 1e-5);
  CHECK(std::fabs(TA::contrastRatioForTextColor(*white, *black) - 21) < 1e-5);
  // Exact equality holds because both luminances come from identical inputs: blending opaque white
  // over white gives exactly 1 per channel.
  CHECK(TA::contrastRatioForTextColor(*white, *white) == 1);
  CHECK(std::fabs(TA::luminanceOfColor(*Color::colorWithRed(0.5, 0.5, 0.5, 1)) -
                  0.21404115263471335) < 1e-12);
  // Colours of other spaces read as zero: luminance 0.
  auto cmyk =
      Color::colorWithColorSpace(platform::coregraphics::ColorSpace::deviceCMYK(), {0, 0, 0, 0, 1});
  // The colour has five components with alpha 1, and its colour space alone makes it read as zero.
  CHECK(TA::luminanceOfColor(*cmyk) == 0);
}

// Checks the table of minimum ratios, then both sides of the 4.5 limit with greys computed here
// instead of typed in.
TEST_CASE("the minimum ratio depends on size and enhancement; 4.5 passes, 4.4999 fails") {
  CHECK(TA::minContrastRatioForOptions(VKFTextAccessibilityOptionsNone) == 4.5);
  CHECK(TA::minContrastRatioForOptions(VKFTextAccessibilityOptionsLargeFont) == 3.0);
  CHECK(TA::minContrastRatioForOptions(VKFTextAccessibilityOptionsEnhancedContrast) == 7.0);
  CHECK(TA::minContrastRatioForOptions(VKFTextAccessibilityOptionsEnhancedContrast |
                                       VKFTextAccessibilityOptionsLargeFont) == 4.5);
  // Grey levels on white whose ratios straddle 4.5, found by bisection on the formula.
  auto white = Color::colorWithWhite(1, 1);
  auto ratio = [&](double g) {
    return TA::contrastRatioForTextColor(*Color::colorWithWhite(g, 1), *white);
  };
  double low = 0, high = 1;
  // On white the ratio falls as the grey gets lighter, from about 21 at 0 to 1 at 1. Low therefore
  // stays on the passing side, and 200 halvings are more than enough to bring the two bounds to
  // neighbouring doubles.
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    (ratio(mid) >= 4.5 ? low : high) = mid;
  }
  const double passing = low;  // the lightest grey with a ratio of at least 4.5
  CHECK(ratio(passing) >= 4.5);
  CHECK(ratio(passing) < 4.5 + 1e-9);
  CHECK(TA::textColorPassesOnBackgroundColor(*Color::colorWithWhite(passing, 1), *white, 0));
  // Moves lighter in tiny steps until the ratio has just dropped to 4.4999 or below, which must
  // fail although it rounds to 4.5.
  double grey_4_4999 = passing;
  while (ratio(grey_4_4999) > 4.4999) grey_4_4999 += 1e-7;
  CHECK_FALSE(
      TA::textColorPassesOnBackgroundColor(*Color::colorWithWhite(grey_4_4999, 1), *white, 0));
}

TEST_CASE("picking a text colour") {
  auto white_background = Color::colorWithWhite(1, 1);
  const std::vector<VKFColor> white_black = {Color::colorWithWhite(1, 1),
                                             Color::colorWithWhite(0, 1)};
  // White on white has a ratio of 1 at any alpha, so it cannot be rescued and black is picked,
  // even when lighter colours are tried first.
  for (uint64_t options : {uint64_t{0}, uint64_t{VKFTextAccessibilityOptionsPreferLighter}}) {
    auto picked = TA::textColorFromChoices(white_black, *white_background, options);
    REQUIRE(picked != nullptr);
    CHECK(picked->components()[0] == 0);
  }
  // A failing grey at alpha 0.3 is raised to the opacity the bisection finds.
  const std::vector<VKFColor> faint = {Color::colorWithWhite(0.2, 0.3),
                                       Color::colorWithWhite(0, 1)};
  // Grey 0.2 at alpha 0.3 blends to 0.76 on white, a ratio of about 1.8. The search raises the
  // alpha to 0.671875, and this first candidate is returned although opaque black follows it.
  auto raised = TA::textColorFromChoices(faint, *white_background, 0);
  REQUIRE(raised != nullptr);
  CHECK(raised->components()[0] == 0.2);
  CHECK(raised->alpha() > 0.3);
  CHECK(raised->alpha() < 1);
  // With alpha changes ruled out, the same list falls through to black.
  auto next =
      TA::textColorFromChoices(faint, *white_background, VKFTextAccessibilityOptionsNoAlpha);
  CHECK(next->components()[0] == 0);
  // An empty list gives null and not some default colour.
  CHECK(TA::textColorFromChoices({}, *white_background, 0) == nullptr);
  // Darkest first.
  const std::vector<VKFColor> greys = {Color::colorWithWhite(0.3, 1),
                                       Color::colorWithWhite(0.1, 1)};
  // Both greys pass on white, so only the sorting can put 0.1 ahead of 0.3, which is listed first.
  CHECK(TA::textColorFromChoices(greys, *white_background, VKFTextAccessibilityOptionsPreferDarker)
            ->components()[0] == 0.1);
  // Black as background lets white, the first of the two built-in choices, pass at once.
  CHECK(TA::textColorOnBackgroundColor(*Color::colorWithWhite(0, 1), 1,
                                       VKFTextAccessibilityOptionsNone)
            ->components()[0] == 1);
}

TEST_CASE("large text is 18 pt, or 14 pt when bold") {
  using platform::coretext::FontDescriptor;
  using platform::coretext::FontWeight;
  // Builds a system font of the given weight and size, so that each check below varies just those
  // two.
  auto font = [](FontWeight weight, double size) {
    return platform::coretext::Font::createWithDescriptor(FontDescriptor::systemFont(weight), size);
  };
  // 17 pt lies between the two limits, so weight alone decides here and on the next line. 13 pt is
  // too small even when bold, and 18 pt is enough without it.
  CHECK(TA::isLargeForContrastRatios(font(FontWeight::kBold, 17)));
  CHECK_FALSE(TA::isLargeForContrastRatios(font(FontWeight::kRegular, 17)));
  CHECK_FALSE(TA::isLargeForContrastRatios(font(FontWeight::kBold, 13)));
  CHECK(TA::isLargeForContrastRatios(font(FontWeight::kRegular, 18)));
}

TEST_CASE("array helpers") {
  const std::vector<int> empty;
  const std::function<bool(const int&, size_t, bool*)> positive = [](const int& v, size_t, bool*) {
    return v > 0;
  };
  // With no elements, all pass and none passes.
  CHECK(KVTx_vkf_allObjectsPassTest(empty, positive));
  CHECK_FALSE(KVTx_vkf_anyObjectPassesTest(empty, positive));
  const std::vector<int> keys = {3, 1, 2};
  // Sorting the keys 3, 1, 2 gives the index order 1, 2, 0, hence a, b, c. The fourth value has no
  // key and is left out.
  const std::vector<std::string> values = {"c", "a", "b", "extra"};
  CHECK(KVTx_vkf_sortArray<int, std::string>(keys, values, std::less<int>()) ==
        std::vector<std::string>{"a", "b", "c"});
}

}  // namespace kvt_ui_design_text_accessibility_test
