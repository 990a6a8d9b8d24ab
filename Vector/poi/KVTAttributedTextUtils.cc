#include "Vector/poi/KVTAttributedTextUtils.h"

#include "Vector/tiles_provider/KVTTextFitting.h"
#include "platform/coretext/font.h"
#include "platform/coretext/typesetter.h"

#include <cmath>

namespace {

constexpr std::string_view kEllipsis = "\u2026";

double UsableWidth(double width) {
  return width >= 0 ? width : 0;
}

bool IsWhitespaceOrNewline(char32_t c) {
  return KVTIsWhitespaceCharacter(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

}  // namespace

std::optional<platform::coretext::AttributedString>
KVTCreateAttributedString(std::optional<std::string_view> text,
                          std::shared_ptr<const platform::coretext::Font> font) {
  if (!text) return std::nullopt;
  return platform::coretext::AttributedString(*text, std::move(font), std::nullopt);
}

platform::coretext::AttributedString
KVTAttributedStringWithScale(const platform::coretext::AttributedString& text, double scale) {
  if (scale == 1 || text.string().empty() || text.font() == nullptr) return text;
  const double size = text.font()->size() * scale;
  if (!(size > 0) || !std::isfinite(size)) return text;
  auto scaled = text.font()->copyWithSize(size);
  if (scaled == nullptr) return text;
  return platform::coretext::AttributedString(text.string(), std::move(scaled), text.kern());
}

std::vector<std::string> KVTWrapStringToBounds(std::string_view text, size_t maxLines,
                                               std::shared_ptr<const platform::coretext::Font> font,
                                               bool ellipsize, double width) {
  std::vector<std::string> lines;
  if (maxLines == 0) return lines;
  width = UsableWidth(width);
  const platform::coretext::Typesetter typesetter(
      platform::coretext::AttributedString(text, font, std::nullopt));
  // The typesetter's copy: empty when the text was not valid UTF-8.
  const std::string& string = typesetter.attributedString().string();
  size_t start = 0;
  while (lines.size() < maxLines) {
    const size_t length = typesetter.suggestLineBreak(start, width);
    if (length == 0) break;
    const bool last = lines.size() + 1 == maxLines;
    if (last && ellipsize && start + length < string.size()) {
      const platform::coretext::Typesetter mark(
          platform::coretext::AttributedString(kEllipsis, font, std::nullopt));
      const double room = width - mark.widthOfRange(0, kEllipsis.size());
      const size_t fits = typesetter.suggestLineBreak(start, room);
      std::string line = string.substr(start, fits);
      line += kEllipsis;
      lines.push_back(std::move(line));
      break;
    }
    lines.push_back(string.substr(start, length));
    start += length;
  }
  return lines;
}

std::optional<platform::coretext::AttributedString> KVTTruncateStringToWidthWithCustomEllipsis(
    const std::optional<platform::coretext::AttributedString>& text,
    const std::optional<platform::coretext::AttributedString>& ellipsis, size_t maxLines,
    double width) {
  if (!text || text->string().empty() || maxLines == 0) return text;
  if (!ellipsis || !(width >= 0)) return std::nullopt;
  const platform::coretext::Typesetter mark(*ellipsis);
  const double ellipsisWidth = mark.widthOfRange(0, ellipsis->string().size());
  if (ellipsisWidth > width) return std::nullopt;

  const platform::coretext::Typesetter typesetter(*text);
  const std::string& string = typesetter.attributedString().string();
  std::string result;
  size_t start = 0;
  for (size_t line = 1; start < string.size(); ++line) {
    const size_t length = typesetter.suggestLineBreak(start, width);
    if (length == 0) break;
    if (line == maxLines && start + length < string.size()) {
      result.append(string, start, typesetter.suggestLineBreak(start, width - ellipsisWidth));
      const platform::coretext::AttributedString trimmed =
          KVTStringByTrimmingTrailingCharactersInSet(
              platform::coretext::AttributedString(result, text->font(), text->kern()),
              IsWhitespaceOrNewline);
      return platform::coretext::AttributedString(trimmed.string() + ellipsis->string(),
                                                  text->font(), text->kern());
    }
    result.append(string, start, length);
    start += length;
  }
  return platform::coretext::AttributedString(result, text->font(), text->kern());
}
