/*
 * Builds, recolours, scales and line-breaks attributed text, keeping no state but one shared
 * default font. Both line breakers walk the string by byte offset: they ask a typesetter for the
 * length of the next line, advance by it, and on the last permitted line ask again with the width
 * reduced by the ellipsis. Wrapping sets plain text in one font and yields strings; truncating
 * sets each run in its own font and yields attributed text. Both trim through the same helper
 * before the ellipsis goes on.
 */
#include "Vector/poi/KVTAttributedTextUtils.h"

#include "Vector/tiles_provider/KVTTextFitting.h"
#include "platform/coretext/font.h"
#include "platform/coretext/typesetter.h"

#include <cmath>

namespace {

namespace ct = platform::coretext;
namespace ui = platform::uikit;

constexpr std::string_view kEllipsis = "\u2026";
constexpr double kDefaultFontSize = 12;

// The comparison is false for NaN as well as for negatives, so both become 0; std::max(width, 0.0)
// would hand NaN back.
double UsableWidth(double width) {
  return width >= 0 ? width : 0;
}

bool IsWhitespaceOrNewline(char32_t c) {
  return KVTIsWhitespaceCharacter(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

// The byte length of `text` without the white space and line feeds it ends with.
size_t TrimmedLength(std::string_view text) {
  const ct::AttributedString trimmed = KVTStringByTrimmingTrailingCharactersInSet(
      ct::AttributedString(text, nullptr, std::nullopt), IsWhitespaceOrNewline);
  return trimmed.string().size();
}

const std::shared_ptr<const ct::Font>& DefaultFont() {
  static const std::shared_ptr<const ct::Font> font =
      ct::Font::createWithDescriptor(ct::FontDescriptor::systemFont(), kDefaultFontSize);
  return font;
}

// The text set in its runs' fonts and kerns.
ct::Typesetter TypesetterFor(const ui::AttributedText& text) {
  std::vector<ct::Typesetter::Run> runs;
  runs.reserve(text.runs().size());
  for (const ui::AttributedText::Run& run : text.runs()) {
    const ui::TextRunAttributes& a = run.attributes;
    std::optional<float> kern;
    if (a.kern) kern = static_cast<float>(*a.kern);
    // A run carries only its length, so its position follows from the runs before it; leaving one
    // out would shift the fonts of those after it.
    runs.push_back({run.length, a.font != nullptr ? a.font : DefaultFont(), kern});
  }
  return ct::Typesetter(text.string(), std::move(runs));
}

}  // namespace

void KVTSetTextColor(ui::AttributedText* text, std::shared_ptr<const ui::Color> color) {
  if (text == nullptr) return;
  // The lambda copies the colour pointer and must not move it: it may run once per run, and a
  // moved-from pointer would leave later runs uncoloured.
  text->editAttributes(0, text->length(),
                       [&](ui::TextRunAttributes& a) { a.foregroundColor = color; });
}

void KVTSetTextAlignment(ui::AttributedText* text, ui::TextAlignment alignment) {
  if (text == nullptr) return;
  ui::ParagraphStyle style;
  style.alignment = alignment;
  text->setParagraphStyle(style);
}

std::optional<ui::AttributedText> KVTCreateAttributedString(std::optional<std::string_view> text,
                                                            std::shared_ptr<const ui::Color> color,
                                                            std::shared_ptr<const ct::Font> font) {
  if (!text) return std::nullopt;
  ui::TextRunAttributes attributes;
  attributes.foregroundColor = std::move(color);
  attributes.font = std::move(font);
  return ui::AttributedText(std::string(*text), std::move(attributes));
}

ui::AttributedText KVTAttributedStringWithScale(const ui::AttributedText& text, double scale) {
  ui::AttributedText scaled = text;
  if (scale == 1 || text.empty()) return scaled;
  // Walks the runs of the original while changing the copy, so edits to the copy's runs cannot
  // disturb the loop. The offsets agree because the characters are the same.
  for (const ui::AttributedText::Run& run : text.runs()) {
    const std::shared_ptr<const ct::Font>& font = run.attributes.font;
    if (font == nullptr) continue;
    const double size = font->size() * scale;
    // Written as a negation so that NaN fails it too; 12 points at scale 1.5 gives 18, at scale 0
    // the run is skipped.
    if (!(size > 0) || !std::isfinite(size)) continue;
    std::shared_ptr<const ct::Font> resized = font->copyWithSize(size);
    if (resized == nullptr) continue;
    scaled.setFont(run.start, run.length, std::move(resized));
  }
  return scaled;
}

std::vector<std::string> KVTWrapStringToBounds(std::string_view text, size_t maxLines,
                                               std::shared_ptr<const ct::Font> font, bool ellipsize,
                                               double width) {
  std::vector<std::string> lines;
  if (maxLines == 0) return lines;
  width = UsableWidth(width);
  const ct::Typesetter typesetter(ct::AttributedString(text, font, std::nullopt));
  // The typesetter's copy: empty when the text was not valid UTF-8.
  const std::string& string = typesetter.string();
  size_t start = 0;
  while (lines.size() < maxLines) {
    const size_t length = typesetter.suggestLineBreak(start, width);
    // A length of 0 means nothing is left to set; without this exit the offset would stop
    // advancing while empty lines piled up.
    if (length == 0) break;
    const bool last = lines.size() + 1 == maxLines;
    if (last && ellipsize && start + length < string.size()) {
      const ct::Typesetter mark(ct::AttributedString(kEllipsis, font, std::nullopt));
      // A width of 50 and a mark 10 wide leave 40. The room can go negative, and then the
      // comparison below keeps no text and the line is the ellipsis alone.
      const double room = width - mark.widthOfRange(0, kEllipsis.size());
      // The break leaves white space and a line feed on the line without counting them; before
      // the ellipsis they would show and could push it past the width.
      const size_t fits = TrimmedLength(
          std::string_view(string).substr(start, typesetter.suggestLineBreak(start, room)));
      // The typesetter keeps one character even when it is too wide.
      const size_t kept = typesetter.widthOfRange(start, fits) <= room ? fits : 0;
      std::string line = string.substr(start, kept);
      line += kEllipsis;
      lines.push_back(std::move(line));
      break;
    }
    lines.push_back(string.substr(start, length));
    start += length;
  }
  return lines;
}

std::optional<ui::AttributedText>
KVTTruncateStringToWidthWithCustomEllipsis(const std::optional<ui::AttributedText>& text,
                                           const std::optional<ui::AttributedText>& ellipsis,
                                           size_t maxLines, double width) {
  if (!text || text->empty() || maxLines == 0) return text;
  // The negated test also turns NaN away, which the comparison with the ellipsis width below would
  // let through.
  if (!ellipsis || !(width >= 0)) return std::nullopt;
  const double ellipsisWidth = TypesetterFor(*ellipsis).widthOfRange(0, ellipsis->length());
  if (ellipsisWidth > width) return std::nullopt;

  const ct::Typesetter typesetter = TypesetterFor(*text);
  const std::string& string = typesetter.string();
  size_t start = 0;
  for (size_t line = 1; start < string.size(); ++line) {
    const size_t length = typesetter.suggestLineBreak(start, width);
    if (length == 0) break;
    if (line == maxLines && start + length < string.size()) {
      const size_t cut = start + typesetter.suggestLineBreak(start, width - ellipsisWidth);
      // Trims the whole kept prefix, not just the last line, so a blank last line is removed back
      // into the line before it.
      ui::AttributedText result =
          text->attributedSubstring(0, TrimmedLength(std::string_view(string).substr(0, cut)));
      result.append(*ellipsis);
      return result;
    }
    start += length;
  }
  // Every line fits: the lines put together are the text itself.
  return text;
}
