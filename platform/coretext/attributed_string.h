#pragma once

// Text with the attributes a line is set with: one font and an optional kern (extra advance in
// points added to every glyph) over the whole text.
//
// The text is UTF-8. Text that is not valid UTF-8 makes no string, so it is kept as the empty
// text and sets a line without glyphs.
//
// Thread safety: immutable; safe to share between threads.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::coretext {

class Font;

class AttributedString {
 public:
  AttributedString(std::string_view text, std::shared_ptr<const Font> font,
                   std::optional<float> kern);

  const std::string& string() const { return text_; }
  // In UTF-16 code units, as the platform counts text.
  size_t length() const { return length_; }
  const std::shared_ptr<const Font>& font() const { return font_; }
  const std::optional<float>& kern() const { return kern_; }
  // Both attributes present count as two, the font alone as one.
  size_t attributeCount() const { return (font_ != nullptr ? 1 : 0) + (kern_ ? 1 : 0); }

  // Equal text and equal attributes: fonts of one face and size, kerns of one value.
  friend bool operator==(const AttributedString& a, const AttributedString& b);

 private:
  std::string text_;
  size_t length_ = 0;
  std::shared_ptr<const Font> font_;
  std::optional<float> kern_;
};

// The code points of valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF);
// false for anything else.
bool DecodeUTF8(std::string_view text, std::u32string* out);

}  // namespace platform::coretext
