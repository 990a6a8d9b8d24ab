/*
 * Turns brand style names, font cuts and type-scale entries into fonts and descriptors, along
 * three routes. A scaler picks a twelve-size curve by style name, attaches it to a copy of the
 * caller's font and has that copy sized for the current content size category. The loader route
 * gets a face from a bundle through a disk loader kept for the process, falls back to the system
 * font, and can scale the result by platform metrics instead of a brand curve. The type scale
 * builds shared descriptors on first use, and QNDCBaseFontOfDescriptor turns one into a font at
 * its default size.
 */
#include "ui/kits/content/typography/brand_fonts.h"

#include "platform/coretext/font.h"
#include "platform/foundation/bundle.h"
#include "platform/uikit/font_metrics.h"
#include "ui/design/typography.h"

#include <array>
#include <cstdio>
#include <string_view>

using platform::coretext::Font;
using platform::coretext::FontDescriptor;
using platform::coretext::kFontWeightMedium;
using platform::coretext::kFontWeightRegular;
using platform::uikit::ContentSizeCategory;
using platform::uikit::FontMetrics;

namespace {

struct BrandCurve {
  const char* style;
  // Point sizes in category order, so index 3 is the large category. A row with fewer than twelve
  // values still compiles and is filled up with zeros, so count them when editing.
  std::array<double, 12> sizes;
};

// In the order names are matched; Body1 is the fallback and so is not listed.
constexpr BrandCurve kCurves[] = {
    {QNDCTextStyleDisplay1, {58, 60, 62, 64, 66, 68, 70, 70, 70, 70, 70, 70}},
    {QNDCTextStyleDisplay2, {50, 52, 54, 56, 58, 60, 62, 62, 62, 62, 62, 62}},
    {QNDCTextStyleDisplay3, {38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60}},
    {QNDCTextStyleHeadline1, {30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52}},
    {QNDCTextStyleHeadline2, {26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48}},
    {QNDCTextStyleHeadline3, {22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44}},
    {QNDCTextStyleHeadline4, {18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40}},
    {QNDCTextStyleHeadline5, {16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38}},
    {QNDCTextStyleHeadline6, {12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34}},
    {QNDCTextStyleSubhead1, {13, 14, 15, 16, 18, 20, 22, 26, 30, 36, 42, 48}},
    {QNDCTextStyleSubhead2, {11, 12, 13, 14, 16, 18, 20, 22, 26, 30, 36, 42}},
    {QNDCTextStyleSubtitle1, {13, 14, 15, 16, 18, 20, 22, 26, 30, 36, 42, 48}},
    {QNDCTextStyleSubtitle2, {11, 12, 13, 14, 16, 18, 20, 22, 26, 30, 36, 42}},
    {QNDCTextStyleBody2, {11, 12, 13, 14, 16, 18, 20, 22, 26, 30, 36, 44}},
    {QNDCTextStyleButton, {11, 12, 13, 14, 16, 18, 20, 22, 26, 30, 36, 42}},
    {QNDCTextStyleCaption, {11, 11, 11, 12, 14, 16, 18, 20, 22, 26, 30, 36}},
    {QNDCTextStyleOverline, {11, 11, 11, 11, 14, 16, 18, 20, 22, 26, 30, 36}},
};
// Shares its first ten sizes with Subhead1 and differs in the last two, 44 and 52 against 42 and
// 48.
constexpr std::array<double, 12> kBody1Curve = {13, 14, 15, 16, 18, 20, 22, 26, 30, 36, 44, 52};

KVTx_QNDCScalingCurve CurveOf(const std::array<double, 12>& s) {
  return KVTx_QNDCScalingCurve(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10],
                               s[11]);
}

struct CutFiles {
  const char* fontName;
  const char* fileName;
  const char* bundleName;
};

// Indexed by the numeric value of Cut, so the rows must stay in the enum's order: regular, medium,
// display regular.
constexpr CutFiles kCuts[] = {
    {"OrbanoSans-Regular", "OrbanoSans-Regular.nohints.ttf", "OrbanoSansRegular.bundle"},
    {"OrbanoSans-Medium", "OrbanoSans-Medium.nohints.ttf", "OrbanoSansMedium.bundle"},
    {"OrbanoSansDisplay-Regular", "OrbanoSansDisplay-Regular.nohints.ttf",
     "OrbanoSansDisplayRegular.bundle"},
};

// The index is not range-checked; the cut must be one of the enumerators, and a new enumerator
// needs its row in kCuts.
const CutFiles& FilesOf(KVTx_OrbanoFontLoader::Cut cut) {
  return kCuts[static_cast<int>(cut)];
}

std::shared_ptr<KVTx_VKFFontDiskLoader> MakeLoader(KVTx_OrbanoFontLoader::Cut cut) {
  const CutFiles& files = FilesOf(cut);
  return KVTx_VKFFontDiskLoader::initWithFontName(files.fontName, files.fileName, files.bundleName,
                                                  *platform::foundation::Bundle::mainBundle());
}

