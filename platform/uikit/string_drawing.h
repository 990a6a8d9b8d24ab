#pragma once

// Text drawn and measured as the interface kit draws strings: one font and one foreground
// colour over the whole text, lines broken only at line feeds, each line aligned in the
// rectangle it is drawn into and cut off at its edges (clipping line breaks; no wrapping, no
// ellipsis). Lines start at the rectangle's top, one line height (ascent + descent + leading
// of the font) apart, with the first baseline one ascent below the top.
//
// Drawing assumes the user space of interface drawing, whose y runs down the bitmap's rows (an
// image context, or a Core Graphics context after a flip); the glyphs come out upright there.
//
// Thread safety: stateless; one context per thread at a time.

#include "platform/coregraphics/geometry.h"

#include <memory>
#include <string_view>

namespace platform::coregraphics {
class BitmapContext;
}  // namespace platform::coregraphics

namespace platform::coretext {
class Font;
}  // namespace platform::coretext

namespace platform::uikit {

class Color;

enum class TextAlignment : int { kLeft = 0, kCenter = 1, kRight = 2 };

struct TextAttributes {
  // Null draws and measures nothing.
  std::shared_ptr<const coretext::Font> font;
  // Null is opaque black.
  std::shared_ptr<const Color> foregroundColor;
  TextAlignment alignment = TextAlignment::kLeft;
};

// The size of the text's bounding rectangle when laid out from the origin with no bound on
// its size: the widest line's advance and the lines' summed height, not rounded. Zero for an
// empty text or without a font.
coregraphics::Size BoundingSizeOfText(std::string_view text, const TextAttributes& attributes);

// Draws the text into `rect` of the context's user space, clipped to it.
void DrawTextInRect(std::string_view text, const TextAttributes& attributes,
                    coregraphics::Rect rect, coregraphics::BitmapContext* context);

}  // namespace platform::uikit
