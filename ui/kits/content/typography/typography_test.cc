/*
 * Checks the brand typography from the bottom up: scaling curves first, then font files and their
 * fallback, then whole schemes of each generation. Expected sizes are mostly literal points, while
 * type-scale results are compared with the platform's own scale factor. Customizations are tested
 * on both paths, with and without type-scale styles. The case that needs the brand files to be
 * absent runs in a process of its own, because the other cases expect them to be found.
 */
#include "platform/coretext/font.h"
#include "platform/foundation/bundle.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/font_metrics.h"
#include "platform/uikit/trait_collection.h"
#include "testing/fresh_process.h"
#include "testing/temp_directory.h"
#include "ui/design/typography.h"
#include "ui/kits/content/typography/typography_scheme.h"

#include <doctest/doctest.h>

namespace kvt_ui_content_typography_test {

using platform::coretext::FontWeight;
using platform::uikit::ContentSizeCategory;
using platform::uikit::TraitCollection;

// The curve sizes expected at kL, 12 for caption and 11 for overline, are the same sizes the 2019
// scheme is built with.
constexpr ContentSizeCategory kXS = ContentSizeCategory::kExtraSmall;
constexpr ContentSizeCategory kM = ContentSizeCategory::kMedium;
constexpr ContentSizeCategory kL = ContentSizeCategory::kLarge;
constexpr ContentSizeCategory kXL = ContentSizeCategory::kExtraLarge;
constexpr ContentSizeCategory kXXXL = ContentSizeCategory::kExtraExtraExtraLarge;
constexpr ContentSizeCategory kA1 = ContentSizeCategory::kAccessibilityMedium;
constexpr ContentSizeCategory kA5 = ContentSizeCategory::kAccessibilityExtraExtraExtraLarge;

// Reads the curve directly, without making a font, so a failure here points at the curve data and
// not at font creation.
double CurveSize(const char* style, ContentSizeCategory category) {
  return KVTx_QNDCFontScaler::scalerForVektoTextStyle(std::string(style))
      ->scalingCurve()
      .fontSizeForContentSizeCategory(category);
}

TEST_CASE("brand curves give each style its size per category") {
  struct Case {
    const char* style;
    ContentSizeCategory category;
    double size;
  };
  // The rows favour the ends of the curves and their flat stretches. Display 1 stops at 70 from
  // kXXXL on, so the accessibility categories add nothing, and caption stays at 11 from kXS to kM.
  // An unknown name is expected to reach 52 at kA5, the same as body 1.
  const Case cases[] = {
      {QNDCTextStyleDisplay1, kXS, 58},  {QNDCTextStyleDisplay1, kXXXL, 70},
      {QNDCTextStyleDisplay1, kA1, 70},  {QNDCTextStyleDisplay1, kA5, 70},
      {QNDCTextStyleDisplay3, kA5, 60},  {QNDCTextStyleCaption, kXS, 11},
      {QNDCTextStyleCaption, kM, 11},    {QNDCTextStyleCaption, kL, 12},
      {QNDCTextStyleOverline, kL, 11},   {QNDCTextStyleOverline, kXL, 14},
      {QNDCTextStyleBody2, kA5, 44},     {QNDCTextStyleBody1, kA5, 52},
      {QNDCTextStyleHeadline6, kXS, 12}, {"QNDC.TextStyle.Unknown", kA5, 52},
  };
  for (const Case& c : cases) {
    CAPTURE(c.style);
    CHECK(CurveSize(c.style, c.category) == c.size);
  }
  // An unspecified category has no size on the curve and gives 0, not the default-category size.
  CHECK(CurveSize(QNDCTextStyleDisplay1, ContentSizeCategory::kUnspecified) == 0);
  // No style at all behaves like an unknown one and reaches the same 52.
  CHECK(KVTx_QNDCFontScaler::scalerForVektoTextStyle(std::nullopt)
            ->scalingCurve()
            .fontSizeForContentSizeCategory(kA5) == 52);
}

TEST_CASE("a brand scaler reports the style it was asked for") {
  // The scaler keeps the name it was given even though no curve belongs to it, so the description
  // shows the caller's own spelling.
  auto unknown = KVTx_QNDCFontScaler::scalerForVektoTextStyle(std::string("Not.A.Style"));
  CHECK(unknown->description().ends_with("> Not.A.Style"));
  CHECK(unknown->description().starts_with("<KVTx_QNDCFontScaler: "));
  CHECK(KVTx_QNDCFontScaler::scalerForVektoTextStyle(std::nullopt)->description() ==
        "No Attached Style");
  // A scaler made from a curve has no style.
  auto plain = KVTx_QNDCFontScaler::initWithScalingCurve(unknown->scalingCurve());
  CHECK_FALSE(plain->textStyle().has_value());
  CHECK(plain->scalingCurve().fontSizeForContentSizeCategory(kA5) == 52);
}

TEST_CASE("scaling a font attaches the brand curve and sizes it for the category") {
  // 20 is chosen because it differs from the Headline1 size: a result of 36 shows that the curve
  // sets the size and does not multiply the input.
  VKCFont twenty = VKCSystemFontOfSize(20, platform::coretext::kFontWeightRegular);
  VKCFont scaled = KVTx_QNDCFontScaler::scalerForVektoTextStyle(std::string(QNDCTextStyleHeadline1))
                       ->scaledFontWithFont(twenty);
  REQUIRE(scaled != nullptr);
  CHECK(scaled->size() == 36);
  // The source font must stay without a curve, which shows that scaling returns a new font and
  // leaves the given one unchanged.
  CHECK_FALSE(KVTx_vkc_scalingCurve(twenty).has_value());
  REQUIRE(KVTx_vkc_scalingCurve(scaled).has_value());
  // The curve travels with the font, so it can be sized again for another category without going
  // back to the scaler.
  CHECK(KVTx_vkc_scaledFontForSizeCategory(scaled, kA5)->size() == 52);
}

TEST_CASE("type-scale descriptors are shared and text field is body 1") {
  // Equality here compares the handles, so both calls must give the very same descriptor, not just
  // one with equal contents.
  CHECK(KVTx_QNDCTypeScale201808::textField() == KVTx_QNDCTypeScale201808::body1());
  CHECK(KVTx_QNDCTypeScale201808::display1() == KVTx_QNDCTypeScale201808::display1());
  CHECK(KVTx_QNDCTypeScale201808::display1()->pointSize() == 64);
  CHECK(KVTx_QNDCTypeScale201808::overline()->pointSize() == 11);
}

TEST_CASE("the brand files delivered beside the executable register") {
  auto loader = KVTx_OrbanoFontLoader::fontLoader(KVTx_OrbanoFontLoader::Cut::kMedium);
  REQUIRE(loader != nullptr);
  CHECK(loader->fontURL().filename() == "OrbanoSans-Medium.nohints.ttf");
  CHECK(loader->load());
  // Asking twice for one cut must give the same loader, also after it has loaded.
  CHECK(KVTx_OrbanoFontLoader::fontLoader(KVTx_OrbanoFontLoader::Cut::kMedium) == loader);
  CHECK(KVTx_OrbanoSansMedium::fontOfSize(14)->size() == 14);
  // The size alone would also pass with the fallback system font; the PostScript name proves that
  // the brand face was used.
  CHECK(KVTx_OrbanoSansMedium::fontOfSize(14)->postScriptName() == "OrbanoSans-Medium");
}

// Kept in a constant because the name is used twice, to register the case and to tell the fresh
// process which case to run; the two must be identical.
constexpr char kMissingBrandFont[] = "a missing brand font gives the system font and one log line";
TEST_CASE(kMissingBrandFont) {
  // The bundle path is process-wide, and other cases load brand faces, so a shared process could
  // let this case find a font or disturb later ones.
  CHECK(kvt_testing::KVTRunInFreshProcess(kMissingBrandFont, 1, {}, [] {
    kvt_testing::TempDirectory empty;
    // The empty directory has to be in place before the first brand font is asked for, or the real
    // file could be found.
    platform::foundation::Bundle::setMainBundlePath(empty.path());
    platform::oslog::ScopedCapture log;
    VKCFont font = KVTx_OrbanoSansRegular::fontOfSize(36);
    // A second request for the same face, this time through the default scheme. It must fall back
    // again without adding to the log, which the count of one below confirms.
    VKCFont again = KVTx_QNDCTypographyScheme::init()->headline1();
    REQUIRE(font != nullptr);
    CHECK(font->size() == 36);
    CHECK(font->postScriptName() == VKCSystemFontOfSize(36, 0)->postScriptName());
    CHECK(again->size() == 36);
    REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
    CHECK_MESSAGE(log.messages()[0].starts_with(
                      "Failed to locate: OrbanoSans-Regular.nohints.ttf in bundle: "),
                  log.messages());
    return true;
  }));
}

TEST_CASE("the default scheme: brand headlines, system subtitles and body") {
  auto scheme = KVTx_QNDCTypographyScheme::init();
  CHECK(scheme->headline1()->size() == 36);
  CHECK(scheme->subtitle1()->size() == 16);
  CHECK(scheme->subtitle1()->weight() == FontWeight::kMedium);
  CHECK(scheme->body1()->size() == 16);
  CHECK(scheme->body1()->weight() == FontWeight::kRegular);
  CHECK(scheme->display1()->size() == 64);
  CHECK(scheme->subhead2()->size() == 14);
  // The display fonts through their own protocol.
  const KVTx_QNDCTypographyDisplayScheming& display = *scheme;
  // The display 3 font comes from the additions object, so this also covers the path that skips
  // the component scheme.
  CHECK(display.display3()->size() == 44);
  CHECK_FALSE(scheme->respondsToPreferredFontForTextStyle());
  // Without type-scale styles the traits are not used: the font of the style is returned.
  CHECK(scheme->preferredFontForTextStyle(QNDCTextStyleDisplay2, nullptr)->size() == 56);
  // An unknown name resolves to the button style, hence 14 points.
  CHECK(scheme->preferredFontForTextStyle("unknown", nullptr)->size() == 14);
}

TEST_CASE("fonts of the legacy, 2019 and unknown defaults") {
  struct Case {
    int64_t defaults;
    VKCFont (KVTx_QNDCTypographyScheme::*font)() const;
    double size;
  };
  using S = KVTx_QNDCTypographyScheme;
  // The legacy rows pin down the reversed display numbering, 56, 45 and 34 downwards, and the
  // shared subhead font, which gives headlines 3 and 6 the same 16 points.
  const Case cases[] = {
      {QNDCTypographySchemeDefaultsLegacy201512, &S::display1, 56},
      {QNDCTypographySchemeDefaultsLegacy201512, &S::display2, 45},
      {QNDCTypographySchemeDefaultsLegacy201512, &S::display3, 34},
      {QNDCTypographySchemeDefaultsLegacy201512, &S::headline3, 16},
      {QNDCTypographySchemeDefaultsLegacy201512, &S::headline6, 16},
      {QNDCTypographySchemeDefaultsLegacy201512, &S::overline, 11},
      {QNDCTypographySchemeDefaults201905, &S::overline, 11},
      {QNDCTypographySchemeDefaults201905, &S::display1, 64},
      {QNDCTypographySchemeDefaults201905, &S::button, 14},
  };
  for (const Case& c : cases) {
    CAPTURE(c.defaults);
    // The scheme is a temporary that lives until the end of this statement; the returned handle
    // keeps the font usable afterwards.
    VKCFont font = (*S::initWithDefaults(c.defaults).*c.font)();
    REQUIRE(font != nullptr);
    CHECK(font->size() == c.size);
  }
  auto nineteen = S::initWithDefaults(QNDCTypographySchemeDefaults201905);
  // The stored overline font is 11 points but still carries its curve, so it can grow to 14 here;
  // display 1 likewise goes from 64 to 70.
  CHECK(KVTx_vkc_scaledFontForSizeCategory(nineteen->overline(), kXL)->size() == 14);
  CHECK(KVTx_vkc_scaledFontForSizeCategory(nineteen->display1(), kA5)->size() == 70);
  // 7 matches no defaults value, so every source is empty and both the accessors and the lookup by
  // name give null.
  auto none = S::initWithDefaults(7);
  CHECK(none->headline1() == nullptr);
  CHECK(none->display3() == nullptr);
  CHECK(none->preferredFontForTextStyle(QNDCTextStyleBody1, nullptr) == nullptr);
}

TEST_CASE("type-scale fonts follow the platform metrics of their style") {
  auto scheme =
      KVTx_QNDCTypographyScheme::initWithDefaults(QNDCTypographySchemeDefaultsTypeScale201808);
  REQUIRE(scheme->respondsToPreferredFontForTextStyle());
  auto xl = TraitCollection::traitCollectionWithPreferredContentSizeCategory(kXL);
  // The factor is asked from the platform instead of written down, so the checks hold whatever
  // number it uses for kXL; only the base sizes, such as 24 and 14, are fixed.
  const double factor = platform::uikit::FontMetrics::scaleFactorForCategory(kXL);
  CHECK(scheme->preferredFontForTextStyle(QNDCTextStyleHeadline4, xl.get())->size() ==
        doctest::Approx(24 * factor));
  CHECK(scheme->preferredFontForTextStyle(QNDCTextStyleButton, xl.get())->size() ==
        doctest::Approx(14 * factor));
  CHECK(scheme->preferredFontForTextStyle("no such style", xl.get())->size() ==
        doctest::Approx(14 * factor));
  // Accessors give the style's base font, not scaled.
  CHECK(scheme->headline4()->size() == 24);
  // The scheme registered the brand faces, so display 2 is the brand's display face; a name
  // nobody registered gives the system font of the size.
  CHECK(scheme->display2()->postScriptName() == "OrbanoSansDisplay-Regular");
  // Built by hand so that the fallback is tested with a family no loader registers, while the 30
  // points must survive it.
  platform::coretext::FontDescriptor unknown;
  unknown.family = "NoSuchBrand-Regular";
  const KVTx_VKCScalableFontDescriptor missing(
      unknown, 30, platform::uikit::FontMetrics::metricsForTextStyle("largeTitle"));
  CHECK(QNDCBaseFontOfDescriptor(missing)->postScriptName() ==
        VKCSystemFontOfSize(30, 0)->postScriptName());

  // doctest runs the whole case again for each subcase, so both start from a newly made scheme.
  SUBCASE("a customisation that answers nothing leaves the font alone") {
    auto plain = scheme->preferredFontForTextStyle(QNDCTextStyleSubtitle1, xl.get());
    auto kept = scheme->preferredFontForTextStyle(
        QNDCTextStyleSubtitle1, xl.get(),
        [](const platform::coretext::FontDescriptor&) { return std::nullopt; });
    CHECK(kept->size() == plain->size());
    CHECK(kept->weight() == plain->weight());
  }
  SUBCASE("a customised descriptor keeps the style's size and metrics") {
    auto bold = scheme->preferredFontForTextStyle(
        QNDCTextStyleSubtitle1, xl.get(),
        [](const platform::coretext::FontDescriptor& d)
            -> std::optional<platform::coretext::FontDescriptor> {
          return d.withSymbolicTraits(platform::coretext::kFontTraitBold);
        });
    // Still 16 points times the factor: the new descriptor changes the weight, while size and
    // metrics come from the original subtitle 1 entry.
    CHECK(bold->size() == doctest::Approx(16 * factor));
    CHECK(bold->weight() == FontWeight::kBold);
  }
}

TEST_CASE("type-scale styles given later decide every font and the preferred-font answer") {
  auto scheme = KVTx_QNDCTypographyScheme::initWithDefaults(QNDCTypographySchemeDefaults201905);
  // The curve is the telling sign in this case. Caption is 12 points in both generations, so its
  // size could not show which source answered.
  CHECK(KVTx_vkc_scalingCurve(scheme->caption()).has_value());
  scheme->setTypeScaleStyles(std::make_shared<KVTx_QNDCTypographySchemeTypeScaleStyles>());
  CHECK(scheme->respondsToPreferredFontForTextStyle());
  CHECK_FALSE(KVTx_vkc_scalingCurve(scheme->caption()).has_value());
  CHECK(scheme->caption()->size() == 12);
  scheme->setTypeScaleStyles(nullptr);
  CHECK_FALSE(scheme->respondsToPreferredFontForTextStyle());
}

TEST_CASE("a customised non-type-scale font keeps the curve of the font it replaces") {
  auto scheme = KVTx_QNDCTypographyScheme::initWithDefaults(QNDCTypographySchemeDefaults201905);
  VKCFont bold = scheme->nonTypeScaleStyleFontForTextStyle(
      QNDCTextStyleBody2,
      [](const platform::coretext::FontDescriptor& d)
          -> std::optional<platform::coretext::FontDescriptor> {
        return d.withSymbolicTraits(platform::coretext::kFontTraitBold);
      });
  REQUIRE(bold != nullptr);
  CHECK(bold->weight() == FontWeight::kBold);
  CHECK(bold->size() == 14);
  // 44 is the body 2 curve's size at kA5, which the bold font can only reach if the curve was
  // carried over to it.
  CHECK(KVTx_vkc_scaledFontForSizeCategory(bold, kA5)->size() == 44);
}

}  // namespace kvt_ui_content_typography_test
