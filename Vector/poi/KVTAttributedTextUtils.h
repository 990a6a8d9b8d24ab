#pragma once

// Attributed text helpers for text the kit draws or labels itself: making a text with a font,
// scaling its font, and breaking it into lines (with an optional trailing "…") or cutting it to
// a number of lines with an ellipsis of the caller's choice. Line breaks follow the typesetter
// (Unicode line breaking, a long word cut between characters).
//
// Offsets and substrings are whole UTF-8 characters. Text that is not valid UTF-8 counts as the
// empty text. A width that is not a number counts as 0, so no text ever wraps without bound.
//
// Thread safety: pure functions of their arguments; any thread.

#include "platform/coretext/attributed_string.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext

// The text with the font over all of it (none without a font); nothing for no text.
std::optional<platform::coretext::AttributedString>
KVTCreateAttributedString(std::optional<std::string_view> text,
                          std::shared_ptr<const platform::coretext::Font> font);

// A copy whose font is the same face at its size times `scale`. A scale of exactly 1, an empty
// text, a text without a font, or a scaled size that is not a positive number keep the font.
platform::coretext::AttributedString
KVTAttributedStringWithScale(const platform::coretext::AttributedString& text, double scale);

// At most `maxLines` lines of the text set in `font`, each within `width`. With `ellipsize`, a
// last line that leaves text over is shortened so that it and a trailing "…" fit the width. A
// line keeps the white space and line feed it ends with. No lines for an empty text or
// `maxLines` 0.
std::vector<std::string> KVTWrapStringToBounds(std::string_view text, size_t maxLines,
                                               std::shared_ptr<const platform::coretext::Font> font,
                                               bool ellipsize, double width);

// The text cut to `maxLines` lines of `width`: when text is left over, the last line is shortened
// to leave room for the ellipsis, trailing white space and line feeds are dropped and the
// ellipsis's text is appended (the result keeps the text's font). A text that fits comes back
// equal. No text, an empty text or `maxLines` 0 come back as given; no ellipsis, a negative width
// or an ellipsis wider than the width give nothing.
std::optional<platform::coretext::AttributedString> KVTTruncateStringToWidthWithCustomEllipsis(
    const std::optional<platform::coretext::AttributedString>& text,
    const std::optional<platform::coretext::AttributedString>& ellipsis, size_t maxLines,
    double width);
