// Scalable fonts, the font scaler's curves, font equality and descriptions, typography schemes
// and the text-style traits table.
#include "platform/coretext/font.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/device.h"
#include "platform/uikit/font_metrics.h"
#include "ui/design/font_traits.h"
#include "ui/design/scalable_font.h"
#include "ui/design/typography_scheme.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_ui_design_fonts_test {

using platform::coretext::FontWeight;
using platform::uikit::ContentSizeCategory;
using C = ContentSizeCategory;

VKCFont Regular(double size) {
  return VKCSystemFontOfSize(size, platform::coretext::kFontWeightRegular);
}

// Sets the main screen's category for one test.
struct Category {
  // Code that reads the category from the main screen sees the change at once, so make this object
  // before the font under test is sized.
  explicit Category(ContentSizeCategory c) {
    platform::uikit::Screen::mainScreen().setPreferredContentSizeCategory(c);
  }
  // Puts back kLarge, not the category found on construction, so a Category inside the scope of
  // another would end the outer one's setting early. The destructor also runs when a REQUIRE
  // throws, which keeps later tests at kLarge.
  ~Category() { platform::uikit::Screen::mainScreen().setPreferredContentSizeCategory(C::kLarge); }
};

// The 14 pt of the base font does not show in the result: scaledFontWithFont attaches the style's
// curve and the re-sizing takes its size from that curve, so Headline1 at kLarge gives 96.
double ScaledSize(const char* style, ContentSizeCategory category) {
  VKCFont font = KVTx_VKCFontScaler::scalerForVektoTextStyle(std::string(style))
                     ->scaledFontWithFont(Regular(14));
  return KVTx_vkc_scaledFontForSizeCategory(font, category)->size();
}

TEST_CASE("the scaler's curves size each style per category") {
  struct Case {
    const char* style;
    ContentSizeCategory category;
    double size;
  };
  // Some pairs show where a curve is flat: Headline1 has 108 both at XXXL and at the largest
  // accessibility category, and Headline4 has 42 at two accessibility categories, while Subtitle1
  // reaches 52.
  const Case cases[] = {
      {VKCTextStyleHeadline1, C::kLarge, 96},
      {VKCTextStyleBody1, C::kLarge, 16},
      {VKCTextStyleCaption, C::kLarge, 12},
      {VKCTextStyleOverline, C::kLarge, 10},
      {VKCTextStyleHeadline1, C::kExtraExtraExtraLarge, 108},
      {VKCTextStyleHeadline1, C::kAccessibilityExtraExtraExtraLarge, 108},
      {VKCTextStyleHeadline4, C::kAccessibilityMedium, 42},
      {VKCTextStyleHeadline4, C::kAccessibilityExtraExtraExtraLarge, 42},
      {VKCTextStyleSubtitle1, C::kAccessibilityExtraExtraExtraLarge, 52},
      {VKCTextStyleCaption, C::kExtraSmall, 11},
  };
  for (const Case& c : cases) {
    CAPTURE(c.style);
    CAPTURE(static_cast<int>(c.category));
    CHECK(ScaledSize(c.style, c.category) == c.size);
  }
  // The scaler sizes for the current category.
  Category huge(C::kAccessibilityExtraExtraExtraLarge);
  VKCFont scaled = KVTx_VKCFontScaler::initForVektoTextStyle(std::string(VKCTextStyleSubtitle1))
                       ->scaledFontWithFont(Regular(14));
  CHECK(scaled->size() == 52);
  // The default size is the curve's kLarge entry, so the font goes from 52 to 16 and not back to
  // the 14 pt it was made from. The curve has to survive the change, or the result could not be
  // scaled again.
  CHECK(KVTx_vkc_scaledFontAtDefaultSize(scaled)->size() == 16);
  CHECK(KVTx_vkc_scalingCurve(KVTx_vkc_scaledFontAtDefaultSize(scaled)) ==
        KVTx_vkc_scalingCurve(scaled));
}

TEST_CASE("unknown and absent styles fall back to Body1") {
  for (const std::optional<std::string>& name :
       {std::optional<std::string>(VKCTextStyleBody1), std::optional<std::string>("nonsense"),
        std::optional<std::string>()}) {
    auto scaler = KVTx_VKCFontScaler::scalerForVektoTextStyle(name);
    CHECK(scaler->textStyle() == std::string(VKCTextStyleBody1));
    // The description names the style that was resolved, so a scaler asked for "nonsense" reports
    // Body1.
    CHECK(scaler->description().ends_with(" VKC.TextStyle.Body1"));
    CHECK(scaler->scalingCurve().at(C::kAccessibilityMedium) == 26);
  }
  CHECK(KVTx_VKCFontScaler::initForVektoTextStyle(std::string(VKCTextStyleHeadline1))
            ->description()
            .ends_with(" VKC.TextStyle.Headline1"));
}

