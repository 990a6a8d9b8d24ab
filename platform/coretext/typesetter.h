#pragma once

// Where lines of attributed text break for a width. Break opportunities are Unicode's line
// breaking rules (text_breaks.h): a line ends at the last opportunity whose text
// fits the width, white space at its end not counted (the line keeps that white space), or at
// a mandatory break (a line feed, which the line keeps) that comes first. When not even the
// first opportunity fits, the line holds as many whole characters (grapheme clusters) as fit,
// and at least one.
//
// Each candidate line is set and measured on its own, so breaking one line costs its length
// times its break opportunities: fine for labels and titles, not for pages of text.
//
// Offsets count bytes of the UTF-8 text; text that is not valid UTF-8 is kept as the empty text,
// as AttributedString does. Text may be set in runs of their own font and kern; a range that
// spans runs measures as the sum of its pieces, each set on its own.
//
// Thread safety: immutable; safe to share between threads.

#include "platform/coretext/attributed_string.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::coretext {

class Typesetter {
 public:
  // `length` bytes of the text set in `font` (none: no width) with `kern`.
  struct Run {
    size_t length = 0;
    std::shared_ptr<const Font> font;
    std::optional<float> kern;
  };

  explicit Typesetter(const AttributedString& string);
  // Runs follow the text in order; text past the last run belongs to it, runs past the text are
  // cut off.
  Typesetter(std::string_view text, std::vector<Run> runs);

  // The text set (empty when it was not valid UTF-8).
  const std::string& string() const { return text_; }

  // The byte count of the line that starts at `start` (a character boundary) for a width in
  // points; 0 at or past the end of the text.
  size_t suggestLineBreak(size_t start, double width) const;

  // The width in points of the text's bytes [start, start + length) set as one line.
  double widthOfRange(size_t start, size_t length) const;

 private:
  std::string text_;
  std::vector<Run> runs_;
};

}  // namespace platform::coretext
