/*
 * Checks and decodes UTF-8, and builds attributed text on top of it. The constructor runs the
 * decoder first and stores the text with its UTF-16 length only when every byte passes, so text
 * and length agree. Equality compares the text and attributes, not the length, which follows from
 * the text.
 */
#include "platform/coretext/attributed_string.h"

#include "platform/coretext/font.h"

namespace platform::coretext {

bool DecodeUTF8(std::string_view text, std::u32string* out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra;
    char32_t c;
    if (lead < 0x80) {
      extra = 0, c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end is refused before the loop could read past it: E2 82 leaves 2
    // bytes, and 2 <= 2.
    if (text.size() - i <= static_cast<size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point.
    if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
      return false;
    }
    out->push_back(c);
    i += extra + 1;
  }
  return true;
}

AttributedString::AttributedString(std::string_view text, std::shared_ptr<const Font> font,
                                   std::optional<float> kern)
    : font_(std::move(font)), kern_(kern) {
  std::u32string code_points;
  if (!DecodeUTF8(text, &code_points)) return;
  text_ = std::string(text);
  // Code points from U+10000 take a surrogate pair, so "a" plus U+1F600 has length 3.
  for (char32_t c : code_points) length_ += c >= 0x10000 ? 2 : 1;
}

bool operator==(const AttributedString& a, const AttributedString& b) {
  if (a.text_ != b.text_ || a.kern_ != b.kern_) return false;
  if (a.font_ == b.font_) return true;
  return a.font_ != nullptr && b.font_ != nullptr &&
         a.font_->postScriptName() == b.font_->postScriptName() &&
         a.font_->path() == b.font_->path() && a.font_->size() == b.font_->size();
}

}  // namespace platform::coretext
