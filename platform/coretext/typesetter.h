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
// as AttributedString does.
//
// Thread safety: immutable; safe to share between threads.

#include "platform/coretext/attributed_string.h"

#include <cstddef>

namespace platform::coretext {

class Typesetter {
 public:
  explicit Typesetter(AttributedString string) : string_(std::move(string)) {}

  const AttributedString& attributedString() const { return string_; }

  // The byte count of the line that starts at `start` (a character boundary) for a width in
  // points; 0 at or past the end of the text.
  size_t suggestLineBreak(size_t start, double width) const;

  // The width in points of the text's bytes [start, start + length) set as one line.
  double widthOfRange(size_t start, size_t length) const;

 private:
  AttributedString string_;
};

}  // namespace platform::coretext
