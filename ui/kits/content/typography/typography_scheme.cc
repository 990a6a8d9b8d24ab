/*
 * Answers the font for each text style of a brand scheme, whichever defaults the scheme was made
 * with. The factory fills one kind of source: objects that make fonts on request, an array of
 * fonts stored up front, or a set of type-scale descriptors. The scheme's accessors all go through
 * fontOf, which tries the descriptors first, the stored array next and the objects last, so
 * descriptors set later take over. Lookups by style name are first turned into the enum value that
 * indexes the array.
 */
#include "ui/kits/content/typography/typography_scheme.h"

#include "platform/uikit/font_metrics.h"
#include "ui/design/typography.h"

using platform::coretext::Font;
using platform::coretext::kFontWeightMedium;
using platform::coretext::kFontWeightRegular;

namespace {

// Entry i names the Style whose value is i, so the order must match the enum: Headline1 is 0,
// Display1 is 6 and Overline is 16. Button, value 17, has no entry; StyleNamed reaches it by
// finding no match, and the 2019 setup names it separately. A style inserted in only one of the
// two lists would shift every later name.
constexpr const char* kStyleNames[] = {
    QNDCTextStyleHeadline1, QNDCTextStyleHeadline2, QNDCTextStyleHeadline3, QNDCTextStyleHeadline4,
    QNDCTextStyleHeadline5, QNDCTextStyleHeadline6, QNDCTextStyleDisplay1,  QNDCTextStyleDisplay2,
    QNDCTextStyleDisplay3,  QNDCTextStyleSubhead1,  QNDCTextStyleSubhead2,  QNDCTextStyleSubtitle1,
    QNDCTextStyleSubtitle2, QNDCTextStyleBody1,     QNDCTextStyleBody2,     QNDCTextStyleCaption,
    QNDCTextStyleOverline,
};

VKCFont SystemFont(double size, double weight) {
  return VKCSystemFontOfSize(size, weight);
}

}  // namespace

// --- 2018 objects ---

