/*
 * Builds typography schemes from one table that pairs each font setter with a size, a weight and a
 * text style. A first pass makes plain system fonts, which is all the fixed defaults need. For the
 * scalable defaults a second pass runs each of those fonts through its style's scaler and stores
 * the result over the plain one. Copying starts from a scalable scheme and overwrites its fonts
 * and flag with those of the source.
 */
#include "ui/design/typography_scheme.h"

#include "platform/coretext/font.h"

#include <iterator>

using platform::coretext::kFontWeightLight;
using platform::coretext::kFontWeightMedium;
using platform::coretext::kFontWeightRegular;

std::shared_ptr<KVTx_VKCTypographyScheme> KVTx_VKCTypographyScheme::init() {
  return initWithDefaults(VKCTypographySchemeDefaultsScalable);
}

std::shared_ptr<KVTx_VKCTypographyScheme>
KVTx_VKCTypographyScheme::initWithDefaults(int64_t defaults) {
  auto scheme = std::make_shared<KVTx_VKCTypographyScheme>();
  // An unknown value returns before any setter runs, so callers must be ready for null fonts from
  // such a scheme.
  if (defaults != VKCTypographySchemeDefaultsFixed &&
      defaults != VKCTypographySchemeDefaultsScalable) {
    return scheme;
  }
  // Both passes walk this table by index, so a row's setter, size, weight and style must stay
  // together. Headline 1, for example, is set to a light 96 pt font first, and under the scalable
  // defaults is then set again from that same font.
  const struct {
    void (KVTx_VKCTypographyScheme::*set)(VKCFont);
    double size;
    double weight;
    const char* style;
  } kDefaults[] = {
      {&KVTx_VKCTypographyScheme::setHeadline1, 96, kFontWeightLight, VKCTextStyleHeadline1},
      {&KVTx_VKCTypographyScheme::setHeadline2, 60, kFontWeightLight, VKCTextStyleHeadline2},
      {&KVTx_VKCTypographyScheme::setHeadline3, 48, kFontWeightRegular, VKCTextStyleHeadline3},
      {&KVTx_VKCTypographyScheme::setHeadline4, 34, kFontWeightRegular, VKCTextStyleHeadline4},
      {&KVTx_VKCTypographyScheme::setHeadline5, 24, kFontWeightRegular, VKCTextStyleHeadline5},
      {&KVTx_VKCTypographyScheme::setHeadline6, 20, kFontWeightMedium, VKCTextStyleHeadline6},
      {&KVTx_VKCTypographyScheme::setSubtitle1, 16, kFontWeightRegular, VKCTextStyleSubtitle1},
      {&KVTx_VKCTypographyScheme::setSubtitle2, 14, kFontWeightRegular, VKCTextStyleSubtitle2},
      {&KVTx_VKCTypographyScheme::setBody1, 16, kFontWeightRegular, VKCTextStyleBody1},
      {&KVTx_VKCTypographyScheme::setBody2, 14, kFontWeightRegular, VKCTextStyleBody2},
      {&KVTx_VKCTypographyScheme::setCaption, 12, kFontWeightRegular, VKCTextStyleCaption},
      {&KVTx_VKCTypographyScheme::setButton, 14, kFontWeightMedium, VKCTextStyleButton},
      {&KVTx_VKCTypographyScheme::setOverline, 12, kFontWeightMedium, VKCTextStyleOverline},
  };
  // Keeps the plain fonts for the second pass, which scales them without reading them back from
  // the scheme.
  VKCFont fonts[std::size(kDefaults)];
  for (size_t i = 0; i < std::size(kDefaults); ++i) {
    fonts[i] = VKCSystemFontOfSize(kDefaults[i].size, kDefaults[i].weight);
    (scheme.get()->*kDefaults[i].set)(fonts[i]);
  }
  if (defaults == VKCTypographySchemeDefaultsScalable) {
    // Each font takes its style's curve, then the curve's size at the default category.
    for (size_t i = 0; i < std::size(kDefaults); ++i) {
      VKCFont scaled = KVTx_VKCFontScaler::initForVektoTextStyle(std::string(kDefaults[i].style))
                           ->scaledFontWithFont(fonts[i]);
      (scheme.get()->*kDefaults[i].set)(KVTx_vkc_scaledFontAtDefaultSize(scaled));
    }
  }
  return scheme;
}

// Every font that init() fills must be set again here. One left out would silently carry the
// scalable default instead of the source's font.
std::shared_ptr<KVTx_VKCTypographyScheme> KVTx_VKCTypographyScheme::copy() const {
  auto copy = init();
  copy->setHeadline1(headline1_);
  copy->setHeadline2(headline2_);
  copy->setHeadline3(headline3_);
  copy->setHeadline4(headline4_);
  copy->setHeadline5(headline5_);
  copy->setHeadline6(headline6_);
  copy->setSubtitle1(subtitle1_);
  copy->setSubtitle2(subtitle2_);
  copy->setBody1(body1_);
  copy->setBody2(body2_);
  copy->setCaption(caption_);
  copy->setButton(button_);
  copy->setOverline(overline_);
  copy->setUseCurrentContentSizeCategoryWhenApplied(useCurrent_);
  return copy;
}
