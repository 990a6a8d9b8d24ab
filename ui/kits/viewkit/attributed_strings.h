#pragma once

// The UI kits' attributed-string helpers: measuring attributed text for labels (line limit,
// line-break mode, minimum line heights and line spacing of its paragraph styles), setting a
// line-break mode over a whole string, an image attachment sized and centred to a font's line,
// and the link test.
//
// The paragraph style of a string is the one at its first character. Strings with no
// characters measure as zero and are left unchanged by the editing helpers.
//
// Thread safety: pure functions over the caller's strings.

#include "platform/coregraphics/geometry.h"

#include <cstdint>
#include <memory>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext
namespace platform::uikit {
class AttributedText;
class Color;
class Image;
}  // namespace platform::uikit

// The label size of an attributed text (null: absent): at least one line high, at most `lines`
// lines (0 or less: unlimited) of the tallest of the font, the text's fonts and its minimum line
// heights, plus the line spacing; rounded up.
platform::coregraphics::Size
ZJCSSizeOfString(const platform::uikit::AttributedText* text,
                 const std::shared_ptr<const platform::coretext::Font>& font, int64_t lines,
                 int64_t lineBreakMode, platform::coregraphics::Size size);

// The text's bounding size for `size` with font leading, runs without a font taking
// `defaultFont`. One line truncates at the tail unless the text has a paragraph style; more
// lines turn a truncating style into word wrapping. The line count limits nothing else. With
// `ceilResult`, the size of the smallest integral rectangle around the measured one.
platform::coregraphics::Size
zjcs_sizeConstrainedToSize(const platform::uikit::AttributedText& text,
                           platform::coregraphics::Size size, int64_t numberOfLines,
                           const std::shared_ptr<const platform::coretext::Font>& defaultFont,
                           bool ceilResult);
inline platform::coregraphics::Size
zjcs_sizeConstrainedToSize(const platform::uikit::AttributedText& text,
                           platform::coregraphics::Size size, bool ceilResult,
                           const std::shared_ptr<const platform::coretext::Font>& defaultFont) {
  return zjcs_sizeConstrainedToSize(text, size, 0, defaultFont, ceilResult);
}

// Puts the string's first paragraph style (or the default one) with `mode` over the whole string.
platform::uikit::AttributedText&
ZJCSAttributedStringUpdateWithLineBreakMode(platform::uikit::AttributedText& text, int64_t mode);
// Truncating tail when the string has no paragraph style; otherwise unchanged.
platform::uikit::AttributedText&
ZJCSAttributedStringDefaultToLineBreakByTruncatingTail(platform::uikit::AttributedText& text);
bool ZJCSIsAttributedStringContainsLink(const platform::uikit::AttributedText& text);

// One attachment character showing the image (tinted when a colour is given) one line of the
// font high, its width following the image's aspect, centred on the line. An image without a
// positive height gets width 0.
platform::uikit::AttributedText ZJCSCenteredImageAttributedStringWithParameters(
    const std::shared_ptr<platform::uikit::Image>& image, const platform::coretext::Font& font,
    const std::shared_ptr<platform::uikit::Color>& tint);
