#pragma once

// A view that shows a text in one font and colour. With one line a text wider than the bounds
// is shortened with an ellipsis at its head, tail or middle as the line-break mode truncates
// (3, 4, 5), or cut at the bounds' width when it clips (2); with any other number of lines (0: as
// many as the text needs) it wraps between words at that width. The lines are centred vertically in
// the bounds, and glyphs that reach past the top or bottom show whole: like any view, a label cuts
// its drawing at its bounds only when it clips to them. An attributed text draws each run in its
// own font and colour (the label's where it has none), its lines broken at line feeds only and
// aligned by their first run's paragraph style.
//
// Thread safety: main thread only, like every view.

#include "platform/uikit/attributed_text.h"
#include "platform/uikit/string_drawing.h"
#include "platform/uikit/view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext

namespace platform::uikit {

class Color;

// A one-line text shortened to `width` with an ellipsis where the truncating line-break mode
// puts it (3 at the head, 4 at the tail, 5 in the middle), keeping as many whole characters as
// fit with it (none: the ellipsis alone); the text itself when it fits or the mode does not
// truncate (clipping, 2, and the wrapping modes cut at the edge instead).
std::string TruncatedLine(std::string_view text, const TextAttributes& attributes, double width,
                          int64_t mode);

class Label : public View {
 public:
  static std::shared_ptr<Label> initWithFrame(const Rect& frame);
  explicit Label(const Rect& frame);

  const std::string& text() const { return text_; }
  void setText(std::string text);
  // The system font at 17 points unless set.
  const std::shared_ptr<const coretext::Font>& font() const { return attributes_.font; }
  void setFont(std::shared_ptr<const coretext::Font> font);
  // Opaque black unless set.
  const std::shared_ptr<const Color>& textColor() const { return attributes_.foregroundColor; }
  void setTextColor(std::shared_ptr<const Color> color);
  // Left unless set.
  TextAlignment textAlignment() const { return attributes_.alignment; }
  void setTextAlignment(TextAlignment alignment);
  // 1 unless set.
  int numberOfLines() const { return number_of_lines_; }
  void setNumberOfLines(int lines);

  // Truncating tail (4) unless set; the value measurement reads from the attributed text.
  int64_t lineBreakMode() const { return line_break_mode_; }
  void setLineBreakMode(int64_t mode);
  // The text set with its runs; setting one also sets the plain text to its characters. Without
  // one, the plain text with the label's font, colour, alignment and line-break mode.
  AttributedText attributedText() const;
  void setAttributedText(AttributedText text);

  // The text's size with lines wrapped at the proposed width (unless there is one line; as
  // many lines as the text needs), rounded up to whole points; zero for no text. An attributed
  // text's lines break at its line feeds only, as it is drawn.
  Size sizeThatFits(Size size) override;
  void drawRect(const Rect& rect, coregraphics::BitmapContext& context) override;

 private:
  void drawAttributedText(const AttributedText& text, coregraphics::BitmapContext& context) const;

  std::string text_;
  TextAttributes attributes_;
  int number_of_lines_ = 1;
  int64_t line_break_mode_ = 4;
  // Cleared by setText.
  std::optional<AttributedText> attributed_text_;
};

}  // namespace platform::uikit