VKCFont KVTx_QNDCVektoTypographyScheme201808::headline1() const {
  // If the brand file cannot be located this still gives a font, the system face at 36 points, so
  // callers keep the intended size.
  return KVTx_OrbanoSansRegular::fontOfSize(36);
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::headline2() const {
  return KVTx_OrbanoSansRegular::fontOfSize(32);
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::headline3() const {
  return KVTx_OrbanoSansRegular::fontOfSize(28);
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::headline4() const {
  return KVTx_OrbanoSansRegular::fontOfSize(24);
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::headline5() const {
  return KVTx_OrbanoSansRegular::fontOfSize(22);
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::headline6() const {
  return KVTx_OrbanoSansRegular::fontOfSize(18);
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::subtitle1() const {
  return SystemFont(16, kFontWeightMedium);
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::subtitle2() const {
  return SystemFont(14, kFontWeightMedium);
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::body1() const {
  // Body 1, body 2 and caption take no size here: they follow whatever the process-wide component
  // scheme answers.
  return QNDCDefaultVKCTypographyScheme()->body1();
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::body2() const {
  return QNDCDefaultVKCTypographyScheme()->body2();
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::caption() const {
  return QNDCDefaultVKCTypographyScheme()->caption();
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::button() const {
  return KVTx_OrbanoSansMedium::fontOfSize(14);
}
VKCFont KVTx_QNDCVektoTypographyScheme201808::overline() const {
  return SystemFont(11, kFontWeightMedium);
}

VKCFont KVTx_QNDCVektoTypographySchemeAdditions201808::subhead1() const {
  return KVTx_OrbanoSansMedium::fontOfSize(16);
}
VKCFont KVTx_QNDCVektoTypographySchemeAdditions201808::subhead2() const {
  return KVTx_OrbanoSansMedium::fontOfSize(14);
}
VKCFont KVTx_QNDCVektoTypographySchemeAdditions201808::display1() const {
  // The displays run downwards, 64, 56 and 44 points, and use the display cut instead of the text
  // cuts.
  return KVTx_OrbanoSansDisplayRegular::fontOfSize(64);
}
VKCFont KVTx_QNDCVektoTypographySchemeAdditions201808::display2() const {
  return KVTx_OrbanoSansDisplayRegular::fontOfSize(56);
}
VKCFont KVTx_QNDCVektoTypographySchemeAdditions201808::display3() const {
  return KVTx_OrbanoSansDisplayRegular::fontOfSize(44);
}

const std::shared_ptr<KVTx_VKCTypographyScheme>& QNDCDefaultVKCTypographyScheme() {
  // A function-local static is built on the first call and shared by every later one, so the
  // returned reference stays valid between calls.
  static const auto scheme =
      KVTx_VKCTypographyScheme::initWithDefaults(VKCTypographySchemeDefaultsFixed);
  return scheme;
}

VKCFont ScaleFontWithTextStyle(const VKCFont& font, const std::string& textStyle) {
  // The scaler attaches the style's curve, then the outer call brings the result to the curve's
  // default-category size, so a stored font does not depend on the content size category in force
  // when it was made. The incoming size does not survive: a 20-point font given the Headline1
  // style ends at 36.
  return KVTx_vkc_scaledFontAtDefaultSize(
      KVTx_QNDCFontScaler::scalerForVektoTextStyle(textStyle)->scaledFontWithFont(font));
}

VKCFont ScaleSystemFontWithTextStyle(const std::string& textStyle, double size, double weight) {
  return ScaleFontWithTextStyle(SystemFont(size, weight), textStyle);
}

// --- The scheme ---

std::shared_ptr<KVTx_QNDCTypographyScheme> KVTx_QNDCTypographyScheme::init() {
  return initWithDefaults(QNDCTypographySchemeDefaults201808);
}

std::shared_ptr<KVTx_QNDCTypographyScheme>
KVTx_QNDCTypographyScheme::initWithDefaults(int64_t defaults) {
  // The new scheme has no source at all; one case below fills what its generation needs and leaves
  // the rest null, which is what fontOf tests for.
  auto scheme = std::make_shared<KVTx_QNDCTypographyScheme>();
  switch (defaults) {
  case QNDCTypographySchemeDefaults201808:
    // These two objects go together: the first covers the thirteen component styles, the second
    // the subheads and displays. With only one of them, fontOf would answer null for the other
    // group.
    scheme->vkcScheme_ = std::make_shared<KVTx_QNDCVektoTypographyScheme201808>();
    scheme->additions_ = std::make_shared<KVTx_QNDCVektoTypographySchemeAdditions201808>();
    break;
  case QNDCTypographySchemeDefaultsLegacy201512:
    scheme->commonQNDCTypographySchemeLegacy201512Init();
    break;
  case QNDCTypographySchemeDefaults201905:
    scheme->commonQNDCTypographyScheme201905Init();
    break;
  case QNDCTypographySchemeDefaultsTypeScale201808:
    // The type scale's descriptors name the brand faces; registering them first lets those
    // names resolve. A failure is already logged by the loader.
    for (auto cut : {KVTx_OrbanoFontLoader::Cut::kDisplayRegular,
                     KVTx_OrbanoFontLoader::Cut::kMedium, KVTx_OrbanoFontLoader::Cut::kRegular}) {
      // A cut without a loader is skipped and the result of load is not used, so the styles are
      // attached below even if a face did not register.
      if (auto loader = KVTx_OrbanoFontLoader::fontLoader(cut)) loader->load();
    }
    scheme->typeScaleStyles_ = std::make_shared<KVTx_QNDCTypographySchemeTypeScaleStyles>();
    break;
  // An unlisted value such as 7 leaves every source null, so each accessor answers null instead of
  // some default font.
  default:
    break;
  }
  return scheme;
}

void KVTx_QNDCTypographyScheme::commonQNDCTypographySchemeLegacy201512Init() {
  // Fetched once and stored under eight styles, so headlines 3 to 6, both subtitles and both
  // subheads share one size, 16 points.
  VKCFont subhead = KVTx_VKCTypography::subheadFont();
  // The same facade font is stored again below as display 3, so headline 1 and display 3 look
  // alike here.
  fonts_[kHeadline1] = KVTx_VKCTypography::display1Font();
  fonts_[kHeadline2] = KVTx_VKCTypography::headlineFont();
  for (Style style : {kHeadline3, kHeadline4, kHeadline5, kHeadline6, kSubtitle1, kSubtitle2,
                      kSubhead1, kSubhead2}) {
    fonts_[style] = subhead;
  }
  fonts_[kBody1] = KVTx_VKCTypography::body1Font();
  fonts_[kBody2] = KVTx_VKCTypography::body2Font();
  fonts_[kCaption] = KVTx_VKCTypography::captionFont();
  fonts_[kButton] = KVTx_VKCTypography::buttonFont();
  fonts_[kOverline] = SystemFont(11, kFontWeightMedium);
  // The facade numbers its displays the other way: its display 3 is the largest.
  fonts_[kDisplay1] = KVTx_VKCTypography::display3Font();
  fonts_[kDisplay2] = KVTx_VKCTypography::display2Font();
  fonts_[kDisplay3] = KVTx_VKCTypography::display1Font();
}

void KVTx_QNDCTypographyScheme::commonQNDCTypographyScheme201905Init() {
  struct Row {
    Style style;
    int source;  // 0 regular, 1 medium, 2 display regular, 3 system regular, 4 system medium
    double size;
  };
  // Each of the 18 styles has exactly one row, and the row carries its style, so the order is
  // free. A style without a row would stay null, since this generation has no objects for fontOf
  // to fall back on.
  static constexpr Row kRows[] = {
      {kHeadline1, 0, 36}, {kHeadline2, 0, 32}, {kHeadline3, 0, 28}, {kHeadline4, 0, 24},
      {kHeadline5, 0, 22}, {kHeadline6, 0, 18}, {kSubtitle1, 4, 16}, {kSubtitle2, 4, 14},
      {kBody1, 3, 16},     {kBody2, 3, 14},     {kCaption, 3, 12},   {kButton, 1, 14},
      {kOverline, 4, 11},  {kSubhead1, 1, 16},  {kSubhead2, 1, 14},  {kDisplay1, 2, 64},
      {kDisplay2, 2, 56},  {kDisplay3, 2, 44},
  };
  for (const Row& row : kRows) {
    VKCFont font;
    switch (row.source) {
    case 0:
      font = KVTx_OrbanoSansRegular::fontOfSize(row.size);
      break;
    case 1:
      font = KVTx_OrbanoSansMedium::fontOfSize(row.size);
      break;
    case 2:
      font = KVTx_OrbanoSansDisplayRegular::fontOfSize(row.size);
      break;
    case 3:
      font = SystemFont(row.size, kFontWeightRegular);
      break;
    default:
      font = SystemFont(row.size, kFontWeightMedium);
      break;
    }
    // The button's value is one past the end of kStyleNames, so it must not be used as an index
    // there.
    const char* name = row.style == kButton ? QNDCTextStyleButton : kStyleNames[row.style];
    // The row's size picks the starting font, but the final size comes from the curve, so the two
    // have to agree for the table to tell the truth.
    fonts_[row.style] = ScaleFontWithTextStyle(font, name);
  }
}

KVTx_QNDCTypographyScheme::Style KVTx_QNDCTypographyScheme::StyleNamed(const std::string& name) {
  for (int i = 0; i < static_cast<int>(std::size(kStyleNames)); ++i) {
    if (name == kStyleNames[i]) return static_cast<Style>(i);
  }
  // Button and any unknown name both end here, so a misspelt style gives the button font and not
  // null.
  return kButton;
}

KVTx_QNDCTypeScale201808::Descriptor
KVTx_QNDCTypographyScheme::TypeScaleDescriptor(const KVTx_QNDCTypographySchemeTypeScaleStyles& s,
                                               Style style) {
  switch (style) {
  case kHeadline1:
    return s.headline1();
  case kHeadline2:
    return s.headline2();
  case kHeadline3:
    return s.headline3();
  case kHeadline4:
    return s.headline4();
  case kHeadline5:
    return s.headline5();
  case kHeadline6:
    return s.headline6();
  case kDisplay1:
    return s.display1();
  case kDisplay2:
    return s.display2();
  case kDisplay3:
    return s.display3();
  case kSubhead1:
    return s.subhead1();
  case kSubhead2:
    return s.subhead2();
  case kSubtitle1:
    return s.subtitle1();
  case kSubtitle2:
    return s.subtitle2();
  case kBody1:
    return s.body1();
  case kBody2:
    return s.body2();
  case kCaption:
    return s.caption();
  case kOverline:
    return s.overline();
  default:
    return s.button();
  }
}

VKCFont KVTx_QNDCTypographyScheme::fontOf(Style style) const {
  // Descriptors win over fonts already stored, which is why setting them on a 2019 scheme changes
  // every accessor at once, and clearing them brings the stored fonts back.
  if (typeScaleStyles_ != nullptr) {
    return QNDCBaseFontOfDescriptor(*TypeScaleDescriptor(*typeScaleStyles_, style));
  }
  if (fonts_[style] != nullptr) return fonts_[style];
  // Subheads and displays must be settled here, even with null: the second switch has no case for
  // them, and its default would answer the button font.
  switch (style) {
  case kSubhead1:
    return additions_ ? additions_->subhead1() : nullptr;
  case kSubhead2:
    return additions_ ? additions_->subhead2() : nullptr;
  case kDisplay1:
    return additions_ ? additions_->display1() : nullptr;
  case kDisplay2:
    return additions_ ? additions_->display2() : nullptr;
  case kDisplay3:
    return additions_ ? additions_->display3() : nullptr;
  default:
    break;
  }
  if (vkcScheme_ == nullptr) return nullptr;
  switch (style) {
  case kHeadline1:
    return vkcScheme_->headline1();
  case kHeadline2:
    return vkcScheme_->headline2();
  case kHeadline3:
    return vkcScheme_->headline3();
  case kHeadline4:
    return vkcScheme_->headline4();
  case kHeadline5:
    return vkcScheme_->headline5();
  case kHeadline6:
    return vkcScheme_->headline6();
  case kSubtitle1:
    return vkcScheme_->subtitle1();
  case kSubtitle2:
    return vkcScheme_->subtitle2();
  case kBody1:
    return vkcScheme_->body1();
  case kBody2:
    return vkcScheme_->body2();
  case kCaption:
    return vkcScheme_->caption();
  case kOverline:
    return vkcScheme_->overline();
  default:
    return vkcScheme_->button();
  }
}

VKCFont KVTx_QNDCTypographyScheme::headline1() const {
  return fontOf(kHeadline1);
}
VKCFont KVTx_QNDCTypographyScheme::headline2() const {
  return fontOf(kHeadline2);
}
VKCFont KVTx_QNDCTypographyScheme::headline3() const {
  return fontOf(kHeadline3);
}
VKCFont KVTx_QNDCTypographyScheme::headline4() const {
  return fontOf(kHeadline4);
}
VKCFont KVTx_QNDCTypographyScheme::headline5() const {
  return fontOf(kHeadline5);
}
VKCFont KVTx_QNDCTypographyScheme::headline6() const {
  return fontOf(kHeadline6);
}
VKCFont KVTx_QNDCTypographyScheme::subtitle1() const {
  return fontOf(kSubtitle1);
}
VKCFont KVTx_QNDCTypographyScheme::subtitle2() const {
  return fontOf(kSubtitle2);
}
VKCFont KVTx_QNDCTypographyScheme::body1() const {
  return fontOf(kBody1);
}
VKCFont KVTx_QNDCTypographyScheme::body2() const {
  return fontOf(kBody2);
}
VKCFont KVTx_QNDCTypographyScheme::caption() const {
  return fontOf(kCaption);
}
VKCFont KVTx_QNDCTypographyScheme::button() const {
  return fontOf(kButton);
}
VKCFont KVTx_QNDCTypographyScheme::overline() const {
  return fontOf(kOverline);
}
VKCFont KVTx_QNDCTypographyScheme::subhead1() const {
  return fontOf(kSubhead1);
}
VKCFont KVTx_QNDCTypographyScheme::subhead2() const {
  return fontOf(kSubhead2);
}
VKCFont KVTx_QNDCTypographyScheme::display1() const {
  return fontOf(kDisplay1);
}
VKCFont KVTx_QNDCTypographyScheme::display2() const {
  return fontOf(kDisplay2);
}
VKCFont KVTx_QNDCTypographyScheme::display3() const {
  return fontOf(kDisplay3);
}

VKCFont KVTx_QNDCTypographyScheme::preferredFontForTextStyle(
    const std::string& style, const platform::uikit::TraitCollection* traits,
    const DescriptorCustomization& customize) const {
  // Without descriptors the traits are ignored, and the style's font is returned at the size
  // fontOf gives it.
  if (typeScaleStyles_ == nullptr) return nonTypeScaleStyleFontForTextStyle(style, customize);
  KVTx_QNDCTypeScale201808::Descriptor chosen =
      TypeScaleDescriptor(*typeScaleStyles_, StyleNamed(style));
  if (customize) {
    // No answer from the customization keeps the chosen descriptor. A changed one is wrapped anew
    // with the old point size and metrics, so only the face or traits differ; the assignment
    // replaces the local handle, not the shared descriptor.
    if (auto changed = customize(chosen->fontDescriptor())) {
      chosen = KVTx_VKCScalableFontDescriptor::initWithFontDescriptor(*changed, chosen->pointSize(),
                                                                      chosen->fontMetrics());
    }
  }
  if (chosen->fontMetrics() == nullptr) return nullptr;
  // Scaling starts from the unscaled base font: headline 4 starts at 24 points, and the metrics
  // apply the factor for the category in the traits.
  return chosen->fontMetrics()->scaledFontForFont(QNDCBaseFontOfDescriptor(*chosen), traits);
}

VKCFont KVTx_QNDCTypographyScheme::nonTypeScaleStyleFontForTextStyle(
    const std::string& style, const DescriptorCustomization& customize) const {
  VKCFont font = fontOf(StyleNamed(style));
  if (font == nullptr || !customize) return font;
  std::optional<platform::coretext::FontDescriptor> changed = customize(font->fontDescriptor());
  if (!changed) return font;
  VKCFont made = Font::createWithDescriptor(*changed, font->size());
  // A font made from a descriptor starts without the brand curve, so it is copied over; otherwise
  // a bold body 2 could no longer grow from 14 points to 44 at the largest category.
  KVTx_vkc_setScalingCurve(made, KVTx_vkc_scalingCurve(font));
  return made;
}
