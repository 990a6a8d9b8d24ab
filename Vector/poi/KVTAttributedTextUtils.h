#pragma once

// Attributed text helpers for text the kit draws or labels itself: making a text with a colour
// and a font, colouring or aligning all of it, scaling its fonts, and breaking it into lines
// (with an optional trailing "…") or cutting it to a number of lines with an ellipsis of the
// caller's choice. Line breaks follow the typesetter (Unicode line breaking, a long word cut
// between characters).
//
// Attributed texts carry their attributes in runs (platform/uikit/attributed_text.h); a run
// without a font sets in the system font at 12 points, as the interface kit measures it.
// Offsets and substrings are whole UTF-8 characters. Text that is not valid UTF-8 counts as the
// empty text. A width that is not a number counts as 0, so no text ever wraps without bound.
//
// Thread safety: pure functions of their arguments; any thread.

#include "platform/uikit/attributed_text.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

// The foreground colour over the whole text (none removes it).
void KVTSetTextColor(platform::uikit::AttributedText* text,
                     std::shared_ptr<const platform::uikit::Color> color);

// A new paragraph style with the alignment over the whole text, replacing the styles it had.
void KVTSetTextAlignment(platform::uikit::AttributedText* text,
                         platform::uikit::TextAlignment alignment);

// The text with the colour and the font over all of it (each only when given); nothing for no
// text.
std::optional<platform::uikit::AttributedText>
KVTCreateAttributedString(std::optional<std::string_view> text,
                          std::shared_ptr<const platform::uikit::Color> color,
                          std::shared_ptr<const platform::coretext::Font> font);

// A copy in which every run's font is the same face at its size times `scale`; other attributes
// stay. A scale of exactly 1 or an empty text give the copy as it is; runs without a font, and
// runs whose scaled size is not a positive number, keep their font.
platform::uikit::AttributedText
KVTAttributedStringWithScale(const platform::uikit::AttributedText& text, double scale);

// At most `maxLines` lines of the text set in `font`, each within `width`. With `ellipsize`, a
// last line that leaves text over loses the white space and line feeds it ends with and is
// shortened so that it and a trailing "…" fit the width ("…" alone when not even one character
// fits beside it). Any other line keeps the white space and line feed it ends with. No lines for
// an empty text or `maxLines` 0.
std::vector<std::string> KVTWrapStringToBounds(std::string_view text, size_t maxLines,
                                               std::shared_ptr<const platform::coretext::Font> font,
                                               bool ellipsize, double width);

// The text cut to `maxLines` lines of `width`: when text is left over, the last line is shortened
// to leave room for the ellipsis, trailing white space and line feeds are dropped and the
// ellipsis is appended with its own attributes (the kept text keeps its runs). A text that fits
// comes back equal. No text, an empty text or `maxLines` 0 come back as given; no ellipsis, a
// negative width or an ellipsis wider than the width give nothing.
std::optional<platform::uikit::AttributedText> KVTTruncateStringToWidthWithCustomEllipsis(
    const std::optional<platform::uikit::AttributedText>& text,
    const std::optional<platform::uikit::AttributedText>& ellipsis, size_t maxLines, double width);
