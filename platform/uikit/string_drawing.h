#pragma once

// Text drawn and measured as the interface kit draws strings: one font and one foreground
// colour over the whole text, lines broken at line feeds and, with a wrap width, where the
// typesetter breaks them (platform/coretext/typesetter.h: Unicode's break opportunities, a word
// wider than the wrap width alone broken between characters), so that no line is wider than it
// save for white space at its end, which is not drawn. Each line is aligned in the rectangle it
// is drawn into and, unless asked otherwise, cut off at its edges (no ellipsis). Lines start at the
// rectangle's top, one line height (ascent + descent + leading of the font) apart, with the first
// baseline one ascent below the top.
//
// Wrapping costs each line its length times its break opportunities (see the typesetter).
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
  // Positive: the widest a line may be before it wraps; otherwise lines never wrap.
  double wrapWidth = 0;
  // The glyphs' outline, its width a percentage of the font's size: negative fills the glyphs
  // and strokes their outlines over the fill, positive strokes without filling, zero fills
  // only. Measuring ignores it.
  double strokeWidth = 0;
  // Null strokes in the foreground colour.
  std::shared_ptr<const Color> strokeColor;
};

// The size of the text's bounding rectangle when laid out from the origin with no bound on
// its height: the widest line's advance and the lines' summed height, not rounded. Zero for an
// empty text or without a font.
coregraphics::Size BoundingSizeOfText(std::string_view text, const TextAttributes& attributes);

// Draws the text into `rect` of the context's user space, clipped to it unless `clipsToRect` is
// false (then glyphs that reach past the rectangle, such as a tall line's, show whole).
void DrawTextInRect(std::string_view text, const TextAttributes& attributes,
                    coregraphics::Rect rect, coregraphics::BitmapContext* context,
                    bool clipsToRect = true);

}  // namespace platform::uikit
