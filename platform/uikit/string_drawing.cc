/*
 * Lays text out into lines and either measures or draws them. Both entry points go through
 * SetLines, which splits at line feeds and hands pieces to WrapParagraph when a wrap width is set,
 * so measured and drawn text break at the same places. An empty list of lines means there is
 * nothing to do, and it also covers a null font, which is why both callers test it before they
 * dereference the font.
 */
#include "platform/uikit/string_drawing.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/attributed_string.h"
#include "platform/coretext/font.h"
#include "platform/coretext/glyph_drawing.h"
#include "platform/coretext/line.h"
#include "platform/coretext/typesetter.h"
#include "platform/uikit/color.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::uikit {
namespace {

std::shared_ptr<const coretext::Line> SetLine(std::string_view text,
                                              const std::shared_ptr<const coretext::Font>& font) {
  return coretext::Line::createWithAttributedString(
      coretext::AttributedString(text, font, std::nullopt));
}

// Appends the lines of one paragraph (no line feeds in it) wrapped at `width`, each without the
// white space it ends in, which takes no room at a line's end.
void WrapParagraph(std::string_view paragraph, const std::shared_ptr<const coretext::Font>& font,
                   double width, std::vector<std::shared_ptr<const coretext::Line>>* lines) {
  const coretext::Typesetter typesetter(coretext::AttributedString(paragraph, font, std::nullopt));
  const std::string& text = typesetter.string();
  for (size_t start = 0; start < text.size();) {
    // The length includes the white space at the break, and start moves past all of it, while only
    // the ink part is set. For "ab  cd" broken after the spaces, length is 4 and ink 2, and the
    // next line starts at "cd". The loop needs a length of at least one to advance.
    const size_t length = typesetter.suggestLineBreak(start, width);
    size_t ink = length;
    while (ink > 0 && (text[start + ink - 1] == ' ' || text[start + ink - 1] == '\t')) --ink;
    lines->push_back(SetLine(std::string_view(text).substr(start, ink), font));
    start += length;
  }
  // Text that is not UTF-8 sets as one empty line, as it does unwrapped.
  if (text.empty()) lines->push_back(SetLine(paragraph, font));
}

std::vector<std::shared_ptr<const coretext::Line>> SetLines(std::string_view text,
                                                            const TextAttributes& attributes) {
  std::vector<std::shared_ptr<const coretext::Line>> lines;
  if (text.empty() || attributes.font == nullptr) return lines;
  size_t start = 0;
  while (true) {
    // A line feed always opens another line, so "a\n" gives two lines, the second empty. Empty
    // pieces skip wrapping but are still set, which keeps blank lines in the height.
    const size_t end = text.find('\n', start);
    const std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (attributes.wrapWidth > 0 && !piece.empty()) {
      WrapParagraph(piece, attributes.font, attributes.wrapWidth, &lines);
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
                    coregraphics::Rect rect, coregraphics::BitmapContext* context,
                    bool clipsToRect) {
  const auto lines = SetLines(text, attributes);
  if (lines.empty() || context == nullptr) return;
  coretext::GlyphDrawingStyle fill;
  fill.color = attributes.foregroundColor != nullptr ? attributes.foregroundColor->CGColor()
                                                     : Color::colorWithWhite(0, 1)->CGColor();
  const coretext::Font& font = *attributes.font;
  std::vector<coretext::GlyphDrawingStyle> styles;
  // Written as a negation so that a NaN width still fills; the finite test below then leaves out
  // its stroke.
  if (!(attributes.strokeWidth > 0)) styles.push_back(fill);
  if (attributes.strokeWidth != 0 && std::isfinite(attributes.strokeWidth)) {
    coretext::GlyphDrawingStyle stroke = fill;
    if (attributes.strokeColor != nullptr) stroke.color = attributes.strokeColor->CGColor();
    stroke.mode = coretext::TextDrawingMode::kStroke;
    stroke.line_width = std::fabs(attributes.strokeWidth) * font.size() / 100;
    styles.push_back(stroke);
  }
  context->saveGState();
  if (clipsToRect) context->clipToRoundedRect(rect, 0);
  double baseline = rect.origin.y + font.ascent();
  for (const auto& line : lines) {
    const double width = line->typographicBounds().width;
    double x = rect.origin.x;
    // For a 40 wide line in a 100 wide rectangle, centring adds 30 and right alignment 60. A line
    // wider than the rectangle gets a negative shift, so it overhangs on both sides when centred
    // and on the left when right-aligned.
    if (attributes.alignment == TextAlignment::kCenter) x += (rect.size.width - width) / 2;
    if (attributes.alignment == TextAlignment::kRight) x += rect.size.width - width;
    // Glyph space runs up: turn user space over about the baseline so the glyphs stand upright
    // in a space whose y runs down.
    context->saveGState();
    // The move has to come before the flip; after it, the baseline offset would be applied
    // upwards.
    context->translateCTM(x, baseline);
    context->scaleCTM(1, -1);
    // Styles form the outer loop so that the whole line is filled before any of it is stroked;
    // otherwise a later run's fill could cover an earlier run's outline.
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
