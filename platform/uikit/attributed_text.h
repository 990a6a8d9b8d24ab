#pragma once

// Text with runs of attributes, as the interface kit's labels and text measurement take it:
// each run may carry a font, a foreground colour, a kern, a link, an attachment (an image shown
// in place of the attachment character, U+FFFC) and a paragraph style (alignment, line-break
// mode, line spacing, minimum line height).
//
// Offsets and lengths count bytes of the UTF-8 text. The runs cover the text in order without
// gaps; neighbouring runs never carry equal attributes (an edit merges them again), so a run is
// the longest range over which every attribute stays the same. Attribute values compare by
// value, except fonts, colours and attachments, which compare by object.
//
// Measurement lays the text out as the kit draws it: lines end at line feeds; a paragraph's
// line-break mode (from the paragraph style at its first byte, else word wrapping) decides
// whether it wraps at the constraint width (0 word wrapping, a word wider than the width
// breaking between characters; 1 character wrapping; any mode above 5 wraps like 0) or stays on
// one line cut at that width (2-5: clipping and the three truncations). A line is as tall as its
// tallest font (ascent + descent, plus the leading with kUsesFontLeading) or attachment, and at
// least its paragraph's minimum line height; lines are their paragraph's line spacing apart.
// A run without a font measures with the system font at 12 points.
//
// Thread safety: a value type; one thread at a time per object.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/string_drawing.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext

namespace platform::uikit {

class Color;
class Image;

// Every line-break strategy bit set: the platform's standard strategy.
inline constexpr uint64_t kLineBreakStrategyStandard = 0xFFFF;

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::kLeft;
  // 0 word wrapping, 1 character wrapping, 2 clipping, 3-5 truncating head, tail, middle.
  int64_t lineBreakMode = 0;
  uint64_t lineBreakStrategy = 0;
  // Points between one line's bottom and the next line's top.
  double lineSpacing = 0;
  double minimumLineHeight = 0;

  // The style a paragraph has when no style is set.
  static const ParagraphStyle& defaultParagraphStyle();
  friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// An image placed in the text; `bounds` is in points relative to the baseline, y up.
struct TextAttachment {
  std::shared_ptr<const Image> image;
  coregraphics::Rect bounds{};
};

inline constexpr char kAttachmentCharacter[] = "\xEF\xBF\xBC";  // U+FFFC

struct TextRunAttributes {
  std::shared_ptr<const coretext::Font> font;
  std::shared_ptr<const Color> foregroundColor;
  std::optional<double> kern;
  std::optional<std::string> link;
  std::shared_ptr<const TextAttachment> attachment;
  std::optional<ParagraphStyle> paragraphStyle;

  friend bool operator==(const TextRunAttributes&, const TextRunAttributes&) = default;
};

class AttributedText {
 public:
  struct Run {
    size_t start = 0;
    size_t length = 0;
    TextRunAttributes attributes;
  };

  AttributedText() = default;
  explicit AttributedText(std::string text, TextRunAttributes attributes = {});
  // The attachment character carrying the attachment.
  static AttributedText
  attributedTextWithAttachment(std::shared_ptr<const TextAttachment> attachment);

  const std::string& string() const { return text_; }
  size_t length() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // Empty for empty text.
  const std::vector<Run>& runs() const { return runs_; }
  // The attributes of the byte at `index`; none past the end.
  const TextRunAttributes& attributesAtIndex(size_t index) const;

  // The bytes [start, start + length) (cut to the text) with their attributes.
  AttributedText attributedSubstring(size_t start, size_t length) const;
  void append(const AttributedText& other);
  // Edits the attributes of every byte of the range (cut to the text); runs split at the
  // range's ends and merge again where neighbours become equal.
  void editAttributes(size_t start, size_t length,
                      const std::function<void(TextRunAttributes&)>& edit);
  // Over the whole text.
  void setParagraphStyle(std::optional<ParagraphStyle> style);
  void setFont(size_t start, size_t length, std::shared_ptr<const coretext::Font> font);
  void setLink(size_t start, size_t length, std::optional<std::string> link);

 private:
  void Merge();

  std::string text_;
  std::vector<Run> runs_;
};

enum StringDrawingOptions : unsigned {
  // Lays the text out in wrapped lines from the rectangle's top; without it no line wraps or is
  // cut and the rectangle sits on the first baseline (its y is minus the first line's ascent).
  kStringDrawingUsesLineFragmentOrigin = 1,
  kStringDrawingUsesFontLeading = 2,
};

// The rectangle the laid-out text covers, not rounded: the widest line (at most the width of
// `size` unless one character alone is wider) and the lines' summed height, which `size` does
// not limit. Zero for empty text.
coregraphics::Rect BoundingRectOfAttributedText(const AttributedText& text, coregraphics::Size size,
                                                unsigned options);

}  // namespace platform::uikit