// A named descriptor (a family the brand face registers under) or the system font's.
using Descriptor = KVTx_QNDCTypeScale201808::Descriptor;

// Only the family is set on the descriptor. QNDCBaseFontOfDescriptor later looks the face up by
// that name, so it has to match the registered name exactly.
Descriptor Named(const char* name, double size, const char* metricsStyle) {
  FontDescriptor descriptor;
  descriptor.family = name;
  return KVTx_VKCScalableFontDescriptor::initWithFontDescriptor(
      descriptor, size, FontMetrics::metricsForTextStyle(metricsStyle));
}

Descriptor System(double size, double weight, const char* metricsStyle) {
  return KVTx_VKCScalableFontDescriptor::initWithFontDescriptor(
      FontDescriptor::systemFont(platform::coretext::FontWeightForValue(weight)), size,
      FontMetrics::metricsForTextStyle(metricsStyle));
}

// The platform's metrics styles the type scale pairs its sizes with.
constexpr char kLargeTitle[] = "largeTitle";
constexpr char kTitle2[] = "title2";
constexpr char kHeadline[] = "headline";
constexpr char kSubheadline[] = "subheadline";
constexpr char kFootnote[] = "footnote";
constexpr char kCaption2[] = "caption2";

}  // namespace

// --- Curves and the scaler ---

KVTx_QNDCScalingCurve::KVTx_QNDCScalingCurve(double xs, double s, double m, double l, double xl,
                                             double xxl, double xxxl, double a1, double a2,
                                             double a3, double a4, double a5) {
  const double sizes[] = {xs, s, m, l, xl, xxl, xxxl, a1, a2, a3, a4, a5};
  // Relies on the twelve categories having consecutive values from kExtraSmall upward in the order
  // of the parameters. For Body1, i = 3 stores 16 under the category three past kExtraSmall.
  for (int i = 0; i < 12; ++i) {
    curve_[static_cast<ContentSizeCategory>(static_cast<int>(ContentSizeCategory::kExtraSmall) +
                                            i)] = sizes[i];
  }
}

double KVTx_QNDCScalingCurve::fontSizeForContentSizeCategory(ContentSizeCategory category) const {
  // Uses find because operator[] would insert a missing category and cannot be called on a const
  // map.
  auto it = curve_.find(category);
  return it == curve_.end() ? 0 : it->second;
}

std::shared_ptr<KVTx_QNDCFontScaler>
KVTx_QNDCFontScaler::scalerForVektoTextStyle(const std::optional<std::string>& textStyle) {
  return initForVektoTextStyle(textStyle);
}

std::shared_ptr<KVTx_QNDCFontScaler>
KVTx_QNDCFontScaler::initWithScalingCurve(KVTx_QNDCScalingCurve curve) {
  return std::make_shared<KVTx_QNDCFontScaler>(std::move(curve));
}

std::shared_ptr<KVTx_QNDCFontScaler>
KVTx_QNDCFontScaler::initForVektoTextStyle(const std::optional<std::string>& textStyle) {
  // Starting from Body1 covers three cases without a branch of their own: no name, an unknown
  // name, and Body1 itself, which the loop never matches.
  const std::array<double, 12>* sizes = &kBody1Curve;
  if (textStyle) {
    for (const BrandCurve& curve : kCurves) {
      // Compares characters, not pointers, and is case-sensitive. "QNDC.TextStyle.Caption" selects
      // the row whose large size is 12.
      if (*textStyle == curve.style) {
        sizes = &curve.sizes;
        break;
      }
    }
  }
  auto scaler = initWithScalingCurve(CurveOf(*sizes));
  // initWithScalingCurve leaves the style empty, so the name is recorded here, before the scaler
  // is handed out.
  scaler->textStyle_ = textStyle;
  return scaler;
}

KVTx_QNDCFontScaler::KVTx_QNDCFontScaler(KVTx_QNDCScalingCurve curve,
                                         std::optional<std::string> textStyle)
    : curve_(std::move(curve)), textStyle_(std::move(textStyle)) {}

VKCFont KVTx_QNDCFontScaler::scaledFontWithFont(const VKCFont& font) const {
  if (font == nullptr) return nullptr;
  // A fresh font object, so the curve does not travel back to the caller's font.
  VKCFont carrier = font->copyWithSize(font->size());
  // The curve has to be attached before the next call, which receives just the font and the
  // category and no curve.
  KVTx_vkc_setScalingCurve(carrier, curve_.asDictionary());
  return KVTx_vkc_scaledFontForSizeCategory(carrier, GetCurrentSizeCategory());
}

std::string KVTx_QNDCFontScaler::description() const {
  if (!textStyle_) return "No Attached Style";
  // Room for "0x", sixteen hex digits and the terminator of a 64-bit address; snprintf would cut a
  // longer form short rather than overrun.
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return std::string("<KVTx_QNDCFontScaler: ") + address + "> " + *textStyle_;
}

// --- Loaders ---

