#pragma once

// Drawing glyphs into bitmap contexts: each glyph's outline is rasterised by FreeType into 8-bit
// coverage at the context's scale, without hinting, its origin on a whole pixel, and blended in
// the fill colour with the context's blend mode. Stroked glyphs are the outline's stroke of the
// line width (FreeType's stroker), joined with bevels, not filled.
//
// Glyph space is y up; positions are user-space points of the glyphs' origins, so a flipped
// context (user y running down memory) gets the glyphs upside down in memory, as the atlases'
// texture coordinates expect.
//
// Glyphs not in the font, without ink, or whose image would be far larger than the context
// draw nothing.
//
// Thread safety: one context per thread at a time; fonts may be shared.

#include "platform/coregraphics/geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::coregraphics {
class BitmapContext;
class Color;
}  // namespace platform::coregraphics

namespace platform::coretext {

class Font;

enum class TextDrawingMode { kFill, kStroke };

struct GlyphDrawingStyle {
  // Null: opaque white.
  std::shared_ptr<const coregraphics::Color> color;
  TextDrawingMode mode = TextDrawingMode::kFill;
  // Stroke width in user-space points.
  double line_width = 1;
};

void DrawGlyphs(const Font& font, const uint16_t* glyphs, const coregraphics::Point* positions,
                size_t count, const GlyphDrawingStyle& style,
                coregraphics::BitmapContext* context);

}  // namespace platform::coretext
