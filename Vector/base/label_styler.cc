/*
 * Derives label fonts, sizes and colours from a style, filling in defaults where it has no text
 * style. The style overloads first reduce the style to its text style, or null, and share the
 * rest. Sizes end with the accessibility multiplier; outline and pinned colours depend on
 * luminance.
 */
#include "Vector/base/label_styler.h"

#include "mapview/accessibility/KVTAccessibilityMonitor.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/text_style.h"

#include <algorithm>

namespace kvtcore::vector {
namespace {

// The result points into the style and must not outlive it.
const model::TextStyle* TextStyleOf(const KVTModelStyle* style) {
  return style != nullptr && style->hasTextStyle() ? &style->textStyle() : nullptr;
}

// 77 red + 151 green + 28 blue: 256 x the 0-255 luminance.
uint32_t Luminance(uint32_t argb) {
  return 77 * ((argb >> 16) & 0xFF) + 151 * ((argb >> 8) & 0xFF) + 28 * (argb & 0xFF);
}

// Since a weight is only applied to a regular-weight face, bold beats light and light beats medium
// when several bits are set: 0x11 gives bold. 0x3 goes from regular to italic to bold italic.
LabelFontType Stylize(const model::TextStyle* text_style, LabelFontType type) {
  if (text_style == nullptr) return type;
  const int32_t attributes = text_style->attributes();
  if (attributes & 0x2) type = GetItalicLabelFontType(type);
  if (attributes & 0x1) type = GetBoldLabelFontType(type);
  if (attributes & 0x10) type = GetLightLabelFontType(type);
  if (attributes & 0x20) type = GetMediumLabelFontType(type);
  return type;
}

}  // namespace

float LabelStyler::DynamicTextScale(bool dynamic_text_enabled) {
  // Mode 1 keeps text as the style sets it.
  return KVTAccessibilityMonitor::sharedInstance().dynamicTextMultiplierWithMode(
      dynamic_text_enabled ? 0 : 1);
}

void LabelStyler::PreInitializeOnMainThread() {
  // Creates the shared monitor here, before DynamicTextScale asks for it on other threads.
  KVTAccessibilityMonitor::sharedInstance();
}

float LabelStyler::POILabelTextSize(const model::TextStyle* text_style, float scale,
                                    bool dynamic_text) {
  const float size = text_style != nullptr ? text_style->size() : 0.0f;
  return size * scale * DynamicTextScale(dynamic_text);
}

LabelFontType LabelStyler::POILabelFont(const model::TextStyle* text_style) {
  return Stylize(text_style, kLabelFontRegular);
}

LabelFontType LabelStyler::StylizeFont(const KVTModelStyle* style, LabelFontType base) {
  return Stylize(TextStyleOf(style), base);
}

uint32_t LabelStyler::TextColor(const KVTModelStyle* style) {
  const model::TextStyle* text_style = TextStyleOf(style);
  // A fully transparent colour counts as not set.
  if (text_style == nullptr || (text_style->color() >> 24) == 0) return kDefaultTextColor;
  return text_style->color();
}

uint32_t LabelStyler::ComputeOutlineColor(uint32_t argb) {
  // 0xA0A140 / 2^24 is about 160 / 255: opaque text gets an outline of alpha 160.
  const uint32_t alpha = static_cast<uint32_t>((uint64_t{argb >> 24} * 0xA0A140) >> 24);
  // The shift passes 2 from luminance 192 of 255 upwards (192 x 256 = 3 x 16384): light text gets
  // a grey outline, darker text a white one.
  const uint32_t rgb = (Luminance(argb) >> 14) > 2 ? 0x808080 : 0xFFFFFF;
  return (alpha << 24) | rgb;
}

uint32_t LabelStyler::OutlineColor(const KVTModelStyle* style) {
  if (const model::TextStyle* text_style = TextStyleOf(style)) return text_style->outline_color();
  return ComputeOutlineColor(TextColor(style));
}

uint32_t LabelStyler::POILabelTextColor(const KVTModelStyle* style,
                                        const KVTModelStyle* secondary_style, bool pinned,
                                        bool is_ad) {
  const bool has_box = style != nullptr && style->hasTextBoxStyle();
  if (!pinned || is_ad || has_box) return TextColor(style);
  if (secondary_style != nullptr) return TextColor(secondary_style);
  // True from luminance 128 of 255. Both computed outlines, white and 0x808080, reach it, so only
  // a dark outline set by the style keeps the style's own text colour.
  return (Luminance(OutlineColor(style)) >> 15) != 0 ? kPinnedDarkTextColor : TextColor(style);
}

float LabelStyler::TextSizePx(const KVTModelStyle* style, float scale, float min, float max,
                              float factor, bool dynamic_text) {
  const model::TextStyle* text_style = TextStyleOf(style);
  float size = (text_style != nullptr ? text_style->size() : 0.0f) * scale;
  // The minimum is applied last and wins if the limits cross; a missing text style, size 0, is
  // raised to it as well. The limits apply before factor and dynamic scale, so the result may
  // exceed max: 40 capped to 30, times 1.5, is 45.
  size = std::max(std::min(size, max), min);
  return size * factor * DynamicTextScale(dynamic_text);
}

float LabelStyler::POILabelTextSize(const KVTModelStyle* style, float scale, bool dynamic_text) {
  return POILabelTextSize(TextStyleOf(style), scale, dynamic_text);
}

LabelFontType LabelStyler::POILabelFont(const KVTModelStyle* style) {
  return POILabelFont(TextStyleOf(style));
}

}  // namespace kvtcore::vector
