#include "Vector/base/label_styler.h"

#include "mapview/accessibility/KVTAccessibilityMonitor.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/text_style.h"

namespace kvtcore::vector {
namespace {

const model::TextStyle* TextStyleOf(const KVTModelStyle* style) {
  return style != nullptr && style->hasTextStyle() ? &style->textStyle() : nullptr;
}

}  // namespace

float LabelStyler::DynamicTextScale(bool dynamic_text_enabled) {
  // Mode 1 keeps text as the style sets it.
  return KVTAccessibilityMonitor::sharedInstance().dynamicTextMultiplierWithMode(
      dynamic_text_enabled ? 0 : 1);
}

void LabelStyler::PreInitializeOnMainThread() {
  KVTAccessibilityMonitor::sharedInstance();
}

float LabelStyler::POILabelTextSize(const model::TextStyle* text_style, float scale,
                                    bool dynamic_text) {
  const float size = text_style != nullptr ? text_style->size() : 0.0f;
  return size * scale * DynamicTextScale(dynamic_text);
}

LabelFontType LabelStyler::POILabelFont(const model::TextStyle* text_style) {
  LabelFontType type = kLabelFontRegular;
  if (text_style == nullptr) return type;
  const int32_t attributes = text_style->attributes();
  if (attributes & 0x2) type = GetItalicLabelFontType(type);
  if (attributes & 0x1) type = GetBoldLabelFontType(type);
  if (attributes & 0x10) type = GetLightLabelFontType(type);
  if (attributes & 0x20) type = GetMediumLabelFontType(type);
  return type;
}

float LabelStyler::POILabelTextSize(const KVTModelStyle* style, float scale, bool dynamic_text) {
  return POILabelTextSize(TextStyleOf(style), scale, dynamic_text);
}

LabelFontType LabelStyler::POILabelFont(const KVTModelStyle* style) {
  return POILabelFont(TextStyleOf(style));
}

}  // namespace kvtcore::vector
