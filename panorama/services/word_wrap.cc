/*
 * Breaks text into lines by repeatedly asking one typesetter how much fits from a running offset,
 * which each line moves on to where it ended. All offsets count bytes of the typesetter's own
 * string.
 */
#include "panorama/services/word_wrap.h"

#include "platform/coretext/attributed_string.h"
#include "platform/coretext/font.h"
#include "platform/coretext/typesetter.h"

namespace {

constexpr std::string_view kEllipsis = "\u2026";
// The size text without a font is measured at.
constexpr double kDefaultFontSize = 12;

}  // namespace

std::vector<std::string> IVWrapStringToBounds(std::string_view text, size_t maxLines,
                                              std::shared_ptr<const platform::coretext::Font> font,
                                              bool ellipsize, double width) {
  namespace ct = platform::coretext;
  if (font == nullptr) {
    font = ct::Font::createWithDescriptor(ct::FontDescriptor::systemFont(), kDefaultFontSize);
  }
  const ct::Typesetter typesetter(ct::AttributedString(text, font, std::nullopt));
  const std::string& all = typesetter.string();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < maxLines; ++i) {
    const size_t length = typesetter.suggestLineBreak(start, width);
    // No progress is possible, as with empty text; going on would add empty lines up to maxLines.
    if (length == 0) break;
    const size_t end = start + length;
    if (i + 1 == maxLines && ellipsize && end < all.size()) {
      const ct::Typesetter ellipsis(ct::AttributedString(kEllipsis, font, std::nullopt));
      // The ellipsis is three bytes in UTF-8, so the range covers the whole character.
      const double ellipsis_width = ellipsis.widthOfRange(0, kEllipsis.size());
      // Breaks the same line again in the space left: with width 100 and an ellipsis of 10, the
      // text gets 90.
      const size_t kept = typesetter.suggestLineBreak(start, width - ellipsis_width);
      lines.push_back(all.substr(start, kept) + std::string(kEllipsis));
    } else {
      lines.push_back(all.substr(start, length));
    }
    if (end >= all.size()) break;
    start = end;
  }
  return lines;
}
