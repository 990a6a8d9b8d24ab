/*
 * Breaks attributed text into lines by measuring candidates: suggestLineBreak() walks the
 * boundaries TextBreaks gives and asks widthOfRange() for the width of each candidate, which sets
 * the pieces of the runs as lines of their own. The constructors make the run lengths add up to
 * the text's size, which the measuring relies on.
 */
#include "platform/coretext/typesetter.h"

#include "platform/coretext/line.h"
#include "platform/coretext/text_breaks.h"

#include <algorithm>
#include <string_view>

namespace platform::coretext {
namespace {

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

Typesetter::Typesetter(const AttributedString& string)
    : text_(string.string()), runs_{{string.string().size(), string.font(), string.kern()}} {}

Typesetter::Typesetter(std::string_view text, std::vector<Run> runs)
    : text_(AttributedString(text, nullptr, std::nullopt).string()), runs_(std::move(runs)) {
  size_t covered = 0;
  for (Run& run : runs_) {
    // covered never passes the text's size, so the subtraction can't wrap. For 10 bytes, runs of 8
    // and 5 become 8 and 2, while runs of 4 and 3 become 4 and 6 through the line after the loop.
    run.length = std::min(run.length, text_.size() - covered);
    covered += run.length;
  }
  if (!runs_.empty()) runs_.back().length += text_.size() - covered;
}

double Typesetter::widthOfRange(size_t start, size_t length) const {
  if (start >= text_.size() || length == 0) return 0;
  // Clamping length before adding keeps start + length from overflowing.
  const size_t end = start + std::min(length, text_.size() - start);
  double width = 0;
  size_t run_start = 0;
  for (const Run& run : runs_) {
    const size_t run_end = run_start + run.length;
    const size_t from = std::max(start, run_start);
    const size_t to = std::min(end, run_end);
    if (from < to) {
      const AttributedString piece(std::string_view(text_).substr(from, to - from), run.font,
                                   run.kern);
      width += Line::createWithAttributedString(piece)->typographicBounds().width;
    }
    if (run_end >= end) break;
    run_start = run_end;
  }
  return width;
}

size_t Typesetter::suggestLineBreak(size_t start, double width) const {
  const std::string& text = text_;
  if (start >= text.size()) return 0;
  size_t end = start;
  TextBreaks lines(text, TextBreaks::Kind::kLine);
  for (size_t at = lines.following(start); at != TextBreaks::kDone; at = lines.next()) {
    size_t ink_end = at;
    while (ink_end > start && IsTrailingSpace(text[ink_end - 1])) --ink_end;
    // For "alpha beta gamma" the candidates end at 6, 11 and 16 and are measured without their
    // trailing space, as 5, 10 and 16 bytes. If only the first two fit, the line is 11 bytes long.
    if (widthOfRange(start, ink_end - start) > width) break;
    end = at;
    if (lines.mandatory()) break;
  }
  if (end > start) return end - start;
  // Nothing up to an opportunity fits: whole characters, at least one.
  TextBreaks characters(text, TextBreaks::Kind::kCharacter);
  for (size_t at = characters.following(start); at != TextBreaks::kDone; at = characters.next()) {
    // The test on end lets the first character through whatever its width, so a caller that steps
    // from line to line always moves forward.
    if (end > start && widthOfRange(start, at - start) > width) break;
    end = at;
  }
  return end > start ? end - start : text.size() - start;
}

}  // namespace platform::coretext