TEST_CASE("re-sizing leaves fonts without a usable curve entry unchanged") {
  VKCFont plain = Regular(14);
  CHECK(KVTx_vkc_scaledFontForSizeCategory(plain, C::kExtraLarge) == plain);
  VKCFont curved = Regular(14);
  // Two entries are enough for three ways to have no usable size: the category is unspecified, its
  // entry is 0, or it has no entry. The font then keeps its 14 pt; the 20 of kLarge is not
  // borrowed.
  KVTx_vkc_setScalingCurve(curved, VKCScalingCurve{{C::kSmall, 0}, {C::kLarge, 20}});
  CHECK(KVTx_vkc_scaledFontForSizeCategory(curved, C::kUnspecified) == curved);
  CHECK(KVTx_vkc_scaledFontForSizeCategory(curved, C::kSmall) == curved);       // size 0
  CHECK(KVTx_vkc_scaledFontForSizeCategory(curved, C::kExtraLarge) == curved);  // missing
  CHECK(KVTx_vkc_scaledFontAtDefaultSize(curved)->size() == 20);
  KVTx_vkc_setScalingCurve(curved, std::nullopt);
  CHECK_FALSE(KVTx_vkc_scalingCurve(curved).has_value());
}

TEST_CASE("fonts are simply equal by name, size within a few ulps, and face") {
  CHECK(KVTx_vkc_isSimplyEqual(Regular(14), Regular(14)));
  // Neighbouring doubles near 14 lie about 1.8e-15 apart, so a gap of 1e-6 is hundreds of millions
  // of ulps. Compared as floats, the two sizes would be only about one ulp apart.
  CHECK_FALSE(KVTx_vkc_isSimplyEqual(Regular(14), Regular(14.000001)));
  CHECK_FALSE(KVTx_vkc_isSimplyEqual(Regular(14),
                                     VKCSystemFontOfSize(14, platform::coretext::kFontWeightBold)));
  CHECK_FALSE(KVTx_vkc_isSimplyEqual(Regular(14), nullptr));
}

TEST_CASE("weights are described by name or as a number") {
  CHECK(KVTx_vkc_fontWeightDescription(0.5) == "(0.500)");
  // Widened to double, 0.3f is about 0.300000012 and not 0.3, yet it must still be given its name.
  CHECK(KVTx_vkc_fontWeightDescription(static_cast<double>(0.3f)) == "Semibold");
  CHECK(KVTx_vkc_weightString(VKCSystemFontOfSize(17, platform::coretext::kFontWeightMedium)) ==
        "Medium");
  VKCFont scaled = KVTx_VKCFontScaler::initForVektoTextStyle(std::string(VKCTextStyleButton))
                       ->scaledFontWithFont(Regular(14));
  const std::string text = KVTx_vkc_extendedDescription(scaled);
  // The size in the text is the one for the screen's current category, so this check relies on
  // earlier tests having restored theirs.
  CHECK(text.find("NotoSans-Regular : Noto Sans : 14.0 pt : Regular : +ScalingCurve") !=
        std::string::npos);
  CHECK(KVTx_vkc_extendedDescription(Regular(9)).ends_with("NoScalingCurve"));
}

TEST_CASE("a scalable descriptor scales with its metrics; without them it has no preferred font") {
  auto plain = KVTx_VKCScalableFontDescriptor::initWithFontDescriptor(
      platform::coretext::FontDescriptor::systemFont(), 15);
  CHECK(plain->fontMetrics() == nullptr);
  CHECK(plain->baseFont()->size() == 15);
  // Without metrics the answer is null, not the base font, so a caller has to check for it.
  CHECK(plain->preferredFontCompatibleWithTraitCollection(nullptr) == nullptr);
  auto scaled = KVTx_VKCScalableFontDescriptor::initWithFontDescriptor(
      platform::coretext::FontDescriptor::systemFont(), 10,
      platform::uikit::FontMetrics::metricsForTextStyle("body"));
  auto large = platform::uikit::TraitCollection::traitCollectionWithPreferredContentSizeCategory(
      C::kAccessibilityLarge);
  // The category comes from the trait collection passed in, not from the screen: 10 pt grows by a
  // factor of about 1.9.
  CHECK(scaled->preferredFontCompatibleWithTraitCollection(large.get())->size() ==
        doctest::Approx(19));
}

