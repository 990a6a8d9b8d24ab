/*
 * Converts a tile's label style into a compact text style and compares, hashes and prints such
 * styles. The conversion scales the font's integer fields to floats and passes its flags through
 * the attribute mapping, so the flags stored in a text style are not the ones on the wire.
 */
#include "model/style/text_style.h"

#include "model/geometry/string_printf.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <bit>

namespace kvtcore::model {

bool TextStyle::operator==(const TextStyle& other) const {
  return color_ == other.color_ && outline_color_ == other.outline_color_ &&
         outline_width_ == other.outline_width_ && size_ == other.size_ &&
         leading_ratio_ == other.leading_ratio_ && tracking_ratio_ == other.tracking_ratio_ &&
         attributes_ == other.attributes_;
}

int32_t TextStyle::Hash() const {
  uint32_t h = 1;
  const uint32_t parts[] = {static_cast<uint32_t>(attributes_),
                            color_,
                            std::bit_cast<uint32_t>(leading_ratio_),
                            outline_color_,
                            std::bit_cast<uint32_t>(outline_width_),
                            size_,
                            std::bit_cast<uint32_t>(tracking_ratio_)};
  // Unsigned on purpose: the product soon exceeds 32 bits and wraps, which would be undefined for
  // a signed integer.
  for (uint32_t x : parts) h = 31 * h + x;
  return static_cast<int32_t>(h);
}

std::string TextStyle::StringValue() const {
  return utils::kvtutils::StringPrintf(
      "TextStyle %p: color:#%08X outlineColor:#%08X outlineWidth:%f, size:%d leading:%f "
      "tracking:%f attr:%X",
      static_cast<const void*>(this), color_, outline_color_, static_cast<double>(outline_width_),
      static_cast<int>(size_), static_cast<double>(leading_ratio_),
      static_cast<double>(tracking_ratio_), static_cast<unsigned>(attributes_));
}

int32_t AttributesMaskFromFontFlags(int32_t font_flags) {
  int32_t attributes = font_flags & 0x17;
  // 0x08 lies outside the mask and is moved: flags 9 become 0x01 | 0x20 = 0x21.
  if (font_flags & 0x08) attributes |= 0x20;
  return attributes;
}

TextStyle MakeTextStyleFromLabelStyle(const KVTx_LQVCLabelStyle& label_style) {
  const KVTx_LQVCFontStyle* font = label_style.font();
  // An absent percentage means 1.0, while one set to 0 gives 0.
  const float leading = font->hasTextLeadingPercent() ? font->textLeadingPercent() * 0.01f : 1.0f;
  // An outline of 20 eighths becomes 2.5, and a size of 300 wraps to 44.
  return TextStyle(label_style.textColor(), label_style.textOutlineColor(),
                   static_cast<float>(font->outlineWidth()) / 8.0f,
                   static_cast<uint8_t>(font->textSize()), leading,
                   font->textTrackingPermille() * 0.001f,
                   AttributesMaskFromFontFlags(font->textFlags()));
}

}  // namespace kvtcore::model
