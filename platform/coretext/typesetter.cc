#include "platform/coretext/typesetter.h"

#include "platform/coretext/line.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <string_view>
#include <vector>

namespace platform::coretext {
namespace {

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// Break positions after `start` in the text, by the iterator's kind; `mandatory` marks the
// positions that must end a line. Empty when ICU cannot open the iterator.
std::vector<size_t> BreaksAfter(std::string_view text, size_t start, UBreakIteratorType kind,
                                std::vector<bool>* mandatory) {
  std::vector<size_t> breaks;
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator(
      ubrk_open(kind, "", nullptr, 0, &status));
  if (U_SUCCESS(status)) ubrk_setUText(iterator.get(), utext, &status);
  if (U_SUCCESS(status)) {
    for (int32_t at = ubrk_following(iterator.get(), static_cast<int32_t>(start)); at != UBRK_DONE;
         at = ubrk_next(iterator.get())) {
      breaks.push_back(static_cast<size_t>(at));
      if (mandatory != nullptr) {
        const int32_t rule = ubrk_getRuleStatus(iterator.get());
        mandatory->push_back(rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT);
      }
    }
  }
  utext_close(utext);
  return breaks;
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
  std::vector<bool> mandatory;
  const std::vector<size_t> breaks = BreaksAfter(text, start, UBRK_LINE, &mandatory);
  size_t end = start;
  for (size_t i = 0; i < breaks.size(); ++i) {
    size_t ink_end = breaks[i];
    while (ink_end > start && IsTrailingSpace(text[ink_end - 1])) --ink_end;
    if (widthOfRange(start, ink_end - start) > width) break;
    end = breaks[i];
    if (mandatory[i]) break;
  }
  if (end > start) return end - start;
  // Nothing up to an opportunity fits: whole characters, at least one.
  const std::vector<size_t> characters = BreaksAfter(text, start, UBRK_CHARACTER, nullptr);
  for (size_t at : characters) {
    if (end > start && widthOfRange(start, at - start) > width) break;
    end = at;
  }
  return end > start ? end - start : text.size() - start;
}

}  // namespace platform::coretext