TEST_CASE("typography schemes: scalable and fixed defaults") {
  auto scalable = KVTx_VKCTypographyScheme::init();
  CHECK(scalable->headline1()->size() == 96);
  CHECK(scalable->headline1()->weight() == FontWeight::kLight);
  REQUIRE(KVTx_vkc_scalingCurve(scalable->headline1()).has_value());
  CHECK(KVTx_vkc_scaledFontForSizeCategory(scalable->headline1(),
                                           C::kAccessibilityExtraExtraExtraLarge)
            ->size() == 108);
  CHECK(scalable->overline()->size() == 10);
  CHECK_FALSE(scalable->useCurrentContentSizeCategoryWhenApplied());

  auto fixed = KVTx_VKCTypographyScheme::initWithDefaults(VKCTypographySchemeDefaultsFixed);
  CHECK(fixed->overline()->size() == 12);
  CHECK_FALSE(KVTx_vkc_scalingCurve(fixed->overline()).has_value());

  // With 2 as the defaults value the scheme is still made, but its fonts are null.
  auto empty = KVTx_VKCTypographyScheme::initWithDefaults(2);
  CHECK(empty->body1() == nullptr);
  CHECK(empty->overline() == nullptr);

  auto copy = fixed->copy();
  CHECK(copy->body2() == fixed->body2());
  // The copy starts with the same fonts, but setting one on it must not reach the source, whose
  // body2 stays at 14.
  copy->setBody2(Regular(30));
  CHECK(fixed->body2()->size() == 14);
}

TEST_CASE("text-style traits give the size, weight and family per category") {
  struct Case {
    int64_t style;
    ContentSizeCategory category;
    double size;
    double weight;
    bool large_family;
  };
  const double regular = platform::coretext::kFontWeightRegular;
  const double medium = platform::coretext::kFontWeightMedium;
  // The family follows from the size, with the limit at 19.5 pt: 12 and 14 take the small one, 20
  // and above the large one. Headline with kUnspecified gives 30, its XXXL entry.
  const Case cases[] = {
      {VKCFontTextStyleBody1, C::kLarge, 14, regular, false},
      {VKCFontTextStyleBody1, C::kAccessibilityExtraExtraExtraLarge, 52, regular, true},
      {VKCFontTextStyleButton, C::kAccessibilityExtraLarge, 20, medium, true},
      {VKCFontTextStyleTitle, C::kLarge, 20, medium, true},
      {VKCFontTextStyleSubheadline, C::kExtraExtraExtraLarge, 22, regular, true},
      {VKCFontTextStyleCaption, C::kLarge, 12, regular, false},
      {VKCFontTextStyleHeadline, C::kUnspecified, 30, regular, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.style);
    const VKCSizedFontDescriptor d = KVTx_vkc_fontDescriptorForVektoTextStyle(c.style, c.category);
    CHECK(d.pointSize == c.size);
    CHECK(d.weight == c.weight);
    CHECK(d.descriptor.family ==
          (c.large_family ? VKCLargeSystemFontFamily() : VKCSmallSystemFontFamily()));
  }
  // The last style, Button, is 7, so 8 is the first value past the table. The traits lookup
  // answers null, and the descriptor function turns that into size 0.
  CHECK(KVTx_VKCFontTraits::traitsForTextStyle(8, C::kLarge) == nullptr);
  CHECK(KVTx_vkc_fontDescriptorForVektoTextStyle(8, C::kLarge).pointSize == 0);
  CHECK(KVTx_vkc_standardFontForVektoTextStyle(VKCFontTextStyleTitle) ==
        KVTx_vkc_standardFontForVektoTextStyle(VKCFontTextStyleTitle));
  {
    // The block ends this setting before the checks that follow it.
    Category larger(C::kExtraLarge);
    CHECK(KVTx_vkc_preferredFontForVektoTextStyle(VKCFontTextStyleBody1)->size() == 16);
    // The 9 pt of the font passed in plays no part. Button gives 16 when scaled for kExtraLarge,
    // and its large-category size of 14 when not.
    CHECK(KVTx_vkc_fontSizedForVektoTextStyle(Regular(9), VKCFontTextStyleButton, true)->size() ==
          16);
    CHECK(KVTx_vkc_fontSizedForVektoTextStyle(Regular(9), VKCFontTextStyleButton, false)->size() ==
          14);
  }
  CHECK_FALSE(KVTx_vkc_isAppExtension());
}

}  // namespace kvt_ui_design_fonts_test
