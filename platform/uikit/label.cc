#include "platform/uikit/label.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/font.h"
#include "platform/uikit/color.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::uikit {

namespace {
constexpr double kDefaultFontSize = 17;
// Taller than any text a label draws, so that its drawing is cut only at the sides.
constexpr double kUnboundedHeight = 1e6;

// One run's stretch of a line, in the run's font and colour (the label's where it has none).
struct Piece {
  std::string_view text;
  TextAttributes attributes;
  double width = 0;
};

struct TextLine {
  std::vector<Piece> pieces;
  double width = 0;
  double ascent = 0;
  double height = 0;
  TextAlignment alignment = TextAlignment::kLeft;
};

// The lines of an attributed text, broken at its line feeds only.
std::vector<TextLine> AttributedLines(const AttributedText& text, const TextAttributes& label) {
  std::vector<TextLine> lines;
  const std::string_view s(text.string());
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    TextLine& line = lines.emplace_back();
    const TextRunAttributes& first = text.attributesAtIndex(start);
    line.alignment = first.paragraphStyle ? first.paragraphStyle->alignment : label.alignment;
    const auto include = [&line](const coretext::Font& font) {
      line.ascent = std::max(line.ascent, font.ascent());
      // As attributed text measures without the font's leading.
      line.height = std::max(line.height, font.ascent() + font.descent());
    };
    for (const AttributedText::Run& run : text.runs()) {
      const size_t from = std::max(start, run.start);
      const size_t to = std::min(end, run.start + run.length);
      if (from >= to) continue;
      Piece piece{s.substr(from, to - from), label};
      if (run.attributes.font != nullptr) piece.attributes.font = run.attributes.font;
      if (run.attributes.foregroundColor != nullptr) {
        piece.attributes.foregroundColor = run.attributes.foregroundColor;
      }
      piece.width = BoundingSizeOfText(piece.text, piece.attributes).width;
      line.width += piece.width;
      if (piece.attributes.font != nullptr) include(*piece.attributes.font);
      line.pieces.push_back(std::move(piece));
    }
    // An empty line is as tall as the label's font.
    if (line.pieces.empty() && label.font != nullptr) include(*label.font);
    start = end + 1;
  }
  return lines;
}

