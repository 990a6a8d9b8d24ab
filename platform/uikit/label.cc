#include "platform/uikit/label.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/font.h"
#include "platform/uikit/color.h"

#include <cmath>
#include <utility>

namespace platform::uikit {

namespace {
constexpr double kDefaultFontSize = 17;
// Taller than any text a label draws, so that its drawing is cut only at the sides.
constexpr double kUnboundedHeight = 1e6;
}  // namespace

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

Size Label::sizeThatFits(Size size) {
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
  if (number_of_lines_ != 1) attributes.wrapWidth = size.width;
  const double height = BoundingSizeOfText(text_, attributes).height;
  // Cut only sideways, at the width a one-line text does not wrap at.
  context.saveGState();
  context.clipToRoundedRect({{0, -kUnboundedHeight / 2}, {size.width, kUnboundedHeight}}, 0);
  DrawTextInRect(text_, attributes, {{0, (size.height - height) / 2}, {size.width, height}},
                 &context, false);
  context.restoreGState();
}

}  // namespace platform::uikit
