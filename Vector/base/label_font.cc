/*
 * Turns a label font type into a system font descriptor and then a font, and moves a type to its
 * italic or weighted variant. The variant functions only map numbers and can be chained; a
 * descriptor is built only when a font is asked for.
 */
#include "Vector/base/label_font.h"

#include "platform/coretext/font.h"

#include <optional>

namespace kvtcore::vector {
namespace {

using platform::coretext::FontDescriptor;
using platform::coretext::FontWeight;

// Types can come from tile data, so a value outside the enumerators is possible; it matches no
// case and ends in nullopt. Leaving out a default lets compilers warn when a new enumerator has no
// case.
std::optional<FontDescriptor> DescriptorForLabelFont(LabelFontType type) {
  switch (type) {
  case kLabelFontRegular:
    return FontDescriptor::systemFont();
  case kLabelFontItalic:
    return FontDescriptor::systemFont().withItalicTrait();
  case kLabelFontLight:
    return FontDescriptor::systemFont(FontWeight::kLight);
  case kLabelFontMedium:
    return FontDescriptor::systemFont(FontWeight::kMedium);
  case kLabelFontBold:
    return FontDescriptor::systemFont(FontWeight::kBold);
  case kLabelFontLightItalic:
    return FontDescriptor::systemFont(FontWeight::kLight).withItalicTrait();
  case kLabelFontMediumItalic:
    return FontDescriptor::systemFont(FontWeight::kMedium).withItalicTrait();
  case kLabelFontBoldItalic:
    return FontDescriptor::systemFont(FontWeight::kBold).withItalicTrait();
  }
  return std::nullopt;
}

}  // namespace

// Keeps the weight, so italic and weight can be applied in either order: regular, italic, bold
// italic or regular, bold, bold italic.
LabelFontType GetItalicLabelFontType(LabelFontType type) {
  switch (type) {
  case kLabelFontRegular:
    return kLabelFontItalic;
  case kLabelFontLight:
    return kLabelFontLightItalic;
  case kLabelFontMedium:
    return kLabelFontMediumItalic;
  case kLabelFontBold:
    return kLabelFontBoldItalic;
  default:
    return type;
  }
}

// Only the two regular-weight faces change, so the first weight applied wins: light stays light
// here.
LabelFontType GetBoldLabelFontType(LabelFontType type) {
  if (type == kLabelFontRegular) return kLabelFontBold;
  if (type == kLabelFontItalic) return kLabelFontBoldItalic;
  return type;
}

LabelFontType GetLightLabelFontType(LabelFontType type) {
  if (type == kLabelFontRegular) return kLabelFontLight;
  if (type == kLabelFontItalic) return kLabelFontLightItalic;
  return type;
}

LabelFontType GetMediumLabelFontType(LabelFontType type) {
  if (type == kLabelFontRegular) return kLabelFontMedium;
  if (type == kLabelFontItalic) return kLabelFontMediumItalic;
  return type;
}

std::shared_ptr<const platform::coretext::Font> CreateCTFontForLabelFont(LabelFontType type,
                                                                         float size) {
  const std::optional<FontDescriptor> descriptor = DescriptorForLabelFont(type);
  // An unknown type gives null, so callers must check before using the font.
  if (!descriptor) return nullptr;
  return platform::coretext::Font::createWithDescriptor(*descriptor, static_cast<double>(size));
}

std::shared_ptr<const platform::coretext::Font> GetUIFontForLabelFont(LabelFontType type,
                                                                      float size) {
  return CreateCTFontForLabelFont(type, size);
}

void KVTPreloadMapLabelFonts() {}

}  // namespace kvtcore::vector
