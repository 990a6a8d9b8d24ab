#pragma once

// Fitting short texts (floor names, labels of on-map controls) into the room they have:
// trimming trailing characters of an attributed text, giving an attributed text one font, and
// shortening a text with a trailing "…" until it fits a width.
//
// Texts are UTF-8 and handled by code point, so a multi-byte character is never cut; text that
// is not valid UTF-8 is treated as a whole and never shortened inside.
//
// Thread safety: stateless; fonts and attributed strings are immutable.

#include "platform/coretext/attributed_string.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext

// Whether a character belongs to a set.
using KVTCharacterSet = std::function<bool(char32_t)>;

// Tab and the space separators (the set trimming and truncation use for white space).
bool KVTIsWhitespaceCharacter(char32_t c);

// The text without its trailing characters of the set, attributes kept; empty when every
// character belongs to the set.
platform::coretext::AttributedString
KVTStringByTrimmingTrailingCharactersInSet(const platform::coretext::AttributedString& string,
                                           const KVTCharacterSet& characterSet);

// Gives the whole text the font; the text and the kern stay.
void KVTSetFont(platform::coretext::AttributedString* string,
                std::shared_ptr<const platform::coretext::Font> font);

// The string when it fits `width` drawn with the font; otherwise the longest prefix that fits
// together with "…" (white space trimmed at both ends of the prefix) followed by "…", or "…"
// alone when not even the first character fits beside it. A width that is not a number counts
// as 0.
std::string KVTTruncateStringToWidth(std::string_view string,
                                     const std::shared_ptr<const platform::coretext::Font>& font,
                                     double width);