// Where each character of UTF-8 text starts, and the text's end.
std::vector<size_t> CharacterStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string TruncatedLine(std::string_view text, const TextAttributes& attributes, double width,
                          int64_t mode) {
  if ((mode != 3 && mode != 4 && mode != 5) ||
      BoundingSizeOfText(text, attributes).width <= width) {
    return std::string(text);
  }
  static constexpr std::string_view kEllipsis = "\u2026";
  const std::vector<size_t> starts = CharacterStarts(text);
  const size_t count = starts.size() - 1;
  // The text keeping `kept` characters around the ellipsis.
  const auto cut = [&](size_t kept) {
    const size_t head = mode == 4 ? kept : mode == 3 ? 0 : (kept + 1) / 2;
    const size_t tail = kept - head;
    std::string s(text.substr(0, starts[head]));
    s += kEllipsis;
    s += text.substr(starts[count - tail]);
    return s;
  };
  // The most characters that fit: widths grow with the characters kept.
  size_t low = 0, high = count;
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    if (BoundingSizeOfText(cut(mid), attributes).width <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return cut(low);
}

std::shared_ptr<Label> Label::initWithFrame(const Rect& frame) {
  return std::make_shared<Label>(frame);
}

Label::Label(const Rect& frame) : View(frame) {
  attributes_.font = coretext::Font::createWithDescriptor(coretext::FontDescriptor::systemFont(),
                                                          kDefaultFontSize);
  attributes_.foregroundColor = Color::colorWithWhite(0, 1);
}

void Label::setText(std::string text) {
  text_ = std::move(text);
  attributed_text_.reset();
  setNeedsDisplay();
}

void Label::setFont(std::shared_ptr<const coretext::Font> font) {
  attributes_.font = std::move(font);
  setNeedsDisplay();
}

void Label::setTextColor(std::shared_ptr<const Color> color) {
  attributes_.foregroundColor = std::move(color);
  setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
  attributes_.alignment = alignment;
  setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
  number_of_lines_ = lines;
  setNeedsDisplay();
}

void Label::setLineBreakMode(int64_t mode) {
  line_break_mode_ = mode;
  setNeedsDisplay();
}

AttributedText Label::attributedText() const {
  if (attributed_text_) return *attributed_text_;
  TextRunAttributes attributes;
  attributes.font = attributes_.font;
  attributes.foregroundColor = attributes_.foregroundColor;
  ParagraphStyle style;
  style.alignment = attributes_.alignment;
  style.lineBreakMode = line_break_mode_;
  attributes.paragraphStyle = style;
  return AttributedText(text_, std::move(attributes));
}

void Label::setAttributedText(AttributedText text) {
  text_ = text.string();
  attributed_text_ = std::move(text);
  setNeedsDisplay();
}

void Label::drawAttributedText(const AttributedText& text,
                               coregraphics::BitmapContext& context) const {
  const Size size = bounds().size;
  const std::vector<TextLine> lines = AttributedLines(text, attributes_);
  double height = 0;
  for (const TextLine& line : lines) height += line.height;
  context.saveGState();
  context.clipToRoundedRect({{0, -kUnboundedHeight / 2}, {size.width, kUnboundedHeight}}, 0);
  double top = (size.height - height) / 2;
  for (const TextLine& line : lines) {
    double x = 0;
    if (line.alignment == TextAlignment::kCenter) x = (size.width - line.width) / 2;
    if (line.alignment == TextAlignment::kRight) x = size.width - line.width;
    const double baseline = top + line.ascent;
    for (const Piece& piece : line.pieces) {
      if (piece.attributes.font == nullptr) continue;
      // Each piece's first baseline one ascent of its own font below its rectangle's top.
      const double ascent = piece.attributes.font->ascent();
      DrawTextInRect(piece.text, piece.attributes,
                     {{x, baseline - ascent}, {piece.width, line.height}}, &context, false);
      x += piece.width;
    }
    top += line.height;
  }
  context.restoreGState();
}

Size Label::sizeThatFits(Size size) {
  if (attributed_text_) {
    // Lines at line feeds only and runs without a font in the label's, as it is drawn.
    AttributedText text = *attributed_text_;
    text.editAttributes(0, text.length(), [this](TextRunAttributes& a) {
      if (a.font == nullptr) a.font = attributes_.font;
    });
    const Size measured =
        BoundingRectOfAttributedText(text, {0, 0}, kStringDrawingUsesLineFragmentOrigin).size;
    return {std::ceil(measured.width), std::ceil(measured.height)};
  }
  TextAttributes attributes = attributes_;
  // A proposal that is not a positive finite width (an unbounded one) wraps nothing.
  if (number_of_lines_ != 1 && size.width > 0 && std::isfinite(size.width)) {
    attributes.wrapWidth = size.width;
  }
  const Size text = BoundingSizeOfText(text_, attributes);
  return {std::ceil(text.width), std::ceil(text.height)};
}

void Label::drawRect(const Rect&, coregraphics::BitmapContext& context) {
  TextAttributes attributes = attributes_;
  const Size size = bounds().size;
  if (attributed_text_) {
    drawAttributedText(*attributed_text_, context);
    return;
  }
  if (number_of_lines_ != 1) attributes.wrapWidth = size.width;
  // One line that does not fit shows where it was cut, as its line-break mode asks.
  const std::string text = number_of_lines_ == 1
                               ? TruncatedLine(text_, attributes, size.width, line_break_mode_)
                               : text_;
  const double height = BoundingSizeOfText(text, attributes).height;
  // Cut only sideways, at the width a one-line text does not wrap at.
  context.saveGState();
  context.clipToRoundedRect({{0, -kUnboundedHeight / 2}, {size.width, kUnboundedHeight}}, 0);
  DrawTextInRect(text, attributes, {{0, (size.height - height) / 2}, {size.width, height}},
                 &context, false);
  context.restoreGState();
}

}  // namespace platform::uikit
