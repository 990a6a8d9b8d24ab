#include "platform/coretext/typesetter.h"

#include "platform/coretext/line.h"
#include "platform/coretext/text_breaks.h"

#include <string_view>

namespace platform::coretext {
namespace {

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

double Typesetter::widthOfRange(size_t start, size_t length) const {
  const std::string& text = string_.string();
  if (start >= text.size() || length == 0) return 0;
  const AttributedString piece(std::string_view(text).substr(start, length), string_.font(),
                               string_.kern());
  return Line::createWithAttributedString(piece)->typographicBounds().width;
}

size_t Typesetter::suggestLineBreak(size_t start, double width) const {
  const std::string& text = string_.string();
  if (start >= text.size()) return 0;
  size_t end = start;
  TextBreaks lines(text, TextBreaks::Kind::kLine);
  for (size_t at = lines.following(start); at != TextBreaks::kDone; at = lines.next()) {
    size_t ink_end = at;
    while (ink_end > start && IsTrailingSpace(text[ink_end - 1])) --ink_end;
    if (widthOfRange(start, ink_end - start) > width) break;
    end = at;
    if (lines.mandatory()) break;
  }
  if (end > start) return end - start;
  // Nothing up to an opportunity fits: whole characters, at least one.
  TextBreaks characters(text, TextBreaks::Kind::kCharacter);
  for (size_t at = characters.following(start); at != TextBreaks::kDone; at = characters.next()) {
    if (end > start && widthOfRange(start, at - start) > width) break;
    end = at;
  }
  return end > start ? end - start : text.size() - start;
}

}  // namespace platform::coretext
