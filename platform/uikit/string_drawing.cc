#include "platform/uikit/string_drawing.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/attributed_string.h"
#include "platform/coretext/font.h"
#include "platform/coretext/glyph_drawing.h"
#include "platform/coretext/line.h"
#include "platform/uikit/color.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace platform::uikit {
namespace {

std::shared_ptr<const coretext::Line> SetLine(std::string_view text,
                                              const std::shared_ptr<const coretext::Font>& font) {
  return coretext::Line::createWithAttributedString(
      coretext::AttributedString(text, font, std::nullopt));
}

double Advance(std::string_view text, const std::shared_ptr<const coretext::Font>& font) {
  return text.empty() ? 0 : SetLine(text, font)->typographicBounds().width;
}

// The byte length of the UTF-8 sequence that starts with `lead`; a stray byte counts alone.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Appends the lines of one paragraph (no line feeds in it) wrapped at `width`.
void WrapParagraph(std::string_view paragraph, const std::shared_ptr<const coretext::Font>& font,
                   double width, std::vector<std::string>* lines) {
  const double space = Advance(" ", font);
  std::string line;
  double lineWidth = 0;
  bool lineOpen = false;
  auto finishLine = [&] {
    lines->push_back(std::move(line));
    line.clear();
    lineWidth = 0;
    lineOpen = false;
  };
  size_t start = 0;
  while (start <= paragraph.size()) {
    size_t end = paragraph.find(' ', start);
    if (end == std::string_view::npos) end = paragraph.size();
    const std::string_view word = paragraph.substr(start, end - start);
    const double wordWidth = Advance(word, font);
    if (lineOpen && lineWidth + space + wordWidth <= width) {
      line.push_back(' ');
      line.append(word);
      lineWidth += space + wordWidth;
    } else {
      if (lineOpen) finishLine();
      if (wordWidth <= width) {
        line.assign(word);
        lineWidth = wordWidth;
        lineOpen = true;
      } else {
        // Too wide alone: break between characters, at least one character per line.
        for (size_t i = 0; i < word.size();) {
          const size_t length = std::min(SequenceLength(word[i]), word.size() - i);
          const std::string_view character = word.substr(i, length);
          const double characterWidth = Advance(character, font);
          if (lineOpen && lineWidth + characterWidth > width) finishLine();
          line.append(character);
          lineWidth += characterWidth;
          lineOpen = true;
          i += length;
        }
      }
    }
    start = end + 1;
  }
  if (lineOpen) finishLine();
}

std::vector<std::shared_ptr<const coretext::Line>> SetLines(std::string_view text,
                                                            const TextAttributes& attributes) {
  std::vector<std::shared_ptr<const coretext::Line>> lines;
  if (text.empty() || attributes.font == nullptr) return lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (attributes.wrapWidth > 0 && !piece.empty()) {
      std::vector<std::string> wrapped;
      WrapParagraph(piece, attributes.font, attributes.wrapWidth, &wrapped);
      for (const std::string& line : wrapped) lines.push_back(SetLine(line, attributes.font));
    } else {
      lines.push_back(SetLine(piece, attributes.font));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

double LineHeight(const coretext::Font& font) {
  return font.ascent() + font.descent() + font.leading();
}

}  // namespace

coregraphics::Size BoundingSizeOfText(std::string_view text, const TextAttributes& attributes) {
  const auto lines = SetLines(text, attributes);
  if (lines.empty()) return coregraphics::kSizeZero;
  double width = 0;
  for (const auto& line : lines) width = std::max(width, line->typographicBounds().width);
  return {width, LineHeight(*attributes.font) * static_cast<double>(lines.size())};
}

void DrawTextInRect(std::string_view text, const TextAttributes& attributes,
                    coregraphics::Rect rect, coregraphics::BitmapContext* context) {
  const auto lines = SetLines(text, attributes);
  if (lines.empty() || context == nullptr) return;
  coretext::GlyphDrawingStyle fill;
  fill.color = attributes.foregroundColor != nullptr ? attributes.foregroundColor->CGColor()
                                                     : Color::colorWithWhite(0, 1)->CGColor();
  const coretext::Font& font = *attributes.font;
  std::vector<coretext::GlyphDrawingStyle> styles;
  if (!(attributes.strokeWidth > 0)) styles.push_back(fill);
  if (attributes.strokeWidth != 0 && std::isfinite(attributes.strokeWidth)) {
    coretext::GlyphDrawingStyle stroke = fill;
    if (attributes.strokeColor != nullptr) stroke.color = attributes.strokeColor->CGColor();
    stroke.mode = coretext::TextDrawingMode::kStroke;
    stroke.line_width = std::fabs(attributes.strokeWidth) * font.size() / 100;
    styles.push_back(stroke);
  }
  context->saveGState();
  context->clipToRoundedRect(rect, 0);
  double baseline = rect.origin.y + font.ascent();
  for (const auto& line : lines) {
    const double width = line->typographicBounds().width;
    double x = rect.origin.x;
    if (attributes.alignment == TextAlignment::kCenter) x += (rect.size.width - width) / 2;
    if (attributes.alignment == TextAlignment::kRight) x += rect.size.width - width;
    // Glyph space runs up: turn user space over about the baseline so the glyphs stand upright
    // in a space whose y runs down.
    context->saveGState();
    context->translateCTM(x, baseline);
    context->scaleCTM(1, -1);
    for (const coretext::GlyphDrawingStyle& style : styles) {
      for (const coretext::GlyphRun& run : line->glyphRuns()) {
        coretext::DrawGlyphs(*run.font(), run.glyphs().data(), run.positions().data(),
                             run.glyphCount(), style, context);
      }
    }
    context->restoreGState();
    baseline += LineHeight(font);
  }
  context->restoreGState();
}

}  // namespace platform::uikit