std::shared_ptr<KVTx_VKFFontDiskLoader> KVTx_OrbanoFontLoader::fontLoader(Cut cut) {
  // Each case has its own static, because a single one shared by all cuts would keep the loader of
  // whichever cut was asked for first. A null loader is kept as well, so a failed attempt is not
  // repeated.
  switch (cut) {
  case Cut::kRegular: {
    static const auto loader = MakeLoader(cut);
    return loader;
  }
  case Cut::kMedium: {
    static const auto loader = MakeLoader(cut);
    return loader;
  }
  case Cut::kDisplayRegular: {
    static const auto loader = MakeLoader(cut);
    return loader;
  }
  }
  return nullptr;
}

// Reads the table only, so asking for the name does not create a loader.
const char* KVTx_OrbanoFontLoader::fontName(Cut cut) {
  return FilesOf(cut).fontName;
}

VKCFont KVTx_OrbanoFontLoader::fontOfSize(Cut cut, double size) {
  // Two separate failures end in the system font: no loader for the cut, and a loader that gives
  // no font at this size. The fallback has regular weight for kMedium too.
  if (auto loader = fontLoader(cut)) {
    if (VKCFont font = loader->fontOfSize(size)) return font;
  }
  return VKCSystemFontOfSize(size, kFontWeightRegular);
}

// Here `size` is the unscaled size that the platform's metrics start from; the brand curves play
// no part.
VKCFont KVTx_OrbanoFontLoader::scaledFontWithDefaultSize(Cut cut, double size,
                                                         const std::string& textStyle) {
  return FontMetrics::metricsForTextStyle(textStyle)->scaledFontForFont(fontOfSize(cut, size),
                                                                        nullptr);
}

// --- Type scale ---

VKCFont QNDCBaseFontOfDescriptor(const KVTx_VKCScalableFontDescriptor& descriptor) {
  const FontDescriptor& named = descriptor.fontDescriptor();
  // Recognises a system descriptor by rebuilding one of the same weight and comparing. This comes
  // first so that a system font is not looked up by its family name below.
  if (named == FontDescriptor::systemFont(named.weight)) return descriptor.baseFont();
  // fontLoader is not called here, so an unregistered brand face ends in the system font below.
  if (VKCFont font = Font::createWithRegisteredName(named.family, descriptor.pointSize())) {
    return font;
  }
  return VKCSystemFontOfSize(descriptor.pointSize(), kFontWeightRegular);
}

// `make` sits inside a function-local static, so it is evaluated on the first call of that
// accessor, once even with several threads, and later calls return a pointer to the same
// descriptor.
#define KVT_TYPE_SCALE_STYLE(name, make)                                                           \
  Descriptor KVTx_QNDCTypeScale201808::name() {                                                    \
    static const Descriptor descriptor = make;                                                     \
    return descriptor;                                                                             \
  }
// Each size equals the large entry of the same style's curve above, for example 64 for Display1
// and 11 for Overline. Change both together, or the descriptor and the scaler will disagree at
// that category.
KVT_TYPE_SCALE_STYLE(display1, Named("OrbanoSansDisplay-Regular", 64, kLargeTitle))
KVT_TYPE_SCALE_STYLE(display2, Named("OrbanoSansDisplay-Regular", 56, kLargeTitle))
KVT_TYPE_SCALE_STYLE(display3, Named("OrbanoSansDisplay-Regular", 44, kLargeTitle))
KVT_TYPE_SCALE_STYLE(headline1, Named("OrbanoSans-Regular", 36, kLargeTitle))
KVT_TYPE_SCALE_STYLE(headline2, Named("OrbanoSans-Regular", 32, kTitle2))
KVT_TYPE_SCALE_STYLE(headline3, Named("OrbanoSans-Regular", 28, kTitle2))
KVT_TYPE_SCALE_STYLE(headline4, Named("OrbanoSans-Regular", 24, kHeadline))
KVT_TYPE_SCALE_STYLE(headline5, Named("OrbanoSans-Regular", 22, kSubheadline))
KVT_TYPE_SCALE_STYLE(headline6, Named("OrbanoSans-Regular", 18, kSubheadline))
KVT_TYPE_SCALE_STYLE(subhead1, Named("OrbanoSans-Medium", 16, kSubheadline))
KVT_TYPE_SCALE_STYLE(subhead2, Named("OrbanoSans-Medium", 14, kFootnote))
KVT_TYPE_SCALE_STYLE(subtitle1, System(16, kFontWeightMedium, kSubheadline))
KVT_TYPE_SCALE_STYLE(subtitle2, System(14, kFontWeightMedium, kFootnote))
KVT_TYPE_SCALE_STYLE(body1, System(16, kFontWeightRegular, kSubheadline))
KVT_TYPE_SCALE_STYLE(body2, System(14, kFontWeightRegular, kFootnote))
KVT_TYPE_SCALE_STYLE(button, Named("OrbanoSans-Medium", 14, kFootnote))
KVT_TYPE_SCALE_STYLE(caption, System(12, kFontWeightRegular, kFootnote))
KVT_TYPE_SCALE_STYLE(overline, System(11, kFontWeightMedium, kCaption2))
#undef KVT_TYPE_SCALE_STYLE
